// The calibration descriptors the attach binds: one per kind of run-time
// correction, with the rounds and log count of its multi- or single-round form.

#include "common/lmac/hal/qn3300/calibration.h"
#include "common/lmac/hal/qn3300/state.h"

namespace zel {

namespace {
// calibration.cpp keeps its own copy of these bits and finds a descriptor by comparing them, so a
// change here must be made there too.
constexpr uint32_t typeInitialDc = 0x1;
constexpr uint32_t typeAdcGain = 0x2;
constexpr uint32_t typeAdcDc = 0x4;
constexpr uint32_t typeIq = 0x8;
// Rounds and log count together set the divisor of the DC correction, rounds << (logCount + 5): 64
// and 2 give 8192, 1 and 10 give 32768.
constexpr uint32_t multiRounds = 64;
constexpr uint32_t multiLog = 2;
constexpr uint32_t singleRounds = 1;
constexpr uint32_t singleLog = 10;
constexpr uint32_t initialLog = 5;
} // namespace

const HalCalDescriptor qn3300IqCalMulti = {typeIq, multiRounds, multiLog, qn3300IqCalCollect, qn3300IqCalCorrect};
const HalCalDescriptor qn3300IqCalSingle = {typeIq, singleRounds, singleLog, qn3300IqCalCollect, qn3300IqCalCorrect};
const HalCalDescriptor qn3300AdcGainCalMulti = {typeAdcGain, multiRounds, multiLog, qn3300AdcCalCollect,
                                                qn3300AdcGainCalCorrect};
const HalCalDescriptor qn3300AdcGainCalSingle = {typeAdcGain, singleRounds, singleLog, qn3300AdcCalCollect,
                                                 qn3300AdcGainCalCorrect};
const HalCalDescriptor qn3300AdcDcCalMulti = {typeAdcDc, multiRounds, multiLog, qn3300AdcCalCollect,
                                              qn3300AdcDcCalCorrect};
const HalCalDescriptor qn3300AdcDcCalSingle = {typeAdcDc, singleRounds, singleLog, qn3300AdcCalCollect,
                                               qn3300AdcDcCalCorrect};
// Collector and corrector are those of the ADC DC kind. The separate type bit makes kindOf select
// another hardware measurement, and one round with log count 5 gives a DC divisor of 1024.
const HalCalDescriptor qn3300AdcDcInitCal = {typeInitialDc, singleRounds, initialLog, qn3300AdcCalCollect,
                                             qn3300AdcDcCalCorrect};

} // namespace zel
