#pragma once
// Methods of the older chip family: reset and chip control.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 2.
uint32_t qn2200Reset(HalState*, HalOpMode opMode, HalChannelSummary* channel, uint32_t htMacMode, uint8_t txChainMask,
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
void qn2200SetOperatingModeBits(HalState*, HalOpMode opMode);

// 1 when receive, the transmit queues and the frames in flight all stopped.
uint32_t qn2200StopDma(HalState*);
// The reset register's bits `mask` (0: none); 1 when the chip answered.
uint32_t qn2200ChipReset(HalState*, uint32_t mask);
// A full chip reset, then the PLL and RF mode of a channel when one is given.
bool qn2200ChannelInit(HalState*, const HalChannel* channel);
// Retunes without a chip reset; false when the chip must be reset instead.
bool qn2200FastChannelChange(HalState*, HalChannel* record);

// The calibration steps the reset shares with the periodic calibration.
void qn2200SpurMitigate(HalState*, const HalChannel* record);
void qn2200SetDeltaSlope(HalState*, const HalChannel* record);
void qn2200SetHalfQuarterTiming(HalState*, const HalChannel* record);
void qn2200SetRateDurations(HalState*, const HalChannel* record);
bool qn2200SetBoardValues(HalState*, HalChannel* record);
void qn2200StoreNoiseFloor(HalState*, HalChannel* record);
uint32_t qn2200IsSpurChannel(HalState*, const HalChannel* record);
// The mode column (1 to 5) of a channel's flags, 0 for a mode the family does not run.
uint32_t qn2200ModeColumn(uint32_t channelFlags);

} // namespace zel
