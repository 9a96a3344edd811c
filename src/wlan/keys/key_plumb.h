#pragma once
// Installing the keys a supplicant hands down: a static WEP key (the
// NDIS_802_11_WEP record, or an NDIS_802_11_KEY while WPA is off) or a WPA group
// or pairwise key (NDIS_802_11_KEY), bound to the access point's node while
// associated.

#include <cstdint>
#include <span>

namespace zel {

struct WLAN_DEV_INFO;

// The record forms zelKeyPlumb reads.
enum class KeyRecordForm : uint32_t { Key = 0, Wep = 1 };

// Bits of a key record's KeyIndex; the low byte is the key index.
namespace keyindex {
inline constexpr uint32_t Transmit = 1u << 31;
inline constexpr uint32_t Pairwise = 1u << 30;
inline constexpr uint32_t RscValid = 1u << 29;
inline constexpr uint32_t Reserved = 1u << 28;
inline constexpr uint32_t IndexMask = 0xFF;
} // namespace keyindex

// Common thread, no lock held: takes the key lock and votes for power through
// the routines it calls. The record is the caller's whole buffer; a record
// whose key does not fit it is refused. Without the pairwise bit the transmit
// bit is cleared in the caller's record. 0 on success, -1 when refused.
int zelKeyPlumb(WLAN_DEV_INFO& adapter, std::span<uint8_t> record, KeyRecordForm form);

// Common thread. The active configuration's image of a static key slot (0..3, 4
// the unique key); none past them.
struct KEY_ENTRY;
struct WLAN_CONFIG;
KEY_ENTRY* configKeyImage(WLAN_CONFIG& config, uint32_t slot);

} // namespace zel
