#pragma once
// Wake-on-wireless: the wake-event mask, the stored wake patterns and the sleep the
// chip is armed into while the host sleeps. PASSIVE_LEVEL. The pattern table, the
// event mask and the reason are kept without a lock of their own: the OID handlers
// and the host's power transition, which use them, do not run at once. Enable and
// wake-up do their chip work inside the wake bracket.

#include <cstdint>

namespace zel {

inline constexpr unsigned wowPatternSlots = 6;
inline constexpr unsigned wowPatternBytes = 256;
inline constexpr unsigned wowMaskBytes = 256;

// Bit 0 of the wake-event mask: match the patterns (and so load them).
inline constexpr uint32_t wowEventPattern = 0x1;
// Added to the HAL's wake reason when a beacon miss came while armed.
inline constexpr uint32_t wowReasonBeaconMiss = 0x8;
inline constexpr uint32_t wowReasonMask = 0xfff;

struct ZelWowPattern {
    uint32_t valid;
    uint8_t bytes[wowPatternBytes];
    uint8_t mask[wowMaskBytes];   // a set bit: the byte is not compared
    uint32_t length;              // bytes of the pattern that count
};

// Allocated zeroed by the device attach when the chip supports wake-on-wireless.
struct ZelWowState {
    uint32_t events;        // what the host asked to be woken by; the HAL's flags
    uint32_t reason;        // of the last wake-up, 12 bits
    uint32_t savedIntrMask; // the interrupt mask before arming
    ZelWowPattern patterns[wowPatternSlots];
};

struct ZelDevice;

// Device operations of the operations table. The pattern and mask are 256 bytes each.
uint32_t zel_wow_capable(ZelDevice* device);
// 0 armed; uint32_t(-1) when the chip did not arm (the device is then left as it
// was, its interrupts and the chip's wake settings given back); NDIS_STATUS_FAILURE
// for an invalid device.
uint32_t zel_set_wow_enable(ZelDevice* device);
uint32_t zel_wow_wakeup(ZelDevice* device);
void zel_wow_events_set(ZelDevice* device, uint32_t events);
uint32_t zel_wow_events_get(ZelDevice* device);
// 0 stored or already stored; uint32_t(-1) when the table is full.
uint32_t zel_wow_pattern_add(ZelDevice* device, const uint8_t* pattern, const uint8_t* mask, uint32_t length);
// 0 removed; uint32_t(-1) when no slot holds it.
uint32_t zel_wow_pattern_remove(ZelDevice* device, const uint8_t* pattern, const uint8_t* mask);
uint32_t zel_wow_wake_reason_get(ZelDevice* device);
// 1 when the chip compares from the frame's first byte (its mask is not shifted).
uint32_t zel_wow_hw_supported(ZelDevice* device);

} // namespace zel
