// The noise-immunity steps both chip families share.

#include "common/lmac/hal/ani_core.h"

#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr uint32_t quietPeriods = 5;
constexpr uint32_t cyclesPerListenUnit = 44'000;
constexpr uint32_t perMille = 1000;

// Mode indices of 11b and 11g channels.
constexpr uint32_t modeIndexB = 2;
constexpr uint32_t modeIndexG = 3;

// The four fields the noise-immunity level tables program, table by table.
constexpr AniField noiseFields[aniLevelTables] = {
    {0x9850, 20, 0xff}, {0x985c, 15, 0x7f}, {0x985c, 7, 0xff}, {0x9858, 18, 0xff}};

constexpr AniField cckThresholdField = {0xa208, 0, 0x3f};
constexpr uint32_t cckThresholdValues[aniCckThresholdMax + 1] = {8, 6};
constexpr AniField firstStepField = {0x9858, 12, 0x3f};
constexpr uint32_t firstStepValues[aniFirstStepMax + 1] = {0, 4, 8};
constexpr AniField spurField = {0x9924, 1, 0x7f};
constexpr uint32_t spurValues[aniSpurMax + 1] = {2, 4, 6, 8, 10, 12, 14, 16};

} // namespace

uint32_t aniCounterBase(uint32_t trigger) { return trigger > aniCounterOverflow ? 0 : aniCounterOverflow - trigger; }

namespace {

void writeField(HalState* hal, const AniFamily& family, const AniField& f, uint32_t value)
{
    if (family.buffered)
        zel_reg_write_flush(hal);
    const uint32_t old = zel_reg_read(hal, f.reg);
    zel_reg_write(hal, f.reg, (old & ~(f.mask << f.shift)) | ((value & f.mask) << f.shift));
}

// Keeps a level in the record and counts the change as raised or lowered.
void keepLevel(uint8_t& kept, uint32_t level, uint32_t& raised, uint32_t& lowered)
{
    if (level > kept)
        ++raised;
    else if (level < kept)
        ++lowered;
    kept = static_cast<uint8_t>(level);
}

} // namespace

bool aniSetNoiseImmunity(HalState* hal, const AniFamily& family, const int32_t (&levels)[aniLevelTables][aniLevels],
                         HalAniRecord* r, HalAniStats& stats, uint32_t level)
{
    if (level > aniNoiseMax)
        return false;
    for (unsigned t = 0; t < aniLevelTables; ++t)
        writeField(hal, family, noiseFields[t], static_cast<uint32_t>(levels[t][level]));
    if (r != nullptr)
        keepLevel(r->noiseImmunityLevel, level, stats.noiseRaised, stats.noiseLowered);
    return true;
}

bool aniSetOfdmWeakSignal(HalState* hal, const AniFamily& family, HalAniRecord* r, HalAniStats& stats, uint32_t on)
{
    if (on > 1)
        return false;
    for (const AniWeakSignalField& f : family.weakSignalFields)
        writeField(hal, family, f.field, on != 0 ? f.on : f.off);
    const uint8_t off = on == 0 ? 1 : 0;
    if (r != nullptr && r->ofdmWeakSignalOff != off) {
        ++(off != 0 ? stats.ofdmWeakOff : stats.ofdmWeakOn);
        r->ofdmWeakSignalOff = off;
    }
    return true;
}

bool aniSetCckThreshold(HalState* hal, const AniFamily& family, HalAniRecord* r, HalAniStats& stats, uint32_t value)
{
    if (value > aniCckThresholdMax)
        return false;
    writeField(hal, family, cckThresholdField, cckThresholdValues[value]);
    if (r != nullptr && r->cckWeakSignalThreshold != value) {
        ++(value != 0 ? stats.cckThresholdHigh : stats.cckThresholdLow);
        r->cckWeakSignalThreshold = static_cast<uint8_t>(value);
    }
    return true;
}

bool aniSetFirstStep(HalState* hal, const AniFamily& family, HalAniRecord* r, HalAniStats& stats, uint32_t level)
{
    if (level > aniFirstStepMax)
        return false;
    writeField(hal, family, firstStepField, firstStepValues[level]);
    if (r != nullptr)
        keepLevel(r->firstStepLevel, level, stats.firstStepRaised, stats.firstStepLowered);
    return true;
}

bool aniSetSpurLevel(HalState* hal, const AniFamily& family, HalAniRecord* r, HalAniStats& stats, uint32_t level)
{
    if (level > aniSpurMax)
        return false;
    writeField(hal, family, spurField, spurValues[level]);
    if (r != nullptr)
        keepLevel(r->spurImmunityLevel, level, stats.spurRaised, stats.spurLowered);
    return true;
}

bool aniApplyCommand(HalState* hal, const AniFamily& family, const int32_t (&levels)[aniLevelTables][aniLevels],
                     HalAniRecord* r, HalAniStats& stats, uint32_t command, uint32_t value)
{
    switch (command) {
    case qnani::Present: return true;
    case qnani::NoiseImmunity: return aniSetNoiseImmunity(hal, family, levels, r, stats, value);
    case qnani::OfdmWeakSignal: return aniSetOfdmWeakSignal(hal, family, r, stats, value);
    case qnani::CckWeakSignal: return aniSetCckThreshold(hal, family, r, stats, value);
    case qnani::FirstStep: return aniSetFirstStep(hal, family, r, stats, value);
    case qnani::SpurImmunity: return aniSetSpurLevel(hal, family, r, stats, value);
    default: return false;
    }
}

int32_t aniListenTime(HalState* hal, const AniFamily& family, HalAniRecord& r, HalAniStats& stats)
{
    const uint32_t tx = zel_reg_read(hal, aniReg::TxFrameCount);
    const uint32_t rx = zel_reg_read(hal, aniReg::RxFrameCount);
    const uint32_t cycles = zel_reg_read(hal, aniReg::CycleCount);
    int32_t listen = family.listenWhenCleared;
    if (r.prevCycles == 0 || r.prevCycles > cycles) {
        ++stats.listenTimeZero;
    } else {
        const int32_t idle = static_cast<int32_t>(cycles - r.prevCycles) - static_cast<int32_t>(rx - r.prevRxFrames) -
                             static_cast<int32_t>(tx - r.prevTxFrames);
        listen = idle / static_cast<int32_t>(cyclesPerListenUnit);
    }
    r.prevTxFrames = tx;
    r.prevRxFrames = rx;
    r.prevCycles = cycles;
    return listen;
}

bool aniCountersCleared(HalState* hal, const HalAniRecord& r, uint32_t& ofdm, uint32_t& cck)
{
    ofdm = zel_reg_read(hal, aniReg::OfdmCounter);
    cck = zel_reg_read(hal, aniReg::CckCounter);
    const bool ofdmLow = ofdm < r.ofdmBase;
    const bool cckLow = cck < r.cckBase;
    if (ofdmLow) {
        zel_reg_write(hal, aniReg::OfdmCounter, r.ofdmBase);
        zel_reg_write(hal, aniReg::OfdmMask, aniOfdmTiming);
    }
    if (cckLow) {
        zel_reg_write(hal, aniReg::CckCounter, r.cckBase);
        zel_reg_write(hal, aniReg::CckMask, aniCckTiming);
    }
    return ofdmLow || cckLow;
}

void aniTakeCounts(HalAniRecord& r, HalAniStats& stats, uint32_t ofdm, uint32_t cck)
{
    const uint32_t ofdmErrors = ofdm - r.ofdmBase;
    const uint32_t cckErrors = cck - r.cckBase;
    stats.ofdmErrorsTotal += ofdmErrors - r.ofdmErrors;
    stats.cckErrorsTotal += cckErrors - r.cckErrors;
    r.ofdmErrors = ofdmErrors;
    r.cckErrors = cckErrors;
}

bool aniIs11bOr11g(const HalAniRecord& r)
{
    const uint32_t mode = halModeIndexOfFlags(r.channelFlags);
    return mode == modeIndexB || mode == modeIndexG;
}

HalAniRecord* aniRecordFor(std::span<HalAniRecord> records, const HalChannel& channel)
{
    HalAniRecord* free = nullptr;
    for (HalAniRecord& r : records) {
        if (r.frequency == channel.frequency)
            return &r;
        if (free == nullptr && r.frequency == 0)
            free = &r;
    }
    if (free == nullptr)
        return &records[0];
    free->frequency = channel.frequency;
    free->channelFlags = channel.channelFlags;
    free->privateFlags = static_cast<uint8_t>(channel.privateFlags);
    return free;
}

void aniJudge(HalState* hal, const AniSteps& steps, HalAniRecord& r, uint32_t period)
{
    const uint64_t heard = r.listenTime;
    if (r.listenTime > quietPeriods * period) {
        if (r.ofdmErrors <= heard * r.ofdmTrigLow / perMille && r.cckErrors <= heard * r.cckTrigLow / perMille)
            steps.lower(hal, r);
        steps.restart(hal);
    } else if (r.listenTime > period) {
        if (r.ofdmErrors > heard * r.ofdmTrigHigh / perMille) {
            steps.raiseForOfdm(hal, r);
            steps.restart(hal);
        } else if (r.cckErrors > heard * r.cckTrigHigh / perMille) {
            steps.raiseForCck(hal, r);
            steps.restart(hal);
        }
    }
}

} // namespace zel
