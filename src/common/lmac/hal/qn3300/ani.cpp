// Adaptive noise immunity of the qn3300 family: the chip's OFDM and CCK PHY error
// counters are loaded so that they overflow after a channel's error budget, and the
// receiver's five immunity settings go up while errors exceed the budget and come
// back down while the channel stays quiet. Each channel visited keeps its own record.
// The steps both families share are the noise-immunity core's; this file holds the
// family's policy and its buffered counter writes.

#include "common/lmac/hal/qn3300/ani.h"

#include "common/lmac/hal/ani_core.h"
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

using namespace aniReg;
constexpr uint32_t combinedMask = 0x816c;
constexpr uint32_t bothTimings = aniOfdmTiming | aniCckTiming;
constexpr uint32_t mibEventControl = 0x8258;
constexpr uint32_t mibEventBit = 0x2;

// Record defaults.
constexpr uint32_t ofdmTrigHighDefault = 500;
constexpr uint32_t ofdmTrigLowDefault = 200;
constexpr uint32_t cckTrigHighDefault = 200;
constexpr uint32_t cckTrigLowDefault = 100;
constexpr int32_t rssiLowDefault = 7;
constexpr int32_t rssiHighDefault = 40;

// Every write may be buffered; a cleared cycle counter reads as no listen time.
constexpr AniFamily thisFamily{aniWeakSignalQn3300, true, 0};

HalOpMode opMode(const HalState* hal) { return hal->operatingMode; }

// The beacon RSSI average is scaled by 128.
constexpr unsigned rssiScaleShift = 7;
constexpr uint32_t rssiRoundAt = 64;
constexpr uint32_t rssiRoundAdd = 127;
constexpr uint32_t rssiFractionMask = 0x7f;

qn3300HalState* family(HalState* hal) { return qn3300(hal); }

bool gateOpen(HalState* hal)
{
    const qn3300HalState* s = family(hal);
    if ((s->aniFlags & aniFlagEnabled) == 0)
        return false;
    const HalChannel* channel = hal->channels.current;
    return !(hal->familyIdent.macVersion == qnmac::V40 && channel != nullptr &&
             (channel->channelFlags & halchan::Band5GHz) != 0);
}

void initRecord(Qn3300AniRecord& r)
{
    r = {};
    r.spurImmunityLevel = aniSpurMax;
    r.ofdmTrigHigh = ofdmTrigHighDefault;
    r.ofdmTrigLow = ofdmTrigLowDefault;
    r.cckTrigHigh = cckTrigHighDefault;
    r.cckTrigLow = cckTrigLowDefault;
    r.rssiThresholdLow = rssiLowDefault;
    r.rssiThresholdHigh = rssiHighDefault;
    r.ofdmBase = aniCounterBase(r.ofdmTrigHigh);
    r.cckBase = aniCounterBase(r.cckTrigHigh);
}

void writeMasksBuffered(HalState* hal)
{
    zel_reg_write_buffered(hal, OfdmMask, aniOfdmTiming);
    zel_reg_write_buffered(hal, CckMask, aniCckTiming);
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
        r->ofdmBase = aniCounterBase(r->ofdmTrigHigh);
        r->cckBase = aniCounterBase(r->cckTrigHigh);
        zel_reg_write_buffered(hal, OfdmCounter, r->ofdmBase);
        zel_reg_write_buffered(hal, CckCounter, r->cckBase);
        writeMasksBuffered(hal);
        zel_reg_write_flush(hal);
        qn3300UpdateMibCounters(hal, nullptr);
    }
    r->ofdmErrors = 0;
    r->cckErrors = 0;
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

void raiseFirstStep(HalState* hal, const Qn3300AniRecord& r)
{
    if (r.firstStepLevel < aniFirstStepMax)
        qn3300AniControl(hal, qnani::FirstStep, r.firstStepLevel + 1u);
}

void raiseForOfdm(HalState* hal, Qn3300AniRecord& r)
{
    if (r.noiseImmunityLevel < aniNoiseMax && qn3300AniControl(hal, qnani::NoiseImmunity, r.noiseImmunityLevel + 1u))
        return;
    if (r.spurImmunityLevel < aniSpurMax && qn3300AniControl(hal, qnani::SpurImmunity, r.spurImmunityLevel + 1u))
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
    } else if (aniIs11bOr11g(r)) {
        if (r.ofdmWeakSignalOff == 0)
            qn3300AniControl(hal, qnani::OfdmWeakSignal, 0);
        if (r.firstStepLevel > 0)
            qn3300AniControl(hal, qnani::FirstStep, 0);
    }
}

void raiseForCck(HalState* hal, Qn3300AniRecord& r)
{
    if (r.noiseImmunityLevel < aniNoiseMax && qn3300AniControl(hal, qnani::NoiseImmunity, r.noiseImmunityLevel + 1u))
        return;
    if (opMode(hal) == HalOpMode::AccessPoint) {
        raiseFirstStep(hal, r);
        return;
    }
    if (beaconRssi(hal) > r.rssiThresholdLow)
        raiseFirstStep(hal, r);
    else if (aniIs11bOr11g(r) && r.firstStepLevel > 0)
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

void setFilterPhyErrors(HalState* hal, bool on)
{
    const uint32_t filter = qn3300GetRxFilter(hal);
    qn3300SetRxFilter(hal, on ? filter | halrxfilter::PhyErrors : filter & ~halrxfilter::PhyErrors);
}

constexpr AniSteps steps{raiseForOfdm, raiseForCck, lowerImmunity, restart};

} // namespace

bool qn3300AniControl(HalState* hal, uint32_t command, uint32_t value)
{
    qn3300HalState* s = family(hal);
    return aniApplyCommand(hal, thisFamily, s->aniLevels, s->aniCurrent, s->aniStats, command & s->aniCommandMask,
                           value);
}

void qn3300AniAttach(HalState* hal)
{
    qn3300HalState* s = family(hal);
    for (Qn3300AniRecord& r : s->aniRecords)
        initRecord(r);
    s->aniCurrent = nullptr;
    s->aniHwCounting = 1;
    zel_reg_write_buffered(hal, OfdmCounter, s->aniRecords[0].ofdmBase);
    zel_reg_write_buffered(hal, CckCounter, s->aniRecords[0].cckBase);
    zel_reg_write_flush(hal);
    qn3300AniRestartCounters(hal);
    s->aniPeriod = aniDefaultPeriod;
    if (hal->params.block.enableAni != 0)
        s->aniFlags |= aniFlagEnabled;
}

void qn3300AniDetach(HalState* hal)
{
    if (family(hal)->aniHwCounting == 0)
        return;
    zel_reg_write_flush(hal);
    zel_reg_write(hal, MibControl, aniMibFrozenCleared);
    qn3300UpdateMibCounters(hal, nullptr);
    zel_reg_write(hal, MibCounterA, 0);
    zel_reg_write(hal, MibCounterB, 0);
    zel_reg_write(hal, OfdmCounter, 0);
    zel_reg_write(hal, CckCounter, 0);
}

void qn3300AniRestartCounters(HalState* hal)
{
    qn3300UpdateMibCounters(hal, nullptr);
    zel_reg_write_buffered(hal, MibCounterA, 0);
    zel_reg_write_buffered(hal, MibCounterB, 0);
    zel_reg_write_buffered(hal, MibControl, aniMibCounting);
    writeMasksBuffered(hal);
    zel_reg_write_flush(hal);
}

void qn3300ResetMibCounters(HalState* hal)
{
    zel_reg_write_flush(hal);
    zel_reg_write(hal, MibControl, aniMibFrozenCleared);
    qn3300UpdateMibCounters(hal, nullptr);
    zel_reg_write(hal, MibCounterA, 0);
    zel_reg_write(hal, MibCounterB, 0);
}

void qn3300AniChannelReset(HalState* hal)
{
    qn3300HalState* s = family(hal);
    const HalChannel* channel = hal->channels.current;
    if (channel == nullptr || !gateOpen(hal))
        return;
    Qn3300AniRecord* r = aniRecordFor(s->aniRecords, *channel);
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
    const int32_t listen = aniListenTime(hal, thisFamily, *r, s->aniStats);
    if (listen < 0) {
        ++s->aniStats.listenTimeNegative;
        restart(hal);
        return;
    }
    r->listenTime += static_cast<uint32_t>(listen);

    if (s->aniHwCounting != 0) {
        qn3300UpdateMibCounters(hal, nullptr);
        uint32_t ofdm = 0;
        uint32_t cck = 0;
        if (aniCountersCleared(hal, *r, ofdm, cck)) {
            // Judged next time, on counters that count from their bases again.
            zel_reg_write_buffered(hal, combinedMask, bothTimings);
            return;
        }
        aniTakeCounts(*r, s->aniStats, ofdm, cck);
    }

    aniJudge(hal, steps, *r, s->aniPeriod);
}

void qn3300ProcMibEvent(HalState* hal, HalNodeStats* stats)
{
    qn3300HalState* s = family(hal);
    zel_reg_write_flush(hal);
    zel_reg_write(hal, MibCounterA, 0);
    zel_reg_write(hal, MibCounterB, 0);
    const uint32_t event = zel_reg_read(hal, mibEventControl);
    if ((event & mibEventBit) == 0)
        zel_reg_write(hal, mibEventControl, event | mibEventBit);
    qn3300UpdateMibCounters(hal, nullptr);
    copyStats(hal, stats);

    Qn3300AniRecord* r = s->aniCurrent;
    if (r == nullptr || !gateOpen(hal))
        return;
    const uint32_t ofdm = zel_reg_read(hal, OfdmCounter);
    const uint32_t cck = zel_reg_read(hal, CckCounter);
    if ((ofdm & aniCounterOverflow) != aniCounterOverflow && (cck & aniCounterOverflow) != aniCounterOverflow)
        return;
    aniTakeCounts(*r, s->aniStats, ofdm, cck);
    if (r->ofdmErrors > r->ofdmTrigHigh)
        raiseForOfdm(hal, *r);
    if (r->cckErrors > r->cckTrigHigh)
        raiseForCck(hal, *r);
    restart(hal);
}

} // namespace zel
