#pragma once
// Methods of the qn3300 family: power modes and wake-on-wireless.
//
// PASSIVE_LEVEL, like every HAL method. The wake-up
// busy-waits on the calling thread, up to 4000 looks at the RTC 50 us apart.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// What slot 104 answers when the RTC reports none of its known states.
inline constexpr uint32_t qn3300PowerModeUnknown = 3;
// The buffers slot 106 reads: a pattern's data and its mask.
inline constexpr uint32_t qn3300WowPatternBytes = 256;
inline constexpr uint32_t qn3300WowMaskBytes = 32;

// Slot 103: mode 0 awake, 1 full sleep, 2 network sleep; with setChip 0 only the
// MAC's power-save bit (and MAC 0x140's clock gates when waking) change. 1 on
// success; 0 for an unknown mode (the stored mode is kept) or a chip that did not
// wake (a shut-down chip gets a power-on reset first).
uint32_t qn3300SetPowerMode(HalState*, uint32_t mode, uint32_t setChip);
// Slot 104: the mode the RTC reports, or qn3300PowerModeUnknown.
uint32_t qn3300GetPowerMode(HalState*);
// Slot 105: 11n spatial-multiplexing power save 0-3, on chips whose capability 61
// answers; the receive chain mask of the last reset chooses the chains.
void qn3300SetSmPowerMode(HalState*, uint32_t mode);
// Slot 106: loads pattern `index` (0-5; others are ignored) from the data and mask
// buffers of the sizes above.
void qn3300WowApplyPattern(HalState*, const uint8_t* data, const uint8_t* mask, uint32_t index, uint8_t length);
// Slot 107: arms the wake conditions (bit 0 the magic packet) and puts the chip to
// sleep: 1, or 0 when receive DMA did not stop and the chip stays awake (the
// conditions stay armed).
uint32_t qn3300WowEnable(HalState*, uint32_t flags);
// Slot 108: the wake reason (1 magic packet, 2 a pattern, 4 and 8 the conditions of
// flag bits 2 and 3) of what was armed; forgets the armed state.
uint32_t qn3300WowWakeUp(HalState*);

} // namespace zel
