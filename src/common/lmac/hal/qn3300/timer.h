#pragma once
// Methods of the qn3300 family: beacon timers, channel block, radar and hardware timers.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 10.
uint32_t qn3300CheckDfsWait(HalState*, HalChannelSummary* out);
// Slot 11.
void qn3300CheckChannelBlock(HalState*, HalChannelSummary* channel);
// Slot 12.
void qn3300BlockChannel(HalState*, HalChannelSummary* channel, uint32_t intervalLow, uint32_t intervalHigh);
// Slot 13.
void qn3300EnableRadarDetection(HalState*, const HalRadarParams* params);
// Slot 14.
uint32_t qn3300GetRadarParams(HalState*, HalRadarParams* out);
// Slot 15.
const HalRadarPulse* qn3300GetRadarPulseTables(HalState*, uint32_t domain, uint32_t* rowCount,
                                               const HalRadarPulse** second, uint32_t* flag,
                                               HalRadarDefaults* defaults);
// Slot 16.
HalChannel* qn3300GetExtensionChannel(HalState*);
// Slot 110.
void qn3300SetBeaconTimers(HalState*, uint32_t nextTbtt, uint32_t period);
// Slot 111.
void qn3300SetStaBeaconTimers(HalState*, const HalBeaconState* state);
// Slot 112.
void qn3300ResetStaBeaconTimers(HalState*);
// Slot 160.
int32_t qn3300HwTimerAlloc(HalState*);
// Slot 161.
void qn3300HwTimerFree(HalState*, uint32_t index);
// Slot 162.
void qn3300HwTimerStart(HalState*, uint32_t index, uint32_t nextTime, uint32_t period);
// Slot 163.
void qn3300HwTimerStop(HalState*, uint32_t index);
// Slot 164.
void qn3300GetHwTimerStatus(HalState*, uint32_t* first, uint32_t* second);

// The list's record of a channel description, blocked or not: the current channel
// when it matches, else a binary search by frequency and the compared flags. Null
// when the list has none.
HalChannel* qn3300FindChannel(HalState*, const HalChannelSummary* channel);

} // namespace zel
