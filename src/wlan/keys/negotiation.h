#pragma once
// Security negotiation for the current BSS: the configuration (WPA and WPA2
// enables, encryption algorithm, authentication type) matched against the BSS's
// RSN and WPA elements. What is chosen goes into the station's own node, for the
// association request, the software-crypto choice and key installation.
//
// Common thread; no lock: the configuration and the own node change only there.

#include <cstdint>

#include "base/flags.h"
#include "base/status.h"
#include "security/ie/security_ie.h"

namespace zel {

struct WLAN_DEV_INFO;
struct WLAN_CONFIG;

enum class NodeSecurity : uint8_t {
    Wpa = 1u << 0,
    Rsn = 1u << 1,
    Ckip = 1u << 2,
    Cmic = 1u << 3,
    Cckm = 1u << 4,
};
ZEL_FLAGS(NodeSecurity)

// Room for any element: identifier, length and 255 bytes of body.
inline constexpr uint32_t sibSecurityIeArea = 2 + 255;

// The suites a node negotiated, in the form of each element.
struct SIB_SECURITY {
    Suite wpaPairwise;
    Suite wpaGroup;
    Suite wpaAkm;
    uint16_t wpaCapabilities;
    uint16_t rsnPairwiseCount;
    Suite rsnPairwise;
    Suite rsnGroup;
    uint16_t rsnAkmCount;
    Suite rsnAkm;
    uint16_t rsnCapabilities;
    Flags<NodeSecurity> flags;
    uint8_t pmkidRefreshPending;  // rebuild and indicate the PMKID candidates at each refresh
    // A peer that associated with the station: the WPA or RSN element of its
    // request, whole (a length byte of 0 means none).
    uint8_t peerWpaIe[sibSecurityIeArea];
    uint8_t peerRsnIe[sibSecurityIeArea];
};

// Values of the configuration the negotiation reads.
namespace encryption {
inline constexpr uint32_t None = 0;
inline constexpr uint32_t Wep = 1;
inline constexpr uint32_t Aes = 3;
inline constexpr uint32_t Ckip = 4;
inline constexpr uint32_t Tkip = 5;
inline constexpr uint32_t Auto = 6;  // the best cipher the BSS offers
inline constexpr uint32_t CmicWep = 7;
} // namespace encryption
namespace authtype {
inline constexpr uint32_t Open = 1;
inline constexpr uint32_t Shared = 2;
inline constexpr uint32_t Auto = 3;
inline constexpr uint32_t Wpa = 4;
inline constexpr uint32_t WpaPsk = 5;
inline constexpr uint32_t Wpa2 = 6;
inline constexpr uint32_t Wpa2Psk = 7;
inline constexpr uint32_t AnyEap = 8;  // WPA or WPA2 with 802.1X
inline constexpr uint32_t AnyPsk = 9;  // WPA or WPA2 with PSK
} // namespace authtype


// Matches the configuration against the current BSS descriptor (the station's own
// BSS descriptor while it has no other) and records the result in the own node.
// Status::Failed when the BSS cannot be matched: the callers refuse the join.
Status wlanSecurityNegotiate(WLAN_DEV_INFO& adapter);
// Sets the three authentication fall-back flags from an authentication type; an
// unknown type leaves them.
void keyAuthTypeFlagsSet(WLAN_CONFIG& config, uint32_t authType);

} // namespace zel
