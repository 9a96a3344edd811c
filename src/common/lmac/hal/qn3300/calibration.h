#pragma once
// Methods of the qn3300 family: calibration and noise floor.
//
// PASSIVE_LEVEL, under the device lock, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 7.
uint32_t qn3300PerCalibration(HalState*, HalChannelSummary* channel, uint8_t rxChainMask, uint32_t longCal,
                              uint32_t* done);
// Slot 8.
void qn3300ResetCalValid(HalState*, HalChannelSummary* channel, uint32_t* done);

} // namespace zel
