#pragma once
// What the operating system's wireless configuration does with a miniport to
// join a network: it sets the infrastructure mode, the authentication mode, the
// encryption status and, when the network has one, a WEP key, then the SSID, and
// waits for the media-connect indication; it reads the BSSID, SSID, RSSI and link
// speed back, and leaves with OID_802_11_DISASSOCIATE. Meanwhile it notes when
// the exchanges of the connect were seen on the air.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/air/frame.h"
#include "sim/host/host.h"

namespace zelsim {

namespace oid80211 {
inline constexpr NDIS_OID bssid = 0x0D010101;
inline constexpr NDIS_OID ssid = 0x0D010102;
inline constexpr NDIS_OID rssi = 0x0D010206;
inline constexpr NDIS_OID infrastructureMode = 0x0D010108;
inline constexpr NDIS_OID addWep = 0x0D010113;
inline constexpr NDIS_OID disassociate = 0x0D010115;
inline constexpr NDIS_OID authenticationMode = 0x0D010118;
inline constexpr NDIS_OID encryptionStatus = 0x0D01011B;
} // namespace oid80211
inline constexpr NDIS_OID oidGenLinkSpeed = 0x00010107;

struct NetworkProfile {
    std::string ssid;
    bool adhoc = false;                // an independent BSS, joined or started
    bool sharedKey = false;            // Shared Key authentication, else Open System
    std::vector<uint8_t> wepKey;       // 5 or 13 bytes; empty: no encryption
    uint32_t wepKeyIndex = 0;
};

// One exchange of the connect, by the virtual time it was first seen.
struct ConnectStep {
    enum class Kind { Join, Authentication, Association, Connected };
    Kind kind;
    int64_t at = 0;       // virtual time, 100 ns ticks
    uint16_t status = 0;  // the access point's answer, for authentication and association
};
const char* connectStepName(ConnectStep::Kind kind);

struct ConnectResult {
    NDIS_OID refusedOid = 0;              // the set the miniport refused, 0 when none was
    NDIS_STATUS refusedStatus = NDIS_STATUS_SUCCESS;
    int64_t requested = 0;                // when the SSID was set
    std::vector<ConnectStep> steps;
    bool connected = false;
    // Read back once connected.
    air::Mac bssid{};
    std::string ssid;
    int32_t rssiDbm = 0;
    uint32_t linkSpeed = 0;               // 100 bit/s
    const ConnectStep* step(ConnectStep::Kind kind) const;
};

// How long the configuration waits for the media-connect indication.
inline constexpr int64_t connectWaitLimitMs = 10'000;

// Configures the miniport for the network and waits for the connection (or the
// limit).
ConnectResult connectThroughNdis(Host& host, Host::Adapter& adapter, const NetworkProfile& profile,
                                 int64_t waitLimitMs = connectWaitLimitMs);
// The exchanges of a connect requested at `result.requested`, as the air saw
// them up to now: the join (when the radio came to the BSS's channel), the
// access point's authentication and association answers.
void connectStepsFromAir(ConnectResult& result, const air::Mac& station, size_t tuningsBefore, unsigned deviceIndex);
// OID_802_11_DISASSOCIATE; the set's status.
NDIS_STATUS disconnectThroughNdis(Host& host, Host::Adapter& adapter);

} // namespace zelsim
