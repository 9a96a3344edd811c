#pragma once
// Methods of the qn3300 family: power modes and wake-on-wireless.
//
// PASSIVE_LEVEL, under the device lock, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 103.
uint32_t qn3300SetPowerMode(HalState*, uint32_t mode, uint32_t setChip);
// Slot 104.
uint32_t qn3300GetPowerMode(HalState*);
// Slot 105.
void qn3300SetSmPowerMode(HalState*, uint32_t mode);
// Slot 106.
void qn3300WowApplyPattern(HalState*, const uint8_t* data, const uint8_t* mask, uint32_t index, uint8_t length);
// Slot 107.
uint32_t qn3300WowEnable(HalState*, uint32_t flags);
// Slot 108.
uint32_t qn3300WowWakeUp(HalState*);

} // namespace zel
