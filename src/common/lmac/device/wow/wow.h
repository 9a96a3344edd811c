#pragma once
#include <cstdint>
// Wake-on-wireless. PASSIVE_LEVEL.

namespace zel {

// Allocated zeroed by the device attach when the chip supports wake-on-wireless;
// the wake-on-wireless module fills it.
struct ZelWowState {
    unsigned events;
};

struct ZelDevice;

// Device operations of the operations table.
uint32_t zel_wow_capable(ZelDevice* device);
uint32_t zel_set_wow_enable(ZelDevice* device);
uint32_t zel_wow_wakeup(ZelDevice* device);
void zel_wow_events_set(ZelDevice* device, uint32_t events);
uint32_t zel_wow_events_get(ZelDevice* device);
uint32_t zel_wow_pattern_add(ZelDevice* device, const uint8_t* pattern, const uint8_t* mask, uint32_t length);
uint32_t zel_wow_pattern_remove(ZelDevice* device, const uint8_t* pattern, const uint8_t* mask);
uint32_t zel_wow_wake_reason_get(ZelDevice* device);
uint32_t zel_wow_hw_supported(ZelDevice* device);

} // namespace zel
