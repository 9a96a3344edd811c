#pragma once
// The supplicant over NDIS, as the operating system runs it above a miniport:
// it sets the authentication mode and encryption status before the SSID, takes
// the EAPOL frames among the packets the miniport indicates, sends its answers
// as Ethernet frames through the send handler, installs each key with
// OID_802_11_ADD_KEY (or the WEP key with OID_802_11_ADD_WEP), and reports a
// Michael failure that the miniport indicates to the access point.

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/host/host.h"
#include "sim/host/supplicant.h"

namespace zelsim {

// The OIDs and values a supplicant uses, as NDIS defines them.
namespace wpaoid {
inline constexpr NDIS_OID ssid = 0x0D010102;
inline constexpr NDIS_OID infrastructureMode = 0x0D010108;
inline constexpr NDIS_OID addWep = 0x0D010113;
inline constexpr NDIS_OID disassociate = 0x0D010115;
inline constexpr NDIS_OID authenticationMode = 0x0D010118;
inline constexpr NDIS_OID encryptionStatus = 0x0D01011B;
inline constexpr NDIS_OID addKey = 0x0D01011D;
inline constexpr NDIS_OID associationInformation = 0x0D01011F;
inline constexpr NDIS_OID pmkid = 0x0D010123;
} // namespace wpaoid

enum class AuthMode : uint32_t { Open = 0, Shared = 1, WpaPsk = 4, Wpa2Psk = 7 };
enum class Encryption : uint32_t { Wep = 0, Disabled = 1, Tkip = 4, Aes = 6 };
inline constexpr uint32_t infrastructure = 1;

// A media-specific indication of the authentication kind asks for a report.
inline constexpr NDIS_STATUS mediaSpecificIndication = 0x40010012;
inline constexpr uint32_t statusTypeAuthentication = 0;
inline constexpr uint32_t authRequestPairwiseError = 0x06;
inline constexpr uint32_t authRequestGroupError = 0x0E;

struct NdisLink {
    air::KeyProtocol protocol = air::KeyProtocol::Wpa2;
    bool wpa = true;                  // false: open or WEP, no handshake
    std::string ssid;
    std::string passphrase;
    std::vector<uint8_t> wepKey;      // empty on an open network
    air::Mac bssid{};
    air::Bytes apElement;             // the element the access point beacons
};

class NdisSupplicant {
public:
    NdisSupplicant(Host& host, Host::Adapter& adapter, air::Mac ownAddress, NdisLink link);

    // The sets before the SSID: infrastructure mode, authentication mode,
    // encryption status, and the WEP key on a WEP network. The first status
    // that is not success, or success.
    NDIS_STATUS configure();
    // Asks the miniport to join the SSID.
    NDIS_STATUS join();

    // Takes what the miniport indicated since the last call: EAPOL frames go
    // to the handshake, Michael failure indications to the access point, and
    // every other received frame is kept for `takeFrames`.
    void poll();
    std::vector<air::Bytes> takeFrames();
    // Sends an Ethernet frame through the send handler; its completion status.
    NDIS_STATUS send(const air::Bytes& ethernet);

    bool keysDone() const { return !supplicant_ || (supplicant_->pairwiseDone() && supplicant_->groupDone()); }
    Supplicant* supplicant() { return supplicant_.get(); }
    unsigned keyFailures() const { return keyFailures_; }
    unsigned micFailureIndications() const { return micFailureIndications_; }

private:
    NDIS_STATUS set(NDIS_OID oid, std::vector<uint8_t> data);

    Host& host_;
    Host::Adapter& adapter_;
    air::Mac own_;
    NdisLink link_;
    std::unique_ptr<Supplicant> supplicant_;
    size_t received_ = 0;
    size_t statuses_ = 0;
    std::vector<air::Bytes> frames_;
    unsigned keyFailures_ = 0;
    unsigned micFailureIndications_ = 0;
};

} // namespace zelsim
