// Adaptive noise immunity of the older family, over the steps both families share.
// What is its own: most of these chips count PHY errors in software from the
// receive path, a channel's defaults come from the attach parameters, the spur
// immunity has the parameters' ceiling, and every register write is direct.

#include "common/lmac/hal/qn2200/ani.h"

#include "common/lmac/hal/ani_core.h"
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

using namespace aniReg;

// PHY error codes of the receive status that the software counting takes.
constexpr uint8_t phyErrOfdmTiming = 17;
constexpr uint8_t phyErrCckTiming = 25;

// Only this chip counts PHY errors in hardware.
constexpr uint32_t hwCountingMac = qn2mac::V5;
constexpr uint16_t hwCountingRevision = 9;

constexpr int32_t rssiScale = 128;
// Half of rssiScale, the remainder at which beaconRssi rounds to the next whole step.
constexpr int32_t rssiHalf = 64;

// Every write is direct; a cleared cycle counter reads as a negative listen time.
constexpr AniFamily thisFamily{aniWeakSignalQn2200, false, -1};

qn2200HalState* family(HalState* hal) { return qn2200(hal); }
HalOpMode opMode(const HalState* hal) { return hal->operatingMode; }

// Every record gets the same attach parameters, so the records differ only after channels have
// been run and their levels adjusted. The record is zeroed first, which also clears the error
// counts, the listen time and the stored signal word.
void initRecord(HalState* hal, Qn2200AniRecord& r)
{
    const HalParams& p = hal->params.block;
    r = {};
    r.ofdmTrigHigh = p.ofdmTrigHigh;
    r.ofdmTrigLow = p.ofdmTrigLow;
    r.cckTrigHigh = p.cckTrigHigh;
    r.cckTrigLow = p.cckTrigLow;
    r.noiseImmunityLevel = p.noiseImmunityLevel;
    // Level and ceiling start equal, so the spur step in raiseForOfdm has no room until the level
    // has been lowered.
    r.maxSpurLevel = p.spurImmunityLevel;
    r.spurImmunityLevel = p.spurImmunityLevel;
    r.firstStepLevel = p.firStepLevel;
    // The parameter block holds the thresholds as unsigned bytes, but they are compared as signed
    // values: a byte of 246 becomes -10.
    r.rssiThresholdHigh = static_cast<int8_t>(p.rssiThresholdHigh);
    r.rssiThresholdLow = static_cast<int8_t>(p.rssiThresholdLow);
    // The parameter says whether detection is on, the record whether it is off, so the sense is
    // inverted here. The OfdmWeakSignal command uses the parameter's sense again, 1 for on.
    r.ofdmWeakSignalOff = p.ofdmWeakSignalDetect == 0 ? 1 : 0;
    r.cckWeakSignalThreshold = static_cast<uint8_t>(p.cckWeakSignalThreshold);
    // The counter bases are derived from the triggers, so the triggers must already be in the
    // record.
    r.ofdmBase = aniCounterBase(r.ofdmTrigHigh);
    r.cckBase = aniCounterBase(r.cckTrigHigh);
}

// The spur, first-step and CCK levels the legacy procedures write without the command.
void setSpurLevel(HalState* hal, Qn2200AniRecord& r, uint32_t level)
{
    aniSetSpurLevel(hal, thisFamily, &r, family(hal)->aniStats, level);
}
void setFirstStep(HalState* hal, Qn2200AniRecord& r, uint32_t level)
{
    aniSetFirstStep(hal, thisFamily, &r, family(hal)->aniStats, level);
}
void setCckThreshold(HalState* hal, Qn2200AniRecord& r, uint32_t value)
{
    aniSetCckThreshold(hal, thisFamily, &r, family(hal)->aniStats, value);
}

// Starts a new measuring window for the current record. Without a selected channel there is
// nothing to restart, so callers need not check. Both error counts are cleared together, so
// anything judged from them must be finished before this runs.
void restart(HalState* hal)
{
    qn2200HalState* s = family(hal);
    Qn2200AniRecord* r = s->aniCurrent;
    if (r == nullptr)
        return;
    r->listenTime = 0;
    // With hardware counting, clearing the software counts is not enough: the counters have to be
    // reloaded with their bases too, or old errors would carry over into the new window.
    if (s->aniHwCounting != 0) {
        r->ofdmBase = aniCounterBase(r->ofdmTrigHigh);
        r->cckBase = aniCounterBase(r->cckTrigHigh);
        zel_reg_write(hal, OfdmCounter, r->ofdmBase);
        zel_reg_write(hal, CckCounter, r->cckBase);
        zel_reg_write(hal, OfdmMask, aniOfdmTiming);
        zel_reg_write(hal, CckMask, aniCckTiming);
        qn2200UpdateMibCounters(hal, nullptr);
    }
    r->ofdmErrors = 0;
    r->cckErrors = 0;
}

// Converts the stored signal word to whole steps, rounding halves away from zero. Division
// truncates toward zero, so the remainder has the word's sign: 200 gives 1 remainder 72 and
// becomes 2, while -200 gives -1 remainder -72 and becomes -2.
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

void raiseFirstStep(HalState* hal, Qn2200AniRecord& r)
{
    if (r.firstStepLevel < aniFirstStepMax)
        setFirstStep(hal, r, r.firstStepLevel + 1u);
}

// Takes the first rung that still has room and returns: noise immunity, then spur immunity, then
// steps chosen by signal strength. A call that raises one of the first two levels changes nothing
// else, so the effect is measured over a new window before the next rung.
void raiseForOfdm(HalState* hal, Qn2200AniRecord& r)
{
    if (r.noiseImmunityLevel < aniNoiseMax) {
        qn2200AniControl(hal, qnani::NoiseImmunity, r.noiseImmunityLevel + 1u);
        return;
    }
    if (r.spurImmunityLevel < r.maxSpurLevel) {
        if (r.spurImmunityLevel + 1u <= aniSpurMax)
            setSpurLevel(hal, r, r.spurImmunityLevel + 1u);
        return;
    }
    // The remaining steps depend on the stored signal value, which is not consulted for an access
    // point.
    if (opMode(hal) == HalOpMode::AccessPoint)
        return;
    const int32_t rssi = beaconRssi(r);
    if (rssi > r.rssiThresholdHigh) {
        if (r.ofdmWeakSignalOff == 0) {
            qn2200AniControl(hal, qnani::OfdmWeakSignal, 0);
            // Giving up weak signal detection resets the spur level, so with a ceiling above 0
            // later calls climb the spur rung again before they reach the signal-dependent steps.
            setSpurLevel(hal, r, 0);
            return;
        }
        raiseFirstStep(hal, r);
    } else if (rssi > r.rssiThresholdLow) {
        // In the middle band weak frames still matter, so detection is switched back on and only
        // the first step level is raised.
        if (r.ofdmWeakSignalOff != 0)
            qn2200AniControl(hal, qnani::OfdmWeakSignal, 1);
        raiseFirstStep(hal, r);
    } else if (aniIs11bOr11g(r)) {
        // At or below the low threshold, 11b and 11g channels drop detection and return the first
        // step level to 0. Other channels are left as they are.
        if (r.ofdmWeakSignalOff == 0)
            qn2200AniControl(hal, qnani::OfdmWeakSignal, 0);
        if (r.firstStepLevel > 0)
            setFirstStep(hal, r, 0);
    }
}

// Like raiseForOfdm but without the spur rung, and it never touches OFDM weak signal detection. A
// signal exactly at the low threshold counts as weak.
void raiseForCck(HalState* hal, Qn2200AniRecord& r)
{
    if (r.noiseImmunityLevel < aniNoiseMax) {
        qn2200AniControl(hal, qnani::NoiseImmunity, r.noiseImmunityLevel + 1u);
        return;
    }
    if (opMode(hal) == HalOpMode::AccessPoint)
        return;
    if (beaconRssi(r) > r.rssiThresholdLow)
        raiseFirstStep(hal, r);
    else if (aniIs11bOr11g(r) && r.firstStepLevel > 0)
        setFirstStep(hal, r, 0);
}

// Undoes one step per call, and noise immunity comes down last. A strong signal skips the first
// two steps: with thresholds of, say, 7 and 40, a value of 41 goes straight to the spur level,
// while 20 first gets weak signal detection back.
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

// Changes only the PHY error bit and keeps the rest of the receive filter as it was read.
void setFilterPhyErrors(HalState* hal, bool on)
{
    const uint32_t filter = qn3300GetRxFilter(hal);
    qn2200SetRxFilter(hal, on ? filter | halrxfilter::PhyErrors : filter & ~halrxfilter::PhyErrors);
}

// The first three functions share one signature, so entries in the wrong order would still
// compile.
constexpr AniSteps steps{raiseForOfdm, raiseForCck, lowerImmunity, restart};

} // namespace

// Works on the current record, not on one passed in. The helpers above that take a record
// therefore have to be given the current one, or the two kinds of step would change different
// records.
bool qn2200AniControl(HalState* hal, uint32_t command, uint32_t value)
{
    qn2200HalState* s = family(hal);
    return aniApplyCommand(hal, thisFamily, s->aniLevels, s->aniCurrent, s->aniStats, command, value);
}

void qn2200AniAttach(HalState* hal)
{
    qn2200HalState* s = family(hal);
    for (Qn2200AniRecord& r : s->aniRecords)
        initRecord(hal, r);
    // No record is current until qn2200AniChannelReset selects one. Until then the poll, both
    // event handlers and restart return without judging anything.
    s->aniCurrent = nullptr;
    s->aniHwCounting = qn2200Mac(hal) == hwCountingMac && qn2200MacRev(hal) == hwCountingRevision ? 1 : 0;
    if (s->aniHwCounting != 0) {
        // Any record would do here, since all were just filled from the same parameters and have
        // equal bases.
        zel_reg_write(hal, OfdmCounter, s->aniRecords[0].ofdmBase);
        zel_reg_write(hal, CckCounter, s->aniRecords[0].cckBase);
        qn2200MibCountersOn(hal);
    }
    s->aniPeriod = aniDefaultPeriod;
    if (hal->params.block.enableAni != 0)
        s->aniFlags |= aniFlagEnabled;
}

// Under software counting attach started no counters, so there is nothing to stop. Otherwise this
// is the sequence of qn2200MibCountersOff followed by zeroing the two PHY error counters.
void qn2200AniDetach(HalState* hal)
{
    if (family(hal)->aniHwCounting == 0)
        return;
    zel_reg_write(hal, MibControl, aniMibFrozenCleared);
    qn2200UpdateMibCounters(hal, nullptr);
    zel_reg_write(hal, MibCounterA, 0);
    zel_reg_write(hal, MibCounterB, 0);
    zel_reg_write(hal, OfdmCounter, 0);
    zel_reg_write(hal, CckCounter, 0);
}

void qn2200MibCountersOn(HalState* hal)
{
    qn2200UpdateMibCounters(hal, nullptr);
    zel_reg_write(hal, MibCounterA, 0);
    zel_reg_write(hal, MibCounterB, 0);
    zel_reg_write(hal, MibControl, aniMibCounting);
    zel_reg_write(hal, OfdmMask, aniOfdmTiming);
    zel_reg_write(hal, CckMask, aniCckTiming);
}

void qn2200MibCountersOff(HalState* hal)
{
    zel_reg_write(hal, MibControl, aniMibFrozenCleared);
    qn2200UpdateMibCounters(hal, nullptr);
    zel_reg_write(hal, MibCounterA, 0);
    zel_reg_write(hal, MibCounterB, 0);
}

bool qn2200AniHwPhyCounting(HalState* hal) { return family(hal)->aniHwCounting != 0; }

// Selects the channel's record and programs its levels: the record's own when restore is nonzero,
// otherwise the maximum levels with weak signal detection on. Without a current channel the
// previous selection stays in place.
void qn2200AniChannelReset(HalState* hal, uint32_t restore)
{
    qn2200HalState* s = family(hal);
    const HalChannel* channel = hal->channels.current;
    if (channel == nullptr)
        return;
    Qn2200AniRecord* r = aniRecordFor(s->aniRecords, *channel);
    // Must come before the commands and restart below, because both work through aniCurrent.
    s->aniCurrent = r;

    const HalOpMode mode = opMode(hal);
    if ((s->aniFlags & aniFlagEnabled) != 0 && mode != HalOpMode::Adhoc && mode != HalOpMode::Station) {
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
        // Levels come from parameter bytes that were not range-checked at attach, so each is
        // limited here before it is written; a threshold beyond its maximum becomes 1.
        setSpurLevel(hal, *r, r->spurImmunityLevel <= aniSpurMax ? r->spurImmunityLevel : aniSpurMax);
        setCckThreshold(hal, *r, r->cckWeakSignalThreshold <= aniCckThresholdMax ? r->cckWeakSignalThreshold : 1u);
        setFirstStep(hal, *r, r->firstStepLevel <= aniFirstStepMax ? r->firstStepLevel : aniFirstStepMax);
        qn2200AniControl(hal, qnani::OfdmWeakSignal, r->ofdmWeakSignalOff != 0 ? 0 : 1);
    } else {
        qn2200AniControl(hal, qnani::NoiseImmunity, aniNoiseMax);
        setSpurLevel(hal, *r, aniSpurMax);
        qn2200AniControl(hal, qnani::OfdmWeakSignal, 1);
        setCckThreshold(hal, *r, aniCckThresholdMax);
        setFirstStep(hal, *r, aniFirstStepMax);
    }

    if (s->aniHwCounting != 0) {
        // The hardware counters do the counting, so PHY error frames need not pass the receive
        // filter.
        setFilterPhyErrors(hal, false);
        restart(hal);
        zel_reg_write(hal, OfdmMask, aniOfdmTiming);
        zel_reg_write(hal, CckMask, aniCckTiming);
    } else {
        // The counts are cleared before the filter lets PHY errors through, as those errors are
        // what qn2200AniPhyErrEvent counts.
        restart(hal);
        setFilterPhyErrors(hal, true);
    }
}

// Periodic half of the control loop: stores the signal value, collects hardware counts if there
// are any, adds the listen time and lets aniJudge choose a step. Under software counting the error
// counts are already in the record. Null stats keep the last signal value.
void qn2200AniPoll(HalState* hal, HalNodeStats* stats, HalChannelSummary*)
{
    qn2200HalState* s = family(hal);
    Qn2200AniRecord* r = s->aniCurrent;
    if ((s->aniFlags & aniFlagEnabled) == 0 || r == nullptr)
        return;
    if (stats != nullptr)
        r->rssiWord = static_cast<int32_t>(stats->words[0]);

    if (s->aniHwCounting != 0) {
        qn2200UpdateMibCounters(hal, nullptr);
        uint32_t ofdm = 0;
        uint32_t cck = 0;
        if (aniCountersCleared(hal, *r, ofdm, cck)) {
            // Judged next time, on counters that count from their bases again.
            return;
        }
        aniTakeCounts(*r, s->aniStats, ofdm, cck);
    }

    const int32_t listen = aniListenTime(hal, thisFamily, *r, s->aniStats);
    // Has to be caught before the cast below, where -1 would add 4294967295 to the listen time.
    if (listen < 0) {
        ++s->aniStats.listenTimeNegative;
        restart(hal);
        return;
    }
    r->listenTime += static_cast<uint32_t>(listen);
    aniJudge(hal, steps, *r, s->aniPeriod);
}

// Handles a counter event between polls. The raises it triggers use the signal word stored by the
// last poll, since the statistics passed in go only to aniNodeStats.
void qn2200ProcMibEvent(HalState* hal, HalNodeStats* stats)
{
    qn2200HalState* s = family(hal);
    zel_reg_write(hal, MibCounterA, 0);
    zel_reg_write(hal, MibCounterB, 0);
    qn2200UpdateMibCounters(hal, nullptr);
    if (stats != nullptr)
        s->aniNodeStats = *stats;
    Qn2200AniRecord* r = s->aniCurrent;
    if (r == nullptr)
        return;
    const uint32_t ofdm = zel_reg_read(hal, OfdmCounter);
    const uint32_t cck = zel_reg_read(hal, CckCounter);
    // Goes on only if at least one counter has every bit of the overflow mask set; other events
    // leave the window running.
    if ((ofdm & aniCounterOverflow) != aniCounterOverflow && (cck & aniCounterOverflow) != aniCounterOverflow)
        return;
    aniTakeCounts(*r, s->aniStats, ofdm, cck);
    if (r->ofdmErrors > r->ofdmTrigHigh)
        raiseForOfdm(hal, *r);
    // Both kinds are judged on the same counts, so one event can raise immunity twice. The restart
    // waits until after both, because it clears both counts.
    if (r->cckErrors > r->cckTrigHigh)
        raiseForCck(hal, *r);
    restart(hal);
}

// Software counterpart of the hardware counters, called with a receive status. Only the two timing
// error codes count. The comparison is strict, so with a trigger of 500 the 501st error raises
// immunity.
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
            // This also drops the CCK count and the listen time, so both error kinds begin the
            // next window together.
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
