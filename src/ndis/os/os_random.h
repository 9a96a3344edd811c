#pragma once
// Random bytes from the kernel's generator, for what a peer must not guess.

#include <cstdint>
#include <span>

namespace zel {

struct WLAN_DEV_INFO;

// Below DISPATCH_LEVEL (the common thread). Fills `out` from the kernel's
// generator; the adapter keeps the seed between draws.
void osRandomFill(WLAN_DEV_INFO& adapter, std::span<uint8_t> out);

} // namespace zel
