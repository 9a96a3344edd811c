#pragma once
// Fast roaming with the Cisco key management: the key request key the host's
// supplicant hands down after the first authentication, and the element by which
// each reassociation request proves the station holds it.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;

inline constexpr uint32_t cckmKrkLength = 16;
inline constexpr uint32_t cckmMicRoom = 20;  // a whole SHA-1 digest; the element carries 8 bytes

// The own node's share. Changed on the common thread only.
struct SIB_CCKM {
    uint8_t krkValid;
    uint8_t krk[cckmKrkLength];
    uint32_t reassocNumber;  // advanced before every integrity code
    uint8_t mic[cckmMicRoom];
};

// Common thread. Takes the key request key from a private OID record (the 16
// bytes at offset 32; the caller checked the record's length); 0, or -1 without
// an own node.
int ccxCckmKrkSet(WLAN_DEV_INFO& adapter, const uint8_t* record);
// Common thread. The integrity code of a reassociation request to `apAddress`
// whose security element is `securityElement` (whole, id and length first); 0, or
// -1 when there is no element, no CCKM or no key request key.
int ccxCckmMic(WLAN_DEV_INFO& adapter, const uint8_t* apAddress, const uint8_t* securityElement);

} // namespace zel
