// Adaptive noise immunity of the older family. The levels, registers and budgets
// are the qn3300 family's; what differs is that most of these chips count PHY
// errors in software from the receive path, that a channel's defaults come from the
// attach parameters, and that every register write is direct.

#include "common/lmac/hal/qn2200/ani.h"

#include <iterator>

#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/node_stats.h"
#include "common/lmac/hal/op_mode.h"
#include "common/lmac/hal/qn2200/mac.h"
#include "common/lmac/hal/qn2200/receive.h"
#include "common/lmac/hal/qn2200/state.h"
#include "common/lmac/hal/qn3300/receive.h"
#include "common/lmac/hal/receive.h"
#include "common/lmac/hal/reg_access.h"
#include "common/lmac/hal/rx_desc.h"

namespace zel {

namespace {

constexpr uint32_t mibControl = 0x0040;
constexpr uint32_t mibCounting = 0;
constexpr uint32_t mibFrozenCleared = 6;
constexpr uint32_t mibCounterA = 0x8124;
constexpr uint32_t mibCounterB = 0x8128;
constexpr uint32_t ofdmCounter = 0x812c;
constexpr uint32_t ofdmMask = 0x8130;
constexpr uint32_t cckCounter = 0x8134;
constexpr uint32_t cckMask = 0x8138;
constexpr uint32_t ofdmTiming = 0x20000;
constexpr uint32_t cckTiming = 0x2000000;
constexpr uint32_t txFrameCount = 0x80ec;
constexpr uint32_t rxFrameCount = 0x80f0;
constexpr uint32_t cycleCount = 0x80f8;

constexpr uint32_t counterOverflow = 0xc00000;
constexpr uint32_t counterPassed = 0xc00000;

constexpr uint32_t flagEnabled = 0x1;
constexpr uint32_t defaultPeriod = 100;
constexpr uint32_t quietPeriods = 5;
constexpr uint32_t cyclesPerListenUnit = 44'000;
constexpr uint32_t perMille = 1000;

constexpr uint8_t noiseMax = 4;
constexpr uint8_t spurMax = 7;
constexpr uint8_t firstStepMax = 2;
constexpr uint8_t cckThresholdMax = 1;

// PHY error codes of the receive status that the software counting takes.
constexpr uint8_t phyErrOfdmTiming = 17;
constexpr uint8_t phyErrCckTiming = 25;

// Only this chip counts PHY errors in hardware.
constexpr uint32_t hwCountingMac = qn2mac::V5;
constexpr uint16_t hwCountingRevision = 9;

constexpr uint32_t modeIndexB = 2;
constexpr uint32_t modeIndexG = 3;

constexpr int32_t rssiScale = 128;
constexpr int32_t rssiHalf = 64;

struct Field {
    uint32_t reg;
    unsigned shift;
    uint32_t mask;
};

constexpr Field noiseFields[qn2200AniLevelTables] = {
    {0x9850, 20, 0xff}, {0x985c, 15, 0x7f}, {0x985c, 7, 0xff}, {0x9858, 18, 0xff}};

struct WeakSignalField {
    Field field;
    uint32_t off;
    uint32_t on;
};
// The qn3300 family's set without the fields of 0x99c0, which these chips lack.
constexpr WeakSignalField weakSignalFields[] = {
    {{0x986c, 14, 0x7f}, 127, 50}, {{0x986c, 21, 0x7f}, 127, 40}, {{0x9868, 17, 0x7f}, 127, 77},
    {{0x9868, 24, 0x7f}, 127, 64}, {{0x9868, 0, 0x1f}, 31, 16},   {{0x986c, 8, 0x3f}, 63, 48},
    {{0x986c, 0, 0x1}, 0, 1}};

constexpr Field cckThresholdField = {0xa208, 0, 0x3f};
constexpr uint32_t cckThresholdValues[] = {8, 6};
constexpr Field firstStepField = {0x9858, 12, 0x3f};
constexpr uint32_t firstStepValues[] = {0, 4, 8};
constexpr Field spurField = {0x9924, 1, 0x7f};
constexpr uint32_t spurValues[] = {2, 4, 6, 8, 10, 12, 14, 16};

qn2200HalState* family(HalState* hal) { return qn2200(hal); }
HalOpMode opMode(const HalState* hal) { return static_cast<HalOpMode>(hal->operatingMode); }

void writeField(HalState* hal, const Field& f, uint32_t value)
{
    const uint32_t old = zel_reg_read(hal, f.reg);
    zel_reg_write(hal, f.reg, (old & ~(f.mask << f.shift)) | ((value & f.mask) << f.shift));
}

void countChange(uint32_t from, uint32_t to, uint32_t& raised, uint32_t& lowered)
{
    if (to > from)
        ++raised;
    else if (to < from)
        ++lowered;
}

uint32_t baseFor(uint32_t trigger) { return trigger > counterOverflow ? 0 : counterOverflow - trigger; }

void initRecord(HalState* hal, Qn2200AniRecord& r)
{
    const HalParams& p = hal->params.block;
    r = {};
    r.ofdmTrigHigh = p.ofdmTrigHigh;
    r.ofdmTrigLow = p.ofdmTrigLow;
    r.cckTrigHigh = p.cckTrigHigh;
    r.cckTrigLow = p.cckTrigLow;
    r.noiseImmunityLevel = p.noiseImmunityLevel;
    r.maxSpurLevel = p.spurImmunityLevel;
    r.spurImmunityLevel = p.spurImmunityLevel;
    r.firstStepLevel = p.firStepLevel;
    r.rssiThresholdHigh = static_cast<int8_t>(p.rssiThresholdHigh);
    r.rssiThresholdLow = static_cast<int8_t>(p.rssiThresholdLow);
    r.ofdmWeakSignalOff = p.ofdmWeakSignalDetect == 0 ? 1 : 0;
    r.cckWeakSignalThreshold = static_cast<uint8_t>(p.cckWeakSignalThreshold);
    r.ofdmBase = baseFor(r.ofdmTrigHigh);
    r.cckBase = baseFor(r.cckTrigHigh);
}

// The spur and first-step levels the legacy procedures write without the command.
void setSpurLevel(HalState* hal, Qn2200AniRecord& r, uint32_t level)
{
    Qn2200AniStats& st = family(hal)->aniStats;
    writeField(hal, spurField, spurValues[level]);
    countChange(r.spurImmunityLevel, level, st.spurRaised, st.spurLowered);
    r.spurImmunityLevel = static_cast<uint8_t>(level);
}
void setFirstStep(HalState* hal, Qn2200AniRecord& r, uint32_t level)
{
    Qn2200AniStats& st = family(hal)->aniStats;
    writeField(hal, firstStepField, firstStepValues[level]);
    countChange(r.firstStepLevel, level, st.firstStepRaised, st.firstStepLowered);
    r.firstStepLevel = static_cast<uint8_t>(level);
}
void setCckThreshold(HalState* hal, Qn2200AniRecord& r, uint32_t value)
{
    Qn2200AniStats& st = family(hal)->aniStats;
    writeField(hal, cckThresholdField, cckThresholdValues[value]);
    if (r.cckWeakSignalThreshold != value)
        ++(value != 0 ? st.cckThresholdHigh : st.cckThresholdLow);
    r.cckWeakSignalThreshold = static_cast<uint8_t>(value);
}

void restart(HalState* hal)
{
    qn2200HalState* s = family(hal);
    Qn2200AniRecord* r = s->aniCurrent;
    if (r == nullptr)
        return;
    r->listenTime = 0;
    if (s->aniHwCounting != 0) {
        r->ofdmBase = baseFor(r->ofdmTrigHigh);
        r->cckBase = baseFor(r->cckTrigHigh);
        zel_reg_write(hal, ofdmCounter, r->ofdmBase);
        zel_reg_write(hal, cckCounter, r->cckBase);
        zel_reg_write(hal, ofdmMask, ofdmTiming);
        zel_reg_write(hal, cckMask, cckTiming);
        qn2200UpdateMibCounters(hal, nullptr);
    }
    r->ofdmErrors = 0;
    r->cckErrors = 0;
}

// Cycles heard since the last reading, or -1 when the cycle counter was cleared.
int32_t listenTime(HalState* hal, Qn2200AniRecord& r)
{
    const uint32_t tx = zel_reg_read(hal, txFrameCount);
    const uint32_t rx = zel_reg_read(hal, rxFrameCount);
    const uint32_t cycles = zel_reg_read(hal, cycleCount);
    int32_t listen = -1;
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

int32_t beaconRssi(const Qn2200AniRecord& r)
{
    const int32_t word = r.rssiWord;
    int32_t q = word / rssiScale;
    const int32_t rem = word % rssiScale;
    if (rem >= rssiHalf)
        ++q;
    else if (rem <= -rssiHalf)
        --q;
    return q;
}

void takeCounts(HalState* hal, Qn2200AniRecord& r, uint32_t ofdm, uint32_t cck)
{
    Qn2200AniStats& st = family(hal)->aniStats;
    const uint32_t ofdmErrors = ofdm - r.ofdmBase;
    const uint32_t cckErrors = cck - r.cckBase;
    st.ofdmErrorsTotal += ofdmErrors - r.ofdmErrors;
    st.cckErrorsTotal += cckErrors - r.cckErrors;
    r.ofdmErrors = ofdmErrors;
    r.cckErrors = cckErrors;
}

bool is11bOr11g(const Qn2200AniRecord& r)
{
    const uint32_t mode = halModeIndexOfFlags(r.channelFlags);
    return mode == modeIndexB || mode == modeIndexG;
}

void raiseFirstStep(HalState* hal, Qn2200AniRecord& r)
{
    if (r.firstStepLevel < firstStepMax)
        setFirstStep(hal, r, r.firstStepLevel + 1u);
}

void raiseForOfdm(HalState* hal, Qn2200AniRecord& r)
{
    if (r.noiseImmunityLevel < noiseMax) {
        qn2200AniControl(hal, qnani::NoiseImmunity, r.noiseImmunityLevel + 1u);
        return;
    }
    if (r.spurImmunityLevel < r.maxSpurLevel) {
        if (r.spurImmunityLevel + 1u <= spurMax)
            setSpurLevel(hal, r, r.spurImmunityLevel + 1u);
        return;
    }
    if (opMode(hal) == HalOpMode::AccessPoint)
        return;
    const int32_t rssi = beaconRssi(r);
    if (rssi > r.rssiThresholdHigh) {
        if (r.ofdmWeakSignalOff == 0) {
            qn2200AniControl(hal, qnani::OfdmWeakSignal, 0);
            setSpurLevel(hal, r, 0);
            return;
        }
        raiseFirstStep(hal, r);
    } else if (rssi > r.rssiThresholdLow) {
        if (r.ofdmWeakSignalOff != 0)
            qn2200AniControl(hal, qnani::OfdmWeakSignal, 1);
        raiseFirstStep(hal, r);
    } else if (is11bOr11g(r)) {
        if (r.ofdmWeakSignalOff == 0)
            qn2200AniControl(hal, qnani::OfdmWeakSignal, 0);
        if (r.firstStepLevel > 0)
            setFirstStep(hal, r, 0);
    }
}

void raiseForCck(HalState* hal, Qn2200AniRecord& r)
{
    if (r.noiseImmunityLevel < noiseMax) {
        qn2200AniControl(hal, qnani::NoiseImmunity, r.noiseImmunityLevel + 1u);
        return;
    }
    if (opMode(hal) == HalOpMode::AccessPoint)
        return;
    if (beaconRssi(r) > r.rssiThresholdLow)
        raiseFirstStep(hal, r);
    else if (is11bOr11g(r) && r.firstStepLevel > 0)
        setFirstStep(hal, r, 0);
}

void lowerImmunity(HalState* hal, Qn2200AniRecord& r)
{
    const int32_t rssi = beaconRssi(r);
    const bool strong = rssi > r.rssiThresholdHigh;
    if (!strong && rssi > r.rssiThresholdLow && r.ofdmWeakSignalOff != 0) {
        qn2200AniControl(hal, qnani::OfdmWeakSignal, 1);
        return;
    }
    if (!strong && r.firstStepLevel > 0) {
        setFirstStep(hal, r, r.firstStepLevel - 1u);
        return;
    }
    if (r.spurImmunityLevel > 0) {
        setSpurLevel(hal, r, r.spurImmunityLevel - 1u);
        return;
    }
    if (r.noiseImmunityLevel > 0)
        qn2200AniControl(hal, qnani::NoiseImmunity, r.noiseImmunityLevel - 1u);
}

Qn2200AniRecord* recordFor(qn2200HalState* s, const HalChannel& channel)
{
    Qn2200AniRecord* free = nullptr;
    for (Qn2200AniRecord& r : s->aniRecords) {
        if (r.frequency == channel.frequency)
            return &r;
        if (free == nullptr && r.frequency == 0)
            free = &r;
    }
    if (free == nullptr)
        return &s->aniRecords[0];
    free->frequency = channel.frequency;
    free->channelFlags = channel.channelFlags;
    free->privateFlags = channel.privateFlags;
    return free;
}

void setFilterPhyErrors(HalState* hal, bool on)
{
    const uint32_t filter = qn3300GetRxFilter(hal);
    qn2200SetRxFilter(hal, on ? filter | halrxfilter::PhyErrors : filter & ~halrxfilter::PhyErrors);
}

// Errors against the budget of the listen time heard so far.
void judge(HalState* hal, Qn2200AniRecord& r)
{
    const qn2200HalState* s = family(hal);
    const uint64_t heard = r.listenTime;
    if (r.listenTime > quietPeriods * s->aniPeriod) {
        if (r.ofdmErrors <= heard * r.ofdmTrigLow / perMille && r.cckErrors <= heard * r.cckTrigLow / perMille)
            lowerImmunity(hal, r);
        restart(hal);
    } else if (r.listenTime > s->aniPeriod) {
        if (r.ofdmErrors > heard * r.ofdmTrigHigh / perMille) {
            raiseForOfdm(hal, r);
            restart(hal);
        } else if (r.cckErrors > heard * r.cckTrigHigh / perMille) {
            raiseForCck(hal, r);
            restart(hal);
        }
    }
}

} // namespace

bool qn2200AniControl(HalState* hal, uint32_t command, uint32_t value)
{
    qn2200HalState* s = family(hal);
    Qn2200AniRecord* r = s->aniCurrent;
    Qn2200AniStats& st = s->aniStats;
    switch (command) {
    case qnani::Present:
        return true;
    case qnani::NoiseImmunity:
        if (value > noiseMax)
            return false;
        for (unsigned t = 0; t < qn2200AniLevelTables; ++t)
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
        if (value > cckThresholdMax)
            return false;
        if (r != nullptr)
            setCckThreshold(hal, *r, value);
        else
            writeField(hal, cckThresholdField, cckThresholdValues[value]);
        return true;
    case qnani::FirstStep:
        if (value > firstStepMax)
            return false;
        if (r != nullptr)
            setFirstStep(hal, *r, value);
        else
            writeField(hal, firstStepField, firstStepValues[value]);
        return true;
    case qnani::SpurImmunity:
        if (value > spurMax)
            return false;
        if (r != nullptr)
            setSpurLevel(hal, *r, value);
        else
            writeField(hal, spurField, spurValues[value]);
        return true;
    default:
        return false;
    }
}

void qn2200AniAttach(HalState* hal)
{
    qn2200HalState* s = family(hal);
    for (Qn2200AniRecord& r : s->aniRecords)
        initRecord(hal, r);
    s->aniCurrent = nullptr;
    s->aniHwCounting = qn2200Mac(hal) == hwCountingMac && qn2200MacRev(hal) == hwCountingRevision ? 1 : 0;
    if (s->aniHwCounting != 0) {
        zel_reg_write(hal, ofdmCounter, s->aniRecords[0].ofdmBase);
        zel_reg_write(hal, cckCounter, s->aniRecords[0].cckBase);
        qn2200MibCountersOn(hal);
    }
    s->aniPeriod = defaultPeriod;
    if (hal->params.block.enableAni != 0)
        s->aniFlags |= flagEnabled;
}

void qn2200AniDetach(HalState* hal)
{
    if (family(hal)->aniHwCounting == 0)
        return;
    zel_reg_write(hal, mibControl, mibFrozenCleared);
    qn2200UpdateMibCounters(hal, nullptr);
    zel_reg_write(hal, mibCounterA, 0);
    zel_reg_write(hal, mibCounterB, 0);
    zel_reg_write(hal, ofdmCounter, 0);
    zel_reg_write(hal, cckCounter, 0);
}

void qn2200MibCountersOn(HalState* hal)
{
    qn2200UpdateMibCounters(hal, nullptr);
    zel_reg_write(hal, mibCounterA, 0);
    zel_reg_write(hal, mibCounterB, 0);
    zel_reg_write(hal, mibControl, mibCounting);
    zel_reg_write(hal, ofdmMask, ofdmTiming);
    zel_reg_write(hal, cckMask, cckTiming);
}

void qn2200MibCountersOff(HalState* hal)
{
    zel_reg_write(hal, mibControl, mibFrozenCleared);
    qn2200UpdateMibCounters(hal, nullptr);
    zel_reg_write(hal, mibCounterA, 0);
    zel_reg_write(hal, mibCounterB, 0);
}

bool qn2200AniHwPhyCounting(HalState* hal) { return family(hal)->aniHwCounting != 0; }

void qn2200AniChannelReset(HalState* hal, uint32_t restore)
{
    qn2200HalState* s = family(hal);
    const HalChannel* channel = hal->channels.current;
    if (channel == nullptr)
        return;
    Qn2200AniRecord* r = recordFor(s, *channel);
    s->aniCurrent = r;

    const HalOpMode mode = opMode(hal);
    if ((s->aniFlags & flagEnabled) != 0 && mode != HalOpMode::Adhoc && mode != HalOpMode::Station) {
        // Outside station and ad hoc operation the receiver runs at its most sensitive.
        ++s->aniStats.resetsOtherMode;
        qn2200AniControl(hal, qnani::NoiseImmunity, 0);
        setSpurLevel(hal, *r, 0);
        setFirstStep(hal, *r, 0);
        setFilterPhyErrors(hal, true);
        restart(hal);
        return;
    }

    if (restore != 0) {
        qn2200AniControl(hal, qnani::NoiseImmunity, r->noiseImmunityLevel);
        setSpurLevel(hal, *r, r->spurImmunityLevel <= spurMax ? r->spurImmunityLevel : spurMax);
        setCckThreshold(hal, *r, r->cckWeakSignalThreshold <= cckThresholdMax ? r->cckWeakSignalThreshold : 1u);
        setFirstStep(hal, *r, r->firstStepLevel <= firstStepMax ? r->firstStepLevel : firstStepMax);
        qn2200AniControl(hal, qnani::OfdmWeakSignal, r->ofdmWeakSignalOff != 0 ? 0 : 1);
    } else {
        qn2200AniControl(hal, qnani::NoiseImmunity, noiseMax);
        setSpurLevel(hal, *r, spurMax);
        qn2200AniControl(hal, qnani::OfdmWeakSignal, 1);
        setCckThreshold(hal, *r, cckThresholdMax);
        setFirstStep(hal, *r, firstStepMax);
    }

    if (s->aniHwCounting != 0) {
        setFilterPhyErrors(hal, false);
        restart(hal);
        zel_reg_write(hal, ofdmMask, ofdmTiming);
        zel_reg_write(hal, cckMask, cckTiming);
    } else {
        restart(hal);
        setFilterPhyErrors(hal, true);
    }
}

void qn2200AniPoll(HalState* hal, HalNodeStats* stats, HalChannelSummary*)
{
    qn2200HalState* s = family(hal);
    Qn2200AniRecord* r = s->aniCurrent;
    if ((s->aniFlags & flagEnabled) == 0 || r == nullptr)
        return;
    if (stats != nullptr)
        r->rssiWord = static_cast<int32_t>(stats->words[0]);

    if (s->aniHwCounting != 0) {
        qn2200UpdateMibCounters(hal, nullptr);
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
            return;
        }
        takeCounts(hal, *r, ofdm, cck);
    }

    const int32_t listen = listenTime(hal, *r);
    if (listen < 0) {
        ++s->aniStats.listenTimeNegative;
        restart(hal);
        return;
    }
    r->listenTime += static_cast<uint32_t>(listen);
    judge(hal, *r);
}

void qn2200ProcMibEvent(HalState* hal, HalNodeStats* stats)
{
    qn2200HalState* s = family(hal);
    zel_reg_write(hal, mibCounterA, 0);
    zel_reg_write(hal, mibCounterB, 0);
    qn2200UpdateMibCounters(hal, nullptr);
    if (stats != nullptr)
        s->aniNodeStats = *stats;
    Qn2200AniRecord* r = s->aniCurrent;
    if (r == nullptr)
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

void qn2200AniPhyErrEvent(HalState* hal, const HalRxStatus* status)
{
    qn2200HalState* s = family(hal);
    Qn2200AniRecord* r = s->aniCurrent;
    if (r == nullptr || status == nullptr)
        return;
    if (status->phyError == phyErrOfdmTiming) {
        ++r->ofdmErrors;
        ++s->aniStats.ofdmErrorsTotal;
        if (r->ofdmErrors > r->ofdmTrigHigh) {
            raiseForOfdm(hal, *r);
            restart(hal);
        }
    } else if (status->phyError == phyErrCckTiming) {
        ++r->cckErrors;
        ++s->aniStats.cckErrorsTotal;
        if (r->cckErrors > r->cckTrigHigh) {
            raiseForCck(hal, *r);
            restart(hal);
        }
    }
}

} // namespace zel
