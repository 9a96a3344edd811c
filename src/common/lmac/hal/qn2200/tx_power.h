#pragma once
// Methods of the older chip family: transmit power and the RF gain ladder.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>
#include <span>

#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/qn2200/eeprom_data.h"

namespace zel {

// Slot 9.
uint32_t qn2200SetTxPowerLimit(HalState*, uint32_t limit, uint32_t unused);
// Slot 80.
uint32_t qn2200GetRfGainState(HalState*);

// The rate powers and the RF back end's power table for a channel, written to the
// baseband; 1, or 0 when the channel has no calibration the back end can use.
uint32_t qn2200SetTxPower(HalState*, const HalChannel* channel, uint16_t* out, uint32_t limit, uint32_t unused,
                          uint32_t reduction);
// Rate entries and the smallest and largest of them, half dB.
bool qn2200ComputeRatePowers(HalState*, const HalChannel* channel, uint32_t reduction, int32_t limit, int32_t* smallest,
                             int32_t* largest);

// The gain ladder the attach starts with, by radio.
void qn2200GainLadderInit(HalState*);
// Starts a gain measurement at the last OFDM probe power.
void qn2200TriggerGainMeasurement(HalState*);
// The current ladder row's bank values, or null before the ladder is set up.
const uint16_t* qn2200GainRowValues(const HalState*);

// The list values around `target` (ascending list): the first value twice below it,
// the last twice above it, a value twice on it. False for an empty list, which has
// no values to bracket with.
bool qn2200FindBracketingValues(uint32_t target, std::span<const uint16_t> list, uint16_t* lower, uint16_t* upper);

// The power (half dB) a conformance row allows at a frequency; 63 when none.
int32_t qn2200CtlEdgePower(std::span<const qn2200CtlEdge> row, uint32_t frequency);
// The four target powers interpolated at a frequency; all 0 without entries.
qn2200TargetPower qn2200TargetPowerInterp(std::span<const qn2200TargetPower> entries, uint32_t frequency);

// n bits of a bank image from a first bit (counted from 1), bit-reversed back.
uint32_t qn2200ReadRfField(std::span<const uint32_t> bank, uint32_t n, uint32_t first, uint32_t lane);

} // namespace zel
