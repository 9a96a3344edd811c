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
// The routines behind the calibration descriptors.
void qn3300IqCalCollect(HalState*);
void qn3300IqCalCorrect(HalState*, uint8_t chainCount);
void qn3300AdcCalCollect(HalState*);
void qn3300AdcGainCalCorrect(HalState*, uint8_t chainCount);
void qn3300AdcDcCalCorrect(HalState*, uint8_t chainCount);
// Extension method: the periodic analog calibration.
void qn3300AnalogCalPeriodic(HalState*);

struct HalCalDescriptor;
// The descriptors the attach binds by MAC version.
extern const HalCalDescriptor qn3300IqCalMulti;
extern const HalCalDescriptor qn3300IqCalSingle;
extern const HalCalDescriptor qn3300AdcGainCalMulti;
extern const HalCalDescriptor qn3300AdcGainCalSingle;
extern const HalCalDescriptor qn3300AdcDcCalMulti;
extern const HalCalDescriptor qn3300AdcDcCalSingle;
extern const HalCalDescriptor qn3300AdcDcInitCal;

} // namespace zel
