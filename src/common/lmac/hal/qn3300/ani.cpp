// Adaptive noise immunity of the qn3300 family: the chip's OFDM and CCK PHY error
// counters are loaded so that they overflow after a channel's error budget, and the
// receiver's five immunity settings go up while errors exceed the budget and come
// back down while the channel stays quiet. Each channel visited keeps its own record.

#include "common/lmac/hal/qn3300/ani.h"

#include <iterator>

#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/node_stats.h"
#include "common/lmac/hal/op_mode.h"
#include "common/lmac/hal/qn3300/mac.h"
#include "common/lmac/hal/qn3300/receive.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/receive.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

// MIB and PHY error counter registers.
constexpr uint32_t mibControl = 0x0040;
constexpr uint32_t mibCounting = 0;
constexpr uint32_t mibFrozenCleared = 6;
constexpr uint32_t mibCounterA = 0x8124;
constexpr uint32_t mibCounterB = 0x8128;
constexpr uint32_t ofdmCounter = 0x812c;
constexpr uint32_t ofdmMask = 0x8130;
constexpr uint32_t cckCounter = 0x8134;
constexpr uint32_t cckMask = 0x8138;
constexpr uint32_t combinedMask = 0x816c;
constexpr uint32_t ofdmTiming = 0x20000;
constexpr uint32_t cckTiming = 0x2000000;
constexpr uint32_t bothTimings = ofdmTiming | cckTiming;
constexpr uint32_t txFrameCount = 0x80ec;
constexpr uint32_t rxFrameCount = 0x80f0;
constexpr uint32_t cycleCount = 0x80f8;
constexpr uint32_t mibEventControl = 0x8258;
constexpr uint32_t mibEventBit = 0x2;

// A counter reports its overflow once it reaches this value.
constexpr uint32_t counterOverflow = 0xc00000;
constexpr uint32_t counterPassed = 0xc00000;     // bits 22 and 23

constexpr uint32_t flagEnabled = 0x1;
constexpr uint32_t defaultPeriod = 100;
constexpr uint32_t quietPeriods = 5;
constexpr uint32_t cyclesPerListenUnit = 44'000;
constexpr uint32_t perMille = 1000;

// Record defaults.
constexpr uint32_t ofdmTrigHighDefault = 500;
constexpr uint32_t ofdmTrigLowDefault = 200;
constexpr uint32_t cckTrigHighDefault = 200;
constexpr uint32_t cckTrigLowDefault = 100;
constexpr int32_t rssiLowDefault = 7;
constexpr int32_t rssiHighDefault = 40;

constexpr uint8_t noiseMax = 4;
constexpr uint8_t spurMax = 7;
constexpr uint8_t firstStepMax = 2;

HalOpMode opMode(const HalState* hal) { return static_cast<HalOpMode>(hal->operatingMode); }

// Mode indices of 11b and 11g channels.
constexpr uint32_t modeIndexB = 2;
constexpr uint32_t modeIndexG = 3;

// The beacon RSSI average is scaled by 128.
constexpr unsigned rssiScaleShift = 7;
constexpr uint32_t rssiRoundAt = 64;
constexpr uint32_t rssiRoundAdd = 127;
constexpr uint32_t rssiFractionMask = 0x7f;

// A register field: where it lies and its width mask.
struct Field {
    uint32_t reg;
    unsigned shift;
    uint32_t mask;
};

// The four fields the noise-immunity level tables program, table by table.
constexpr Field noiseFields[qn3300AniLevelTables] = {
    {0x9850, 20, 0xff}, {0x985c, 15, 0x7f}, {0x985c, 7, 0xff}, {0x9858, 18, 0xff}};

// OFDM weak-signal detection: each field's value with detection off and on.
struct WeakSignalField {
    Field field;
    uint32_t off;
    uint32_t on;
};
constexpr WeakSignalField weakSignalFields[] = {
    {{0x986c, 14, 0x7f}, 127, 50}, {{0x986c, 21, 0x7f}, 127, 40}, {{0x9868, 17, 0x7f}, 127, 77},
    {{0x9868, 24, 0x7f}, 127, 64}, {{0x9868, 0, 0x1f}, 31, 16},   {{0x986c, 8, 0x3f}, 63, 48},
    {{0x99c0, 14, 0x7f}, 127, 50}, {{0x99c0, 21, 0x7f}, 127, 40}, {{0x99c0, 0, 0x7f}, 127, 77},
    {{0x99c0, 7, 0x7f}, 127, 64},  {{0x986c, 0, 0x1}, 0, 1}};

constexpr Field cckThresholdField = {0xa208, 0, 0x3f};
constexpr uint32_t cckThresholdValues[] = {8, 6};
constexpr Field firstStepField = {0x9858, 12, 0x3f};
constexpr uint32_t firstStepValues[] = {0, 4, 8};
constexpr Field spurField = {0x9924, 1, 0x7f};
constexpr uint32_t spurValues[] = {2, 4, 6, 8, 10, 12, 14, 16};

qn3300HalState* family(HalState* hal) { return qn3300(hal); }

void writeField(HalState* hal, const Field& f, uint32_t value)
{
    zel_reg_write_flush(hal);
    const uint32_t old = zel_reg_read(hal, f.reg);
    zel_reg_write(hal, f.reg, (old & ~(f.mask << f.shift)) | ((value & f.mask) << f.shift));
}

// Counts a level change as raised or lowered.
void countChange(uint32_t from, uint32_t to, uint32_t& raised, uint32_t& lowered)
{
    if (to > from)
        ++raised;
    else if (to < from)
        ++lowered;
}

bool gateOpen(HalState* hal)
{
    const qn3300HalState* s = family(hal);
    if ((s->aniFlags & flagEnabled) == 0)
        return false;
    const HalChannel* channel = hal->channels.current;
    return !(hal->familyIdent.macVersion == qnmac::V40 && channel != nullptr &&
             (channel->channelFlags & halchan::Band5GHz) != 0);
}

uint32_t baseFor(uint32_t trigger) { return trigger > counterOverflow ? 0 : counterOverflow - trigger; }

void initRecord(Qn3300AniRecord& r)
{
    r = {};
    r.spurImmunityLevel = spurMax;
    r.ofdmTrigHigh = ofdmTrigHighDefault;
    r.ofdmTrigLow = ofdmTrigLowDefault;
    r.cckTrigHigh = cckTrigHighDefault;
    r.cckTrigLow = cckTrigLowDefault;
    r.rssiThresholdLow = rssiLowDefault;
    r.rssiThresholdHigh = rssiHighDefault;
    r.ofdmBase = baseFor(r.ofdmTrigHigh);
    r.cckBase = baseFor(r.cckTrigHigh);
}

void writeMasksBuffered(HalState* hal)
{
    zel_reg_write_buffered(hal, ofdmMask, ofdmTiming);
    zel_reg_write_buffered(hal, cckMask, cckTiming);
    zel_reg_write_buffered(hal, combinedMask, bothTimings);
}

// Loads the counters with the record's bases and starts a new listen period.
void restart(HalState* hal)
{
    qn3300HalState* s = family(hal);
    Qn3300AniRecord* r = s->aniCurrent;
    if (r == nullptr || !gateOpen(hal))
        return;
    r->listenTime = 0;
    if (s->aniHwCounting != 0) {
        r->ofdmBase = baseFor(r->ofdmTrigHigh);
        r->cckBase = baseFor(r->cckTrigHigh);
        zel_reg_write_buffered(hal, ofdmCounter, r->ofdmBase);
        zel_reg_write_buffered(hal, cckCounter, r->cckBase);
        writeMasksBuffered(hal);
        zel_reg_write_flush(hal);
        qn3300UpdateMibCounters(hal, nullptr);
    }
    r->ofdmErrors = 0;
    r->cckErrors = 0;
}

// Time the receiver listened since the last reading: cycles neither receiving nor
// transmitting.
int32_t listenTime(HalState* hal, Qn3300AniRecord& r)
{
    const uint32_t tx = zel_reg_read(hal, txFrameCount);
    const uint32_t rx = zel_reg_read(hal, rxFrameCount);
    const uint32_t cycles = zel_reg_read(hal, cycleCount);
    int32_t listen = 0;
    if (r.prevCycles == 0 || r.prevCycles > cycles) {
        ++family(hal)->aniStats.listenTimeZero;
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

int32_t beaconRssi(const HalState* hal)
{
    const uint32_t word = qn3300(hal)->aniNodeStats.words[0];
    const uint32_t rounded = (word & rssiFractionMask) >= rssiRoundAt ? word + rssiRoundAdd : word;
    return static_cast<int32_t>(rounded) >> rssiScaleShift;
}

void copyStats(HalState* hal, const HalNodeStats* stats)
{
    if (stats != nullptr)
        family(hal)->aniNodeStats = *stats;
}

// Errors since the restart, from the hardware counters; the totals grow by what is new.
void takeCounts(HalState* hal, Qn3300AniRecord& r, uint32_t ofdm, uint32_t cck)
{
    Qn3300AniStats& st = family(hal)->aniStats;
    const uint32_t ofdmErrors = ofdm - r.ofdmBase;
    const uint32_t cckErrors = cck - r.cckBase;
    st.ofdmErrorsTotal += ofdmErrors - r.ofdmErrors;
    st.cckErrorsTotal += cckErrors - r.cckErrors;
    r.ofdmErrors = ofdmErrors;
    r.cckErrors = cckErrors;
}

bool is11bOr11g(const Qn3300AniRecord& r)
{
    const uint32_t mode = halModeIndexOfFlags(r.channelFlags);
    return mode == modeIndexB || mode == modeIndexG;
}

void raiseFirstStep(HalState* hal, const Qn3300AniRecord& r)
{
    if (r.firstStepLevel < firstStepMax)
        qn3300AniControl(hal, qnani::FirstStep, r.firstStepLevel + 1u);
}

void raiseForOfdm(HalState* hal, Qn3300AniRecord& r)
{
    if (r.noiseImmunityLevel < noiseMax && qn3300AniControl(hal, qnani::NoiseImmunity, r.noiseImmunityLevel + 1u))
        return;
    if (r.spurImmunityLevel < spurMax && qn3300AniControl(hal, qnani::SpurImmunity, r.spurImmunityLevel + 1u))
        return;
    if (opMode(hal) == HalOpMode::AccessPoint) {
        raiseFirstStep(hal, r);
        return;
    }
    const int32_t rssi = beaconRssi(hal);
    if (rssi > r.rssiThresholdHigh) {
        // A strong signal needs no weak-signal detection; dropping it buys the most.
        if (r.ofdmWeakSignalOff == 0 && qn3300AniControl(hal, qnani::OfdmWeakSignal, 0)) {
            qn3300AniControl(hal, qnani::SpurImmunity, 0);
            return;
        }
        raiseFirstStep(hal, r);
    } else if (rssi > r.rssiThresholdLow) {
        if (r.ofdmWeakSignalOff != 0)
            qn3300AniControl(hal, qnani::OfdmWeakSignal, 1);
        raiseFirstStep(hal, r);
    } else if (is11bOr11g(r)) {
        if (r.ofdmWeakSignalOff == 0)
            qn3300AniControl(hal, qnani::OfdmWeakSignal, 0);
        if (r.firstStepLevel > 0)
            qn3300AniControl(hal, qnani::FirstStep, 0);
    }
}

void raiseForCck(HalState* hal, Qn3300AniRecord& r)
{
    if (r.noiseImmunityLevel < noiseMax && qn3300AniControl(hal, qnani::NoiseImmunity, r.noiseImmunityLevel + 1u))
        return;
    if (opMode(hal) == HalOpMode::AccessPoint) {
        raiseFirstStep(hal, r);
        return;
    }
    if (beaconRssi(hal) > r.rssiThresholdLow)
        raiseFirstStep(hal, r);
    else if (is11bOr11g(r) && r.firstStepLevel > 0)
        qn3300AniControl(hal, qnani::FirstStep, 0);
}

void lowerImmunity(HalState* hal, Qn3300AniRecord& r)
{
    const bool accessPoint = opMode(hal) == HalOpMode::AccessPoint;
    const int32_t rssi = beaconRssi(hal);
    const bool strong = !accessPoint && rssi > r.rssiThresholdHigh;
    if (!accessPoint && !strong && rssi > r.rssiThresholdLow && r.ofdmWeakSignalOff != 0 &&
        qn3300AniControl(hal, qnani::OfdmWeakSignal, 1))
        return;
    if (!strong && r.firstStepLevel > 0 && qn3300AniControl(hal, qnani::FirstStep, r.firstStepLevel - 1u))
        return;
    if (r.spurImmunityLevel > 0 && qn3300AniControl(hal, qnani::SpurImmunity, r.spurImmunityLevel - 1u))
        return;
    if (r.noiseImmunityLevel > 0)
        qn3300AniControl(hal, qnani::NoiseImmunity, r.noiseImmunityLevel - 1u);
}

Qn3300AniRecord* recordFor(qn3300HalState* s, const HalChannel& channel)
{
    Qn3300AniRecord* free = nullptr;
    for (Qn3300AniRecord& r : s->aniRecords) {
        if (r.frequency == channel.frequency)
            return &r;
        if (free == nullptr && r.frequency == 0)
            free = &r;
    }
    if (free == nullptr)
        return &s->aniRecords[0];
    free->frequency = channel.frequency;
    free->channelFlags = channel.channelFlags;
    return free;
}

void setFilterPhyErrors(HalState* hal, bool on)
{
    const uint32_t filter = qn3300GetRxFilter(hal);
    qn3300SetRxFilter(hal, on ? filter | halrxfilter::PhyErrors : filter & ~halrxfilter::PhyErrors);
}

} // namespace

bool qn3300AniControl(HalState* hal, uint32_t command, uint32_t value)
{
    qn3300HalState* s = family(hal);
    Qn3300AniRecord* r = s->aniCurrent;
    Qn3300AniStats& st = s->aniStats;
    switch (command & s->aniCommandMask) {
    case qnani::Present:
        return true;
    case qnani::NoiseImmunity:
        if (value > noiseMax)
            return false;
        for (unsigned t = 0; t < qn3300AniLevelTables; ++t)
            writeField(hal, noiseFields[t], static_cast<uint32_t>(s->aniLevels[t][value]));
        if (r != nullptr) {
            countChange(r->noiseImmunityLevel, value, st.noiseRaised, st.noiseLowered);
            r->noiseImmunityLevel = static_cast<uint8_t>(value);
        }
        return true;
    case qnani::OfdmWeakSignal: {
        if (value > 1)
            return false;
        for (const WeakSignalField& f : weakSignalFields)
            writeField(hal, f.field, value != 0 ? f.on : f.off);
        const uint8_t off = value == 0 ? 1 : 0;
        if (r != nullptr && r->ofdmWeakSignalOff != off) {
            ++(off != 0 ? st.ofdmWeakOff : st.ofdmWeakOn);
            r->ofdmWeakSignalOff = off;
        }
        return true;
    }
    case qnani::CckWeakSignal:
        if (value >= std::size(cckThresholdValues))
            return false;
        writeField(hal, cckThresholdField, cckThresholdValues[value]);
        if (r != nullptr && r->cckWeakSignalThreshold != value) {
            ++(value != 0 ? st.cckThresholdHigh : st.cckThresholdLow);
            r->cckWeakSignalThreshold = static_cast<uint8_t>(value);
        }
        return true;
    case qnani::FirstStep:
        if (value >= std::size(firstStepValues))
            return false;
        writeField(hal, firstStepField, firstStepValues[value]);
        if (r != nullptr) {
            countChange(r->firstStepLevel, value, st.firstStepRaised, st.firstStepLowered);
            r->firstStepLevel = static_cast<uint8_t>(value);
        }
        return true;
    case qnani::SpurImmunity:
        if (value >= std::size(spurValues))
            return false;
        writeField(hal, spurField, spurValues[value]);
        if (r != nullptr) {
            countChange(r->spurImmunityLevel, value, st.spurRaised, st.spurLowered);
            r->spurImmunityLevel = static_cast<uint8_t>(value);
        }
        return true;
    default:
        return false;
    }
}

void qn3300AniAttach(HalState* hal)
{
    qn3300HalState* s = family(hal);
    for (Qn3300AniRecord& r : s->aniRecords)
        initRecord(r);
    s->aniCurrent = nullptr;
    s->aniHwCounting = 1;
    zel_reg_write_buffered(hal, ofdmCounter, s->aniRecords[0].ofdmBase);
    zel_reg_write_buffered(hal, cckCounter, s->aniRecords[0].cckBase);
    zel_reg_write_flush(hal);
    qn3300AniRestartCounters(hal);
    s->aniPeriod = defaultPeriod;
    if (hal->params.block.enableAni != 0)
        s->aniFlags |= flagEnabled;
}

void qn3300AniDetach(HalState* hal)
{
    if (family(hal)->aniHwCounting == 0)
        return;
    zel_reg_write_flush(hal);
    zel_reg_write(hal, mibControl, mibFrozenCleared);
    qn3300UpdateMibCounters(hal, nullptr);
    zel_reg_write(hal, mibCounterA, 0);
    zel_reg_write(hal, mibCounterB, 0);
    zel_reg_write(hal, ofdmCounter, 0);
    zel_reg_write(hal, cckCounter, 0);
}

void qn3300AniRestartCounters(HalState* hal)
{
    qn3300UpdateMibCounters(hal, nullptr);
    zel_reg_write_buffered(hal, mibCounterA, 0);
    zel_reg_write_buffered(hal, mibCounterB, 0);
    zel_reg_write_buffered(hal, mibControl, mibCounting);
    writeMasksBuffered(hal);
    zel_reg_write_flush(hal);
}

void qn3300ResetMibCounters(HalState* hal)
{
    zel_reg_write_flush(hal);
    zel_reg_write(hal, mibControl, mibFrozenCleared);
    qn3300UpdateMibCounters(hal, nullptr);
    zel_reg_write(hal, mibCounterA, 0);
    zel_reg_write(hal, mibCounterB, 0);
}

void qn3300AniChannelReset(HalState* hal)
{
    qn3300HalState* s = family(hal);
    const HalChannel* channel = hal->channels.current;
    if (channel == nullptr || !gateOpen(hal))
        return;
    Qn3300AniRecord* r = recordFor(s, *channel);
    s->aniCurrent = r;

    if (opMode(hal) != HalOpMode::Adhoc && opMode(hal) != HalOpMode::Station) {
        // Outside station and ad hoc operation the receiver runs at its most sensitive.
        ++s->aniStats.resetsOtherMode;
        qn3300AniControl(hal, qnani::NoiseImmunity, 0);
        qn3300AniControl(hal, qnani::SpurImmunity, 0);
        qn3300AniControl(hal, qnani::FirstStep, 0);
        qn3300AniControl(hal, qnani::OfdmWeakSignal, 0);
        qn3300AniControl(hal, qnani::CckWeakSignal, 0);
        setFilterPhyErrors(hal, true);
        if (opMode(hal) == HalOpMode::AccessPoint) {
            const HalParams& p = hal->params.block;
            r->ofdmTrigHigh = p.ofdmTrigHigh;
            r->ofdmTrigLow = p.ofdmTrigLow;
            r->cckTrigHigh = p.cckTrigHigh;
            r->cckTrigLow = p.cckTrigLow;
        }
        restart(hal);
        return;
    }

    if (r->noiseImmunityLevel != 0)
        qn3300AniControl(hal, qnani::NoiseImmunity, r->noiseImmunityLevel);
    if (r->spurImmunityLevel != 0)
        qn3300AniControl(hal, qnani::SpurImmunity, r->spurImmunityLevel);
    if (r->ofdmWeakSignalOff != 0)
        qn3300AniControl(hal, qnani::OfdmWeakSignal, 0);
    if (r->cckWeakSignalThreshold != 0)
        qn3300AniControl(hal, qnani::CckWeakSignal, r->cckWeakSignalThreshold);
    if (r->firstStepLevel != 0)
        qn3300AniControl(hal, qnani::FirstStep, r->firstStepLevel);

    if (s->aniHwCounting != 0) {
        setFilterPhyErrors(hal, false);
        restart(hal);
        writeMasksBuffered(hal);
        zel_reg_write_flush(hal);
    } else {
        restart(hal);
        setFilterPhyErrors(hal, true);
    }
}

void qn3300AniPoll(HalState* hal, HalNodeStats* stats, HalChannelSummary*)
{
    qn3300HalState* s = family(hal);
    Qn3300AniRecord* r = s->aniCurrent;
    if (r == nullptr || !gateOpen(hal))
        return;
    copyStats(hal, stats);
    const int32_t listen = listenTime(hal, *r);
    if (listen < 0) {
        ++s->aniStats.listenTimeNegative;
        restart(hal);
        return;
    }
    r->listenTime += static_cast<uint32_t>(listen);

    if (s->aniHwCounting != 0) {
        qn3300UpdateMibCounters(hal, nullptr);
        const uint32_t ofdm = zel_reg_read(hal, ofdmCounter);
        const uint32_t cck = zel_reg_read(hal, cckCounter);
        const bool ofdmLow = ofdm < r->ofdmBase;
        const bool cckLow = cck < r->cckBase;
        if (ofdmLow || cckLow) {
            // Something cleared the counters: load them again and judge next time.
            if (ofdmLow) {
                zel_reg_write(hal, ofdmCounter, r->ofdmBase);
                zel_reg_write(hal, ofdmMask, ofdmTiming);
            }
            if (cckLow) {
                zel_reg_write(hal, cckCounter, r->cckBase);
                zel_reg_write(hal, cckMask, cckTiming);
            }
            zel_reg_write_buffered(hal, combinedMask, bothTimings);
            return;
        }
        takeCounts(hal, *r, ofdm, cck);
    }

    const uint64_t heard = r->listenTime;
    if (r->listenTime > quietPeriods * s->aniPeriod) {
        if (r->ofdmErrors <= heard * r->ofdmTrigLow / perMille && r->cckErrors <= heard * r->cckTrigLow / perMille)
            lowerImmunity(hal, *r);
        restart(hal);
    } else if (r->listenTime > s->aniPeriod) {
        if (r->ofdmErrors > heard * r->ofdmTrigHigh / perMille) {
            raiseForOfdm(hal, *r);
            restart(hal);
        } else if (r->cckErrors > heard * r->cckTrigHigh / perMille) {
            raiseForCck(hal, *r);
            restart(hal);
        }
    }
}

void qn3300ProcMibEvent(HalState* hal, HalNodeStats* stats)
{
    qn3300HalState* s = family(hal);
    zel_reg_write_flush(hal);
    zel_reg_write(hal, mibCounterA, 0);
    zel_reg_write(hal, mibCounterB, 0);
    const uint32_t event = zel_reg_read(hal, mibEventControl);
    if ((event & mibEventBit) == 0)
        zel_reg_write(hal, mibEventControl, event | mibEventBit);
    qn3300UpdateMibCounters(hal, nullptr);
    copyStats(hal, stats);

    Qn3300AniRecord* r = s->aniCurrent;
    if (r == nullptr || !gateOpen(hal))
        return;
    const uint32_t ofdm = zel_reg_read(hal, ofdmCounter);
    const uint32_t cck = zel_reg_read(hal, cckCounter);
    if ((ofdm & counterPassed) != counterPassed && (cck & counterPassed) != counterPassed)
        return;
    takeCounts(hal, *r, ofdm, cck);
    if (r->ofdmErrors > r->ofdmTrigHigh)
        raiseForOfdm(hal, *r);
    if (r->cckErrors > r->cckTrigHigh)
        raiseForCck(hal, *r);
    restart(hal);
}

} // namespace zel
