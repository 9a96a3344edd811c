#pragma once
// What the adaptive noise immunity of both chip families shares: the MIB and PHY
// error counter registers, the receiver's immunity fields and their steps, the
// record each visited channel keeps and the statistics, and the steps that load
// the counters, measure the listen time, take the error counts and judge them
// against a channel's budget. Each family keeps its own policy: when to raise
// which immunity, where a channel's defaults come from, and whether its register
// writes are buffered.
//
// PASSIVE_LEVEL, under the device lock, like every HAL method.

#include <cstdint>
#include <span>

#include "common/lmac/hal/hal.h"

namespace zel {

// MIB and PHY error counter registers.
namespace aniReg {
inline constexpr uint32_t MibControl = 0x0040;
inline constexpr uint32_t MibCounterA = 0x8124;
inline constexpr uint32_t MibCounterB = 0x8128;
inline constexpr uint32_t OfdmCounter = 0x812c;
inline constexpr uint32_t OfdmMask = 0x8130;
inline constexpr uint32_t CckCounter = 0x8134;
inline constexpr uint32_t CckMask = 0x8138;
inline constexpr uint32_t TxFrameCount = 0x80ec;
inline constexpr uint32_t RxFrameCount = 0x80f0;
inline constexpr uint32_t CycleCount = 0x80f8;
} // namespace aniReg
inline constexpr uint32_t aniMibCounting = 0;
inline constexpr uint32_t aniMibFrozenCleared = 6;
inline constexpr uint32_t aniOfdmTiming = 0x20000;
inline constexpr uint32_t aniCckTiming = 0x2000000;
// A counter reports its overflow once it reaches this value (bits 22 and 23).
inline constexpr uint32_t aniCounterOverflow = 0xc00000;

inline constexpr uint32_t aniFlagEnabled = 0x1;
inline constexpr uint32_t aniDefaultPeriod = 100;

// The highest step of each immunity.
inline constexpr uint8_t aniNoiseMax = 4;
inline constexpr uint8_t aniSpurMax = 7;
inline constexpr uint8_t aniFirstStepMax = 2;
inline constexpr uint8_t aniCckThresholdMax = 1;
inline constexpr unsigned aniLevelTables = 4;
inline constexpr unsigned aniLevels = 5;

// A register field: where it lies and its width mask.
struct AniField {
    uint32_t reg;
    unsigned shift;
    uint32_t mask;
};
// An OFDM weak-signal detection field: its value with detection off and on.
struct AniWeakSignalField {
    AniField field;
    uint32_t off;
    uint32_t on;
};

// The weak-signal fields of each family: the older chips lack those of 0x99c0.
inline constexpr AniWeakSignalField aniWeakSignalQn3300[] = {
    {{0x986c, 14, 0x7f}, 127, 50}, {{0x986c, 21, 0x7f}, 127, 40}, {{0x9868, 17, 0x7f}, 127, 77},
    {{0x9868, 24, 0x7f}, 127, 64}, {{0x9868, 0, 0x1f}, 31, 16},   {{0x986c, 8, 0x3f}, 63, 48},
    {{0x99c0, 14, 0x7f}, 127, 50}, {{0x99c0, 21, 0x7f}, 127, 40}, {{0x99c0, 0, 0x7f}, 127, 77},
    {{0x99c0, 7, 0x7f}, 127, 64},  {{0x986c, 0, 0x1}, 0, 1}};
inline constexpr AniWeakSignalField aniWeakSignalQn2200[] = {
    {{0x986c, 14, 0x7f}, 127, 50}, {{0x986c, 21, 0x7f}, 127, 40}, {{0x9868, 17, 0x7f}, 127, 77},
    {{0x9868, 24, 0x7f}, 127, 64}, {{0x9868, 0, 0x1f}, 31, 16},   {{0x986c, 8, 0x3f}, 63, 48},
    {{0x986c, 0, 0x1}, 0, 1}};

// The record of one channel the noise immunity visited.
struct HalAniRecord {
    uint16_t frequency;                 // 0: free
    uint32_t channelFlags;
    uint8_t privateFlags;
    uint8_t maxSpurLevel;               // the older family's ceiling for the spur immunity
    uint8_t noiseImmunityLevel;         // 0-4
    uint8_t spurImmunityLevel;          // 0-7
    uint8_t firstStepLevel;             // 0-2
    uint8_t ofdmWeakSignalOff;          // 0: detection on
    uint8_t cckWeakSignalThreshold;     // 0 or 1
    uint32_t listenTime;
    uint32_t ofdmTrigHigh, ofdmTrigLow, cckTrigHigh, cckTrigLow;   // errors per second
    int32_t rssiThresholdLow, rssiThresholdHigh;
    int32_t rssiWord;                   // the older family's copy of the beacon RSSI average
    uint32_t prevTxFrames, prevRxFrames, prevCycles;
    uint32_t ofdmErrors, cckErrors;     // since the last restart
    uint32_t ofdmBase, cckBase;         // what the hardware counters restart from
};

struct HalAniStats {
    uint32_t noiseRaised, noiseLowered;
    uint32_t spurRaised, spurLowered;
    uint32_t ofdmWeakOn, ofdmWeakOff;
    uint32_t cckThresholdHigh, cckThresholdLow;
    uint32_t firstStepRaised, firstStepLowered;
    uint32_t ofdmErrorsTotal, cckErrorsTotal;
    uint32_t resetsOtherMode;
    uint32_t listenTimeZero;
    uint32_t listenTimeNegative;
};

// One family's noise immunity as the shared steps see it.
struct AniFamily {
    std::span<const AniWeakSignalField> weakSignalFields;
    // The family buffers register writes: a field's read-modify-write flushes first.
    bool buffered;
    // What a listen time reads when the cycle counter was cleared or had not run.
    int32_t listenWhenCleared;
};

// The register value a counter starts from so that it overflows after `trigger` errors.
uint32_t aniCounterBase(uint32_t trigger);

// The control commands; `command` is one bit.
namespace qnani {
inline constexpr uint32_t Present = 1;
inline constexpr uint32_t NoiseImmunity = 2;
inline constexpr uint32_t OfdmWeakSignal = 4;
inline constexpr uint32_t CckWeakSignal = 8;
inline constexpr uint32_t FirstStep = 16;
inline constexpr uint32_t SpurImmunity = 32;
} // namespace qnani
// A control command (one of qnani) applied; false for an unknown command or a
// value out of range.
bool aniApplyCommand(HalState*, const AniFamily&, const int32_t (&levels)[aniLevelTables][aniLevels],
                     HalAniRecord* r, HalAniStats& stats, uint32_t command, uint32_t value);
// The control commands, applied to the chip and, with a record, kept in it and
// counted; false for a value out of range. The noise immunity programs the four
// level tables at `level` (0-4); the weak-signal detection is on for 1.
bool aniSetNoiseImmunity(HalState*, const AniFamily&, const int32_t (&levels)[aniLevelTables][aniLevels],
                         HalAniRecord* r, HalAniStats& stats, uint32_t level);
bool aniSetOfdmWeakSignal(HalState*, const AniFamily&, HalAniRecord* r, HalAniStats& stats, uint32_t on);
bool aniSetCckThreshold(HalState*, const AniFamily&, HalAniRecord* r, HalAniStats& stats, uint32_t value);
bool aniSetFirstStep(HalState*, const AniFamily&, HalAniRecord* r, HalAniStats& stats, uint32_t level);
bool aniSetSpurLevel(HalState*, const AniFamily&, HalAniRecord* r, HalAniStats& stats, uint32_t level);

// Time the receiver listened since the last reading: cycles neither receiving nor
// transmitting, in listen units; the family's value when the counter was cleared.
int32_t aniListenTime(HalState*, const AniFamily&, HalAniRecord& r, HalAniStats& stats);
// Reads the hardware error counters. When something cleared one below its base
// it is loaded again with its base and its mask, and the reading is no good: true.
bool aniCountersCleared(HalState*, const HalAniRecord& r, uint32_t& ofdm, uint32_t& cck);
// Errors since the restart, from the hardware counters; the totals grow by what is new.
void aniTakeCounts(HalAniRecord& r, HalAniStats& stats, uint32_t ofdm, uint32_t cck);
// Whether the record's channel is an 11b or 11g one.
bool aniIs11bOr11g(const HalAniRecord& r);
// The record of a channel, a free one taken for a new channel, or the first when
// all are taken.
HalAniRecord* aniRecordFor(std::span<HalAniRecord> records, const HalChannel& channel);

// What the judge does for a family when errors pass or stay below the budget.
struct AniSteps {
    void (*raiseForOfdm)(HalState*, HalAniRecord&);
    void (*raiseForCck)(HalState*, HalAniRecord&);
    void (*lower)(HalState*, HalAniRecord&);
    void (*restart)(HalState*);
};
// The errors of the listen time heard so far against the channel's budget: after
// five quiet periods the immunity comes down a step, after one period with
// errors over the budget it goes up.
void aniJudge(HalState*, const AniSteps& steps, HalAniRecord& r, uint32_t period);

} // namespace zel
