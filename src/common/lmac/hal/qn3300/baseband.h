#pragma once
// The qn3300 initialisation arrays and per-channel baseband registers: the PLL, the
// RF mode, chain masks, the 11n control bits, delta slope and the synthesizer wait.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// The three centres of a channel, MHz.
struct HalChannelCenters {
    uint16_t synthCenter;
    uint16_t controlCenter;
    uint16_t extensionCenter;
};
void qn3300GetChannelCenters(HalState*, const HalChannel* channel, HalChannelCenters* out);

// The mode column (1 to 5) of the six-column arrays for a channel's flags; 0 when
// the chip cannot program that mode.
uint32_t qn3300ModeColumn(uint32_t channelFlags);
// The fast clock of MAC 0x80 revision 1 and later on 5 GHz.
bool qn3300FastClock(HalState*, const HalChannelSummary* channel);

// Writes the arrays and the per-channel registers. HAL_OK, HAL_EINVAL for a mode
// without a column (before any write), HAL_EIO when the power tables or RF banks fail.
uint32_t qn3300ProcessIni(HalState*, HalChannelSummary* channel, HalChannel* record, uint32_t htMacMode);
// Without a channel: the PLL default.
void qn3300InitPll(HalState*, const HalChannelSummary* channel);
void qn3300SetRfMode(HalState*, const HalChannelSummary* channel);
void qn3300InitChainMasks(HalState*);
void qn3300Set11nRegs(HalState*, const HalChannelSummary* channel, uint32_t htMacMode);
void qn3300InitMacMisc(HalState*, const HalChannelSummary* channel);
// MAC 0x140: the channel-14 or other-channels array, buffered, not flushed.
void qn3300WriteBandArray(HalState*, const HalChannelSummary* channel);
void qn3300WriteFastChangeArray(HalState*, const HalChannelSummary* channel);
// The per-rate transmit power tables for the record under the stored limit; false
// when the EEPROM's power routine failed.
bool qn3300ApplyTxPowerTables(HalState*, HalChannel* record);
// Starts the baseband and waits for the synthesizer.
void qn3300ActivatePhy(HalState*, const HalChannelSummary* channel);
// The synthesizer wait of a channel, us.
uint32_t qn3300SynthDelayUs(HalState*, const HalChannelSummary* channel);
void qn3300SetDeltaSlope(HalState*, const HalChannel* record);
// Mantissa and exponent of a delta-slope coefficient.
void qn3300CoefMantExp(uint32_t value, uint32_t* mantissa, uint32_t* exponent);

} // namespace zel
