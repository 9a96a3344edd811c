#pragma once
// What a supplicant does to find networks: it asks the miniport to scan
// (OID_802_11_BSSID_LIST_SCAN), waits, and reads the list of the BSSs heard
// (OID_802_11_BSSID_LIST), first with the four bytes of its count to learn the
// length the whole list needs. Each NDIS_WLAN_BSSID_EX entry is decoded with the
// bench's own account of the layout, and checked as a supplicant would trust it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/air/frame.h"
#include "sim/host/host.h"

namespace zelsim {

namespace oid80211 {
inline constexpr NDIS_OID bssidListScan = 0x0D01011A;
inline constexpr NDIS_OID bssidList = 0x0D010217;
} // namespace oid80211

enum class BssSecurity : uint8_t { Open, Wep, WpaPsk, Wpa2Psk, Wpa, Wpa2 };
const char* securityName(BssSecurity security);

struct BssEntry {
    uint32_t length = 0;            // the entry's Length field
    air::Mac bssid{};
    std::string ssid;               // SsidLength bytes of the Ssid field
    uint32_t privacy = 0;
    int32_t rssi = 0;               // dBm
    uint32_t networkType = 0;       // 1 DS, 2 OFDM5, 3 OFDM24
    uint32_t beaconPeriod = 0;
    uint32_t atimWindow = 0;
    uint32_t dsConfig = 0;          // kHz
    uint32_t infrastructure = 0;    // 1 infrastructure, 0 independent
    std::vector<uint8_t> rates;     // the non-zero bytes of SupportedRates
    uint64_t timestamp = 0;
    uint16_t beaconInterval = 0;
    uint16_t capability = 0;
    std::vector<uint8_t> elements;  // after the fixed fields

    uint16_t frequency() const { return static_cast<uint16_t>(dsConfig / 1000); }
    unsigned channel() const;
    // An empty SSID, or one of zero bytes only.
    bool hidden() const;
    BssSecurity security() const;
    // The highest rate the BSS offers, legacy or HT, in kbit/s.
    uint32_t highestRateKbps() const;
    bool ht() const;
};

struct BssList {
    std::vector<BssEntry> entries;
    std::string error; // what made the list unreadable; empty when it was well formed
};
BssList decodeBssidList(std::span<const uint8_t> buffer);

struct ScanResult {
    NDIS_STATUS scanStatus = NDIS_STATUS_FAILURE;
    NDIS_STATUS listStatus = NDIS_STATUS_FAILURE;
    ULONG bytesNeeded = 0;          // what the four-byte query said the list needs
    int64_t scanTicks = 0;          // from the request to the radio's last retuning
    size_t retunings = 0;           // channel changes of the radio meanwhile, the way home included
    BssList list;
};

// How long a supplicant waits at most for a scan, and how long the radio must
// stay on one channel for the scan to count as over.
inline constexpr int64_t scanWaitLimitMs = 30'000;
inline constexpr int64_t scanQuietMs = 1'000;

// Asks for a scan and, when the miniport took the request, waits until the adapter's radio has stayed on one channel for
// scanQuietMs since its last retuning (or scanWaitLimitMs passed), then reads the
// list.
ScanResult scanThroughNdis(Host& host, Host::Adapter& adapter);
// Reads the list as it stands.
ScanResult readBssidList(Host& host, Host::Adapter& adapter);

} // namespace zelsim
