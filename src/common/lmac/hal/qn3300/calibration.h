#pragma once
// Methods of the qn3300 family: calibration and noise floor.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 7: one step of the running calibration, and on the long period the noise
// floor. 0 (with *done 1) when the channel is not in the HAL's list, else 1; *done
// says whether every calibration of the channel is done.
uint32_t qn3300PerCalibration(HalState*, HalChannelSummary* channel, uint8_t rxChainMask, uint32_t longCal,
                              uint32_t* done);
// Slot 8: restarts a finished calibration (*done 0), or leaves it (*done 1).
void qn3300ResetCalValid(HalState*, HalChannelSummary* channel, uint32_t* done);
// The routines behind the calibration descriptors.
void qn3300IqCalCollect(HalState*);
void qn3300IqCalCorrect(HalState*, uint8_t chainCount);
void qn3300AdcCalCollect(HalState*);
void qn3300AdcGainCalCorrect(HalState*, uint8_t chainCount);
void qn3300AdcDcCalCorrect(HalState*, uint8_t chainCount);
// Extension method, from the device layer's periodic poll: every 40th call runs the
// analog calibration that the long calibration step armed, then checks it.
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

// True when the channel takes the calibration of `type` (one type bit) on this chip:
// none on 11b channels, no ADC corrections on 2.4 GHz HT20 channels.
bool qn3300IsCalSupported(HalState*, const HalChannel* record, uint32_t type);
// The six noise-floor readings (control chains 0-2, then extension chains 0-2) in
// dBm; a chain the chip lacks reads 0.
void qn3300GetNoiseFloor(HalState*, int16_t* out);
// MAC 0x140: the analog offset calibration, with its back-off; does nothing on other
// chips or when the EEPROM turns it off.
void qn3300AnalogCalibrate(HalState*);

// The chains' noise floor into the record's history; the history's filtered values
// into the chip; a new measurement. The reset and the fast channel change use them.
void qn3300StoreNoiseFloor(HalState*, HalChannel* record);
void qn3300LoadNf(HalState*, HalChannel* record);
void qn3300StartNfCal(HalState*);
// The offset calibration and the calibration list of a full reset; false when the
// channel is unknown or the offset calibration did not finish.
bool qn3300InitCal(HalState*, const HalChannelSummary* channel);

} // namespace zel
