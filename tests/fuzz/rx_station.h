#pragma once
// A live adapter's station associated to one access point, for the targets that
// feed its receive path: the station's BSS, its node flags and, when asked, a key
// of one cipher in the first entry and the first key-cache slot, as the key
// plumbing installs one. What a run sets stays for the next run unless it asks
// otherwise.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tests/fuzz/live_adapter.h"
#include "wlan/keys/key_entry.h"

namespace zel::fuzz {

inline constexpr uint8_t accessPointMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// The security a run picks: none, WEP-104, TKIP or CCMP.
enum class RxSecurity : uint8_t { Open, Wep, Tkip, Ccmp };

// Associates the station (once) and installs the key of `security` unless it is
// the one in place; Open leaves privacy off. `acceptAll` opens the packet filter
// to every frame.
void rxStationPrepare(LiveAdapter& live, RxSecurity security, bool acceptAll);

// Hands `record` (the target's 40-byte receive header and the frame) to the
// receive entry as a completion would, then returns what went up.
void rxStationDeliver(LiveAdapter& live, std::span<const uint8_t> record);

// A receive record for `frame` (802.11 header and body, FCS added here) as the
// target delivers a frame it has decrypted.
std::vector<uint8_t> rxRecord(std::span<const uint8_t> frame);

// A data frame from the access point to the station (or to every station when
// `group`), its body behind the header. With a key, the frame carries the
// protected bit, the cipher's IV with the next packet number, and the cipher's
// trailer as the device leaves it after decrypting.
std::vector<uint8_t> rxDataFrame(LiveAdapter& live, RxSecurity security, bool group,
                                 std::span<const uint8_t> body);

} // namespace zel::fuzz
