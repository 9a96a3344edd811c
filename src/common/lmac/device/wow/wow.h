#pragma once
// Wake-on-wireless. PASSIVE_LEVEL.

namespace zel {

// Allocated zeroed by the device attach when the chip supports wake-on-wireless;
// the wake-on-wireless module fills it.
struct ZelWowState {
    unsigned events;
};

} // namespace zel
