#pragma once
// Methods of the qn3300 family: reset and chip control, and the chip-reset helpers
// the power-mode code and the attach share.
//
// PASSIVE_LEVEL, like every HAL method. All waits are busy
// waits on the calling thread; each register access waits for its WMI answer.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Kinds of qn3300ResetChipCore and qn3300SetResetReg.
inline constexpr uint32_t qn3300ResetPowerOn = 0;
inline constexpr uint32_t qn3300ResetWarm = 1;
inline constexpr uint32_t qn3300ResetCold = 2;

// Slot 2. 1 when the chip runs on the channel, else 0 with the reason in *status
// (HAL_EINVAL, HAL_EIO or HAL_ESELFTEST); a failed wake-up also reports HAL_EIO.
uint32_t qn3300Reset(HalState*, HalOpMode opMode, HalChannelSummary* channel, uint32_t htMacMode, uint8_t txChainMask,
                     uint8_t rxChainMask, uint32_t extSpacing, uint32_t fastChange, uint32_t* status);
// Slot 3.
uint32_t qn3300PhyDisable(HalState*);
// Slot 4.
uint32_t qn3300Disable(HalState*);
// Forces the chip awake, then kind 0 runs the power-on reset, kinds 1 (warm) and
// 2 (cold) the chip core reset. False when the reset failed or the kind is unknown.
bool qn3300SetResetReg(HalState*, uint32_t kind);

// A warm reset, the chip awake again, and the PLL and RF mode for the channel (or
// the defaults without one). False when the reset or the wake-up failed.
bool qn3300ChipReset(HalState*, const HalChannelSummary* channel);
// Warm (1) or cold (2) reset of the MAC and baseband; sets the chip-reset flag.
bool qn3300ResetChipCore(HalState*, uint32_t kind);
// Resets the RTC, reads the revisions again and resets the chip core.
bool qn3300PowerOnReset(HalState*);
// The HAL record of a channel whose band and mode bits make sense, or null.
HalChannel* qn3300CheckChannel(HalState*, const HalChannelSummary* channel);
// Retunes without resetting the MAC. False when the change could not be made; the
// caller then resets the chip.
bool qn3300FastChannelChange(HalState*, HalChannelSummary* channel, HalChannel* record, uint32_t htMacMode);

} // namespace zel
