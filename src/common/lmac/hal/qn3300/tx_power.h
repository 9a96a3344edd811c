#pragma once
// Methods of the qn3300 family: transmit power.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 9. Stores the ceiling (at most 63 half-dB steps) and recomputes the rate
// power tables of the current channel; 0 when the EEPROM's power routine failed.
// Before the first reset there is no channel: the next reset applies the ceiling.
uint32_t qn3300SetTxPowerLimit(HalState*, uint32_t limit, uint32_t unused);
// Extension method: in station mode, switches the rate power registers (and on
// MAC 0x140 three analog registers) between the near, middle and far sets by the
// signal of the received beacons. A set never exceeds the stored ceiling.
void qn3300SetTxPowerRegs(HalState*, int32_t beaconSignal);

// The power sets, numbered as the current-set field holds them.
inline constexpr uint8_t qn3300PowerSetNone = 0;
inline constexpr uint8_t qn3300PowerSetNear = 1;
inline constexpr uint8_t qn3300PowerSetMiddle = 2;
inline constexpr uint8_t qn3300PowerSetFar = 3;
inline constexpr unsigned qn3300PowerSetWords = 9;

// True when station mode and the parameter block enable the power sets.
bool qn3300PowerSetsEnabled(const HalState*);
// The analog words (for 0x7828 and 0x782c) of a set, from the saved power block.
void qn3300PowerSetAnalog(const HalState*, uint8_t set, uint32_t* analog7828, uint32_t* analog782c);

} // namespace zel
