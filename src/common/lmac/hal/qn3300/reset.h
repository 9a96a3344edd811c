#pragma once
// Methods of the qn3300 family: reset and chip control.
//
// PASSIVE_LEVEL, under the device lock, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 2.
uint32_t qn3300Reset(HalState*, uint32_t opMode, HalChannelSummary* channel, uint32_t htMacMode, uint8_t txChainMask,
                     uint8_t rxChainMask, uint32_t extSpacing, uint32_t fastChange, uint32_t* status);
// Slot 3.
uint32_t qn3300PhyDisable(HalState*);
// Slot 4.
uint32_t qn3300Disable(HalState*);
// Forces the chip awake, then kind 0 runs the power-on reset, kinds 1 (warm) and
// 2 (cold) the chip core reset. False when the reset failed or the kind is unknown.
bool qn3300SetResetReg(HalState*, uint32_t kind);

} // namespace zel
