#pragma once
// Methods of the older chip family: reset and chip control.
//
// PASSIVE_LEVEL, under the device lock, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 2.
uint32_t qn2200Reset(HalState*, uint32_t opMode, HalChannelSummary* channel, uint32_t htMacMode, uint8_t txChainMask,
                     uint8_t rxChainMask, uint32_t extSpacing, uint32_t fastChange, uint32_t* status);
// Slot 3.
uint32_t qn2200PhyDisable(HalState*);
// Slot 4.
uint32_t qn2200Disable(HalState*);
// Slot 7.
uint32_t qn2200PerCalibration(HalState*, HalChannelSummary* channel, uint8_t rxChainMask, uint32_t longCal,
                              uint32_t* done);

// The operating-mode bits of the station-id and receive command registers; the
// qn3300 reset uses it too.
void qn2200SetOperatingModeBits(HalState*, uint32_t opMode);

} // namespace zel
