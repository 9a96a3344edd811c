#pragma once
// Random bytes from the kernel's generator, for what a peer must not guess.

#include <cstdint>
#include <span>

namespace zel {

struct WLAN_DEV_INFO;

// Any IRQL; at start-up. Seeds the generator from the system time and the
// up-time, so that each start draws other values.
void osRandomSeed(WLAN_DEV_INFO& adapter);

// Below DISPATCH_LEVEL (the common thread). Fills `out` from the kernel's
// generator; the adapter keeps the seed between draws.
void osRandomFill(WLAN_DEV_INFO& adapter, std::span<uint8_t> out);

} // namespace zel
