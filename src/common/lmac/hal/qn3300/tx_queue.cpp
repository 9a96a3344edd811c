// The qn3300 transmit queues: allocation and properties (kept in the state until a
// reset programs them), the per-queue register programming, queue DMA start and
// stop with the forced quiet period that frees a queue that will not stop, the FIFO
// trigger level and the global transmit time-out. Most writes are batched; a batch
// is flushed before anything that reads back or waits.

#include "common/lmac/hal/qn3300/tx_queue.h"

#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/reg_access.h"
#include "common/lmac/hal/tx_queue_table.h"

namespace zel {

namespace {

using namespace txq;

constexpr uint32_t highestType = static_cast<uint32_t>(HalTxQueueType::Special2);
constexpr uint32_t backoffBase = 0x1102;

// The quiet period: duration (TU) in the high half of 0x8100, the period, the next
// quiet time in TU, and the timer-mode register whose bit 6 arms it.
constexpr uint32_t quietDuration10Tu = 0xa0000;
constexpr uint32_t QuietPeriod = 0x8238;
constexpr uint32_t quietPeriodTu = 100;
constexpr uint32_t QuietNext = 0x8218;
constexpr uint32_t TimerMode = 0x8240;
constexpr uint32_t timerModeQuiet = 0x40;

constexpr uint32_t GlobalTxTimeout = 0x0064;
constexpr uint32_t globalTimeoutShift = 16;
constexpr uint32_t globalTimeoutLow = 0xffff;
constexpr uint32_t globalTimeoutLimit = 0x10000;
constexpr unsigned globalTimeoutOverride = 3;   // its place among the timeout overrides
constexpr uint32_t notSet = 0xffffffff;

qn3300HalState* family(HalState* hal) { return qn3300(hal); }

// Holds the queue quiet for 10 TU from now so that its frame can leave; true when
// the TSF did not cross a TU boundary while it was armed.
bool armQuietPeriod(HalState* hal)
{
    const uint32_t tu = zel_reg_read(hal, Tsf32) >> TsfToTuShift;
    zel_reg_write_buffered(hal, QuietDuration, quietDuration10Tu);
    zel_reg_write_buffered(hal, QuietPeriod, quietPeriodTu);
    zel_reg_write_buffered(hal, QuietNext, tu);
    zel_reg_write_flush(hal);
    rmw(hal, TimerMode, 0, timerModeQuiet);
    return zel_reg_read(hal, Tsf32) >> TsfToTuShift == tu;
}

} // namespace

int32_t qn3300SetupTxQueue(HalState* hal, uint32_t type, const HalTxQueueInfo* info)
{
    return setup(hal, family(hal), type, info, highestType);
}

uint32_t qn3300SetTxQueueProps(HalState* hal, uint32_t queue, const HalTxQueueInfo* info)
{
    return setProps(hal, family(hal), queue, info);
}

uint32_t qn3300GetTxQueueProps(HalState* hal, uint32_t queue, HalTxQueueInfo* out)
{
    return getProps(hal, family(hal), queue, out);
}

uint32_t qn3300ReleaseTxQueue(HalState* hal, uint32_t queue) { return release(hal, family(hal), queue, true); }

uint32_t qn3300ResetTxQueue(HalState* hal, uint32_t q)
{
    qn3300HalState* s = family(hal);
    const HalTxQueueState* queue = queueOf(s, q);
    if (queue == nullptr)
        return 0;
    if (queue->type == HalTxQueueType::Inactive)
        return 1;
    const HalTxQueueInfo& p = queue->props;
    const uint32_t cbrPeriod = p.extra[halTxqWord::CbrPeriod];
    const uint32_t cbrOverflow = p.extra[halTxqWord::CbrOverflowLimit];
    const uint32_t burstTime = p.extra[halTxqWord::BurstTime];
    const uint32_t readyTime = p.extra[halTxqWord::ReadyTime];

    zel_reg_write_buffered(hal, perQueue(Contention, q), contentionWord(p.aifs, resetCwMin(hal, p.cwMin), p.cwMax));
    zel_reg_write_buffered(hal, perQueue(RetryLimits, q), (p.shortRetry & RetryMask) | RetryFixedFields);

    uint32_t control = QueueControlBase;
    uint32_t backoff = backoffBase;
    if (cbrPeriod != 0) {
        zel_reg_write_buffered(hal, perQueue(CbrSetup, q),
                               (cbrPeriod & CbrPeriodMask) | cbrOverflow << CbrOverflowShift);
        control |= QcCbr | (cbrOverflow != 0 ? QcCbrOverflow : 0);
    }
    if (readyTime != 0 && queue->type != HalTxQueueType::Cab)
        zel_reg_write_buffered(hal, perQueue(ReadyTimeReg, q), (readyTime & ReadyTimeMask) | ReadyTimeEnable);
    zel_reg_write_buffered(hal, perQueue(ChannelTime, q),
                           (burstTime & BurstTimeMask) | (burstTime != 0 ? BurstTimeEnable : 0));
    if (burstTime != 0 && (p.flags & halTxqFlag::ReadyTimeExpiry) != 0)
        control |= QcReadyTimeExpiry;
    if ((p.flags & halTxqFlag::NoBackoff) != 0)
        backoff |= BoNoBackoff;
    if ((p.flags & halTxqFlag::FragmentBurstBackoff) != 0)
        backoff |= BoFragmentBurst;

    switch (queue->type) {
    case HalTxQueueType::Beacon:
        control |= QcBeaconGating;
        backoff |= BoBeacon;
        break;
    case HalTxQueueType::Cab:
        control |= QcCabGating;
        zel_reg_write_buffered(hal, perQueue(ReadyTimeReg, q), cabReadyTime(readyTime));
        backoff |= BoGlobalLockout;
        break;
    case HalTxQueueType::Special: backoff |= BoNoBackoff; break;
    case HalTxQueueType::Special2: control |= QcSpecial2Gating; break;
    case HalTxQueueType::Inactive:
    case HalTxQueueType::Data: break;
    }
    if (queue->uapsd)
        backoff |= BoLockout;
    zel_reg_write_buffered(hal, perQueue(QueueControl, q), control);
    zel_reg_write_buffered(hal, perQueue(BackoffControl, q), backoff);
    zel_reg_write_flush(hal);

    setMaskBits(s, q, p.flags);
    halQueueIntrMasksWrite(hal, s, true);
    return 1;
}

uint32_t qn3300GetTxDP(HalState* hal, uint32_t queue)
{
    return hardwareQueue(queue) ? zel_reg_read(hal, perQueue(TxDescPointer, queue)) : 0;
}

uint32_t qn3300StartTxDma(HalState* hal, uint32_t queue)
{
    if (!hardwareQueue(queue))
        return 0;
    zel_reg_write(hal, TxEnable, 1u << queue);
    return 1;
}

uint32_t qn3300StopTxDma(HalState* hal, uint32_t q)
{
    if (!hardwareQueue(q))
        return 0;
    zel_reg_write(hal, TxDisable, 1u << q);
    bool stopped = pollIdle(hal, q, StopPolls, StopPollUs) || queueIdle(hal, q);
    if (!stopped) {
        // The queue holds a frame it cannot send: keep the medium quiet for a moment
        // so that it can go, then wait again.
        for (unsigned round = 0; round < QuietRounds; ++round)
            if (armQuietPeriod(hal))
                break;
        rmw(hal, MacDiagControl, 0, DiagForceQuiet);
        halDelay(hal, QuietSettleUs);
        rmw(hal, TimerMode, timerModeQuiet, 0);
        stopped = pollIdle(hal, q, StopPolls, StopPollUs) || queueIdle(hal, q);
        rmw(hal, MacDiagControl, DiagForceQuiet, 0);
    }
    zel_reg_write(hal, TxDisable, 0);
    return stopped ? 1 : 0;
}

void qn3300GetTxIntrQueue(HalState* hal, uint32_t* mask) { takePending(family(hal), mask); }

uint32_t qn3300UpdateTxTrigLevel(HalState* hal, uint32_t raise)
{
    qn3300HalState* s = family(hal);
    if (s->txTrigLevel >= TxTrigMax)
        return 0;
    const bool masked = hal->methods.setInterrupts != nullptr;
    const uint32_t previous = masked ? halSetInterrupts(hal, s->interruptMask & ~IntrGlobal) : 0;
    const uint32_t config = zel_reg_read(hal, TxConfig);
    const uint32_t current = (config & TxTrigField) >> TxTrigShift;
    uint32_t level = current;
    if (raise != 0 && current < TxTrigMax)
        level = current + 1;
    else if (raise == 0 && current > 1)
        level = current - 1;
    if (level != current)
        zel_reg_write(hal, TxConfig, (config & ~TxTrigField) | level << TxTrigShift);
    if (masked)
        halSetInterrupts(hal, previous);
    s->txTrigLevel = static_cast<uint16_t>(level);
    return level != current ? 1 : 0;
}

uint16_t qn3300GetTxTrigLevel(HalState* hal) { return family(hal)->txTrigLevel; }

bool qn3300SetGlobalTxTimeout(HalState* hal, uint32_t tu)
{
    qn3300HalState* s = family(hal);
    if (tu >= globalTimeoutLimit) {
        s->timeoutOverrides[globalTimeoutOverride] = notSet;
        return false;
    }
    rmw(hal, GlobalTxTimeout, ~globalTimeoutLow, tu << globalTimeoutShift);
    s->timeoutOverrides[globalTimeoutOverride] = tu;
    return true;
}

} // namespace zel
