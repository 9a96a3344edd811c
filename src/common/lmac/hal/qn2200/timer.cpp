// Beacon and sleep timers of the older family, and the wait for the transmit queue
// to drain, which the qn3300 table shares.

#include "common/lmac/hal/qn2200/timer.h"

#include <iterator>
#include <algorithm>

#include "common/lmac/hal/beacon_state.h"
#include "common/lmac/hal/op_mode.h"
#include "common/lmac/hal/qn2200/mac.h"
#include "common/lmac/hal/qn2200/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr uint32_t drainedQueue = 2;  // the one queue the wait looks at
// With a 10 us delay after each busy check, 1000 checks bound the wait at about 10 ms plus the
// time of the reads.
constexpr unsigned drainChecks = 1000;
constexpr uint32_t drainCheckUs = 10;

constexpr uint32_t StaId1 = 0x8004;
constexpr uint32_t staIdCfp = 0x100000;
constexpr uint32_t staIdPowerSave = 0x40000;
constexpr uint32_t staIdBeaconBits = 0x300000;
constexpr uint32_t BeaconMiss = 0x8018;
constexpr uint32_t BeaconControl = 0x8020;
constexpr uint32_t CfpPeriod = 0x8024;
constexpr uint32_t NextTbtt = 0x8028;
constexpr uint32_t NextDma = 0x802c;
constexpr uint32_t NextSwba = 0x8030;
constexpr uint32_t NextAtim = 0x8034;
constexpr uint32_t CfpDuration = 0x8038;
constexpr uint32_t SleepDtim = 0x80d4;
constexpr uint32_t SleepTim = 0x80d8;
constexpr uint32_t SleepPeriods = 0x80dc;
constexpr uint32_t IntrStatusPeek = 0x0080;
constexpr uint32_t beaconMissStatus = 0x40000;
constexpr uint32_t TxConfig = 0x0030;
constexpr uint32_t txConfigAdhocBeacon = 0x800;

constexpr uint32_t dmaBeaconResponse = 2;     // TU
constexpr uint32_t swBeaconResponse = 10;     // TU
// The DMA and software beacon timers count eighths of a TU while the TBTT is in whole TU, so a
// value is multiplied by 8 before it goes to them.
constexpr uint32_t eighths = 8;
constexpr uint32_t beaconControlKept = 0x180ffff;
// Covers the interval in bits 0-15 and also the TIM offset in bits 16-22, so clearing it makes
// room for both.
constexpr uint32_t beaconIntervalMask = 0x7fffff;
constexpr unsigned timOffsetShift = 16;
constexpr uint32_t timOffsetMask = 0x7f;
constexpr uint32_t timElementHeader = 4;
constexpr uint32_t sleepDtimMode = 0x1430000;
constexpr uint32_t sleepTimMode = 0x1400000;
constexpr uint32_t wakeLead = 3;              // TU

} // namespace

// Polls until the queue has no pending frames and returns 1, or 0 when the checks run out. The
// argument is ignored.
uint32_t qn2200WaitQueueIdle(HalState* hal, uint32_t)
{
    for (unsigned check = 0; check < drainChecks; ++check) {
        if (halNumTxPending(hal, drainedQueue) == 0)
            return 1;
        halDelay(hal, drainCheckUs);
    }
    return 0;
}

// Programs the next beacon times for the operating mode. The period carries flag bits beside the
// interval. In ad hoc and access point mode nextTbtt must be at least 10, because the leads are
// subtracted from an unsigned value.
void qn2200BeaconInit(HalState* hal, uint32_t nextTbtt, uint32_t period)
{
    qn2200HalState* s = qn2200(hal);
    s->beaconInterval = period;
    const uint32_t n = nextTbtt;
    switch (hal->operatingMode) {
    case HalOpMode::Adhoc:
        zel_reg_write(hal, TxConfig, zel_reg_read(hal, TxConfig) | txConfigAdhocBeacon);
        zel_reg_write(hal, NextTbtt, n);
        // For a TBTT of 100 the DMA timer gets (100 - 2) * 8 = 784 and the software timer (100 -
        // 10) * 8 = 720, so software is alerted first and has 8 TU to prepare the beacon.
        zel_reg_write(hal, NextDma, (n - dmaBeaconResponse) * eighths);
        zel_reg_write(hal, NextSwba, (n - swBeaconResponse) * eighths);
        break;
    case HalOpMode::Station:
    case HalOpMode::Monitor:
        zel_reg_write(hal, NextTbtt, n);
        // These modes have no beacon of their own to prepare, so both timers are parked at large
        // values instead of being derived from the TBTT.
        zel_reg_write(hal, NextDma, 0xffff);
        zel_reg_write(hal, NextSwba, 0x7ffff);
        break;
    case HalOpMode::AccessPoint:
        zel_reg_write(hal, NextTbtt, 0);
        zel_reg_write(hal, NextDma, (n - dmaBeaconResponse) * eighths);
        zel_reg_write(hal, NextSwba, (n - swBeaconResponse) * eighths);
        break;
    default: break;
    }
    // A window of zero counts as 1, so the ATIM timer always falls after the TBTT: 101 for a TBTT
    // of 100.
    zel_reg_write(hal, NextAtim, n + (s->atimWindow != 0 ? s->atimWindow : 1));
    if ((period & halbeacon::ResetTsf) != 0) {
        HalChannelSummary local{};
        qn2200CheckDfsWait(hal, &local);
        // The blocked-until time is a TSF value and loses its meaning when the TSF restarts. It is
        // therefore cleared before the reset is written.
        if (hal->channels.current != nullptr)
            hal->channels.current->blockedUntilTsf = 0;
        zel_reg_write(hal, BeaconControl, halbeacon::ResetTsf);
    }
    zel_reg_write(hal, BeaconControl, period & beaconControlKept);
}

void qn2200SetStaBeaconTimers(HalState* hal, const HalBeaconState* b)
{
    const uint32_t staId = zel_reg_read(hal, StaId1);
    // With a contention-free period the software beacon timer is reused for its next start, in
    // eighths of a TU. Without one only the mode bit is cleared and the three timer registers keep
    // their contents.
    if (b->cfpMaxDuration != 0) {
        zel_reg_write(hal, StaId1, staId | staIdCfp);
        zel_reg_write(hal, CfpPeriod, b->cfpPeriod);
        zel_reg_write(hal, CfpDuration, b->cfpMaxDuration);
        zel_reg_write(hal, NextSwba, b->cfpNext * eighths);
    } else {
        zel_reg_write(hal, StaId1, staId & ~staIdCfp);
    }
    zel_reg_write(hal, NextTbtt, b->nextTbtt);
    // An offset of 0 means no TIM and must stay 0. An offset of 36 becomes 40 and lands in the
    // register as 0x280000.
    const uint32_t tim = b->timOffset != 0 ? b->timOffset + timElementHeader : 0;
    // The interval is merged without a mask, so it must fit 16 bits or it would run into the TIM
    // offset.
    zel_reg_write(hal, BeaconControl,
                  (zel_reg_read(hal, BeaconControl) & ~beaconIntervalMask) |
                      ((tim & timOffsetMask) << timOffsetShift) | b->interval);
    zel_reg_write(hal, BeaconMiss,
                  (zel_reg_read(hal, BeaconMiss) & ~0xff00u) | (uint32_t{b->beaconMissThreshold} & 0xff) << 8);
    zel_reg_write(hal, IntrStatusPeek, beaconMissStatus);
    // Neither period may be shorter than the sleep duration. With interval 100, DTIM period 300
    // and sleep 250 the periods are 250 and 300 and the wake follows the TBTT; with sleep 300 both
    // are 300 and it follows the DTIM.
    const uint32_t beaconPeriod = std::max(b->interval, b->sleepDuration);
    const uint32_t dtimPeriod = std::max(b->dtimPeriod, b->sleepDuration);
    const uint32_t wake = beaconPeriod == dtimPeriod ? b->nextDtim : b->nextTbtt;
    // The mode bits are multiplied along with the time, so they end up three bits higher. A DTIM
    // at 1000 gives 997 * 8 plus 0xa180000, which is 0xa181f28.
    zel_reg_write(hal, SleepDtim, (((b->nextDtim - wakeLead) & 0xffff) | sleepDtimMode) * eighths);
    zel_reg_write(hal, SleepTim, (((wake - wakeLead) & 0xffff) | sleepTimMode) * eighths);
    zel_reg_write(hal, SleepPeriods, dtimPeriod << 16 | (beaconPeriod & 0xffff));
}

void qn2200ResetStaBeaconTimers(HalState* hal)
{
    zel_reg_write(hal, NextTbtt, 0);
    // The cleared mask includes the contention-free bit that the station setup may have set.
    zel_reg_write(hal, StaId1, (zel_reg_read(hal, StaId1) | staIdPowerSave) & ~staIdBeaconBits);
    zel_reg_write(hal, BeaconControl, 0xffff);
}

} // namespace zel
