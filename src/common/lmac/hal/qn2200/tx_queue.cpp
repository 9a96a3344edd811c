// The transmit queues of the older chip family: the same queue records as the
// qn3300 family, programmed with plain writes, with the long retry limit and the
// compression buffer of this family, and its own quiet period for a queue that will
// not stop. The descriptor pointer and pending-count methods here serve both
// families' tables.

#include "common/lmac/hal/qn2200/tx_queue.h"

#include "common/lmac/hal/qn2200/state.h"
#include "common/lmac/hal/reg_access.h"
#include "common/lmac/hal/tx_queue_table.h"

namespace zel {

namespace {

using namespace txq;

constexpr uint32_t highestType = static_cast<uint32_t>(HalTxQueueType::Special);
constexpr uint32_t backoffBaseBit = 0x100;

// The compression engine's set-up: which queue's context, the buffer, the mode.
constexpr uint32_t CompressionContext = 0x0b00;
constexpr uint32_t CompressionBufferReg = 0x0b04;
constexpr uint32_t CompressionMode = 0x0b08;
constexpr uint32_t compressionContextBase = 80;
constexpr uint32_t compressionModeValue = 9;

// The quiet period: duration 10 TU and period 100 TU in 0x8100, the start time in
// TU with the enable bit in 0x80fc.
constexpr uint32_t quietDurationPeriod = 0xa0064;
constexpr uint32_t QuietStart = 0x80fc;
constexpr uint32_t quietStartTuMask = 0xffff;
constexpr uint32_t quietEnable = 0x10000;
constexpr uint32_t tsfTuBits = 0xfffffc00;   // bits 10-31
constexpr unsigned quietPolls = 100;
constexpr uint32_t quietPollUs = 10;

// The MAC versions whose queues the quiet period can free.
constexpr uint32_t quietMacVersions[] = {7, 9, 10, 11, 14, 15};

// Raising moves the level halfway towards this one.
constexpr uint32_t trigRaiseTarget = 37;

qn2200HalState* family(HalState* hal) { return qn2200(hal); }

bool quietPeriodWorks(const HalState* hal)
{
    for (const uint32_t v : quietMacVersions)
        if (hal->familyIdent.macVersion == v)
            return true;
    return false;
}

bool armQuietPeriod(HalState* hal)
{
    const uint32_t t = zel_reg_read(hal, Tsf32);
    zel_reg_write(hal, QuietDuration, quietDurationPeriod);
    zel_reg_write(hal, QuietStart, ((t >> TsfToTuShift) & quietStartTuMask) | quietEnable);
    return (zel_reg_read(hal, Tsf32) & tsfTuBits) == (t & tsfTuBits);
}

} // namespace

int32_t qn2200SetupTxQueue(HalState* hal, uint32_t type, const HalTxQueueInfo* info)
{
    return setup(hal, family(hal), type, info, highestType);
}

uint32_t qn2200SetTxQueueProps(HalState* hal, uint32_t queue, const HalTxQueueInfo* info)
{
    return setProps(hal, family(hal), queue, info);
}

uint32_t qn2200GetTxQueueProps(HalState* hal, uint32_t queue, HalTxQueueInfo* out)
{
    return getProps(hal, family(hal), queue, out);
}

uint32_t qn2200ReleaseTxQueue(HalState* hal, uint32_t queue) { return release(hal, family(hal), queue, false); }

uint32_t qn2200ResetTxQueue(HalState* hal, uint32_t q)
{
    qn2200HalState* s = family(hal);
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
    const uint32_t compression = p.extra[halTxqWord::CompressionBuffer];

    zel_reg_write(hal, perQueue(Contention, q), contentionWord(p.aifs, resetCwMin(hal, p.cwMin), p.cwMax));
    zel_reg_write(hal, perQueue(RetryLimits, q),
                  (p.shortRetry & RetryMask) | (p.longRetry & RetryMask) << LongRetryShift | RetryFixedFields);

    uint32_t control = QueueControlBase;
    uint32_t backoff = zel_reg_read(hal, perQueue(BackoffControl, q)) | backoffBaseBit;
    if (cbrPeriod != 0) {
        zel_reg_write(hal, perQueue(CbrSetup, q), (cbrPeriod & CbrPeriodMask) | cbrOverflow << CbrOverflowShift);
        control |= QcCbr | (cbrOverflow != 0 ? QcCbrOverflow : 0);
    }
    if (readyTime != 0 && queue->type != HalTxQueueType::Cab)
        zel_reg_write(hal, perQueue(ReadyTimeReg, q), (readyTime & ReadyTimeMask) | ReadyTimeEnable);
    zel_reg_write(hal, perQueue(ChannelTime, q), (burstTime & BurstTimeMask) | (burstTime != 0 ? BurstTimeEnable : 0));
    if (burstTime != 0 && (p.flags & halTxqFlag::ReadyTimeExpiry) != 0)
        control |= QcReadyTimeExpiry;
    if ((p.flags & halTxqFlag::NoBackoff) != 0)
        backoff |= BoNoBackoff;
    if ((p.flags & halTxqFlag::FragmentBurstBackoff) != 0)
        backoff |= BoFragmentBurst;

    if (queue->type == HalTxQueueType::Beacon) {
        control |= QcBeaconGating;
        backoff |= BoBeacon;
    } else if (queue->type == HalTxQueueType::Cab) {
        control |= QcCabGating;
        zel_reg_write(hal, perQueue(ReadyTimeReg, q), cabReadyTime(readyTime));
        backoff |= BoGlobalLockout;
    }
    if (queue->uapsd)
        backoff |= BoLockout;
    if (compression != 0) {
        zel_reg_write(hal, CompressionContext, compressionContextBase + 2 * q);
        zel_reg_write(hal, CompressionBufferReg, compression);
        zel_reg_write(hal, CompressionMode, compressionModeValue);
        control |= QcCompression;
    }
    zel_reg_write(hal, perQueue(QueueControl, q), control);
    zel_reg_write(hal, perQueue(BackoffControl, q), backoff);

    setMaskBits(s, q, p.flags);
    halQueueIntrMasksWrite(hal, s, false);
    return 1;
}

uint32_t qn2200SetTxDP(HalState* hal, uint32_t queue, uint32_t busAddress)
{
    if (!hardwareQueue(queue))
        return 0;
    zel_reg_write(hal, perQueue(TxDescPointer, queue), busAddress);
    return 1;
}

uint32_t qn2200NumTxPending(HalState* hal, uint32_t queue)
{
    if (!hardwareQueue(queue))
        return 0;
    const uint32_t n = zel_reg_read(hal, perQueue(QueueStatus, queue)) & QueueStatusPending;
    if (n == 0 && (zel_reg_read(hal, TxEnable) & (1u << queue)) != 0)
        return 1;
    return n;
}

uint32_t qn2200StopTxDma(HalState* hal, uint32_t q)
{
    if (!hardwareQueue(q))
        return 0;
    zel_reg_write(hal, TxDisable, 1u << q);
    // A queue that is idle at the last look has stopped, however late it got there.
    bool stopped = pollIdle(hal, q, StopPolls, StopPollUs) || queueIdle(hal, q);
    if (!stopped && quietPeriodWorks(hal)) {
        for (unsigned round = 0; round < QuietRounds; ++round)
            if (armQuietPeriod(hal))
                break;
        rmw(hal, MacDiagControl, 0, DiagForceQuiet);
        halDelay(hal, QuietSettleUs);
        rmw(hal, QuietStart, quietEnable, 0);
        stopped = pollIdle(hal, q, quietPolls, quietPollUs) || queueIdle(hal, q);
        rmw(hal, MacDiagControl, DiagForceQuiet, 0);
    }
    zel_reg_write(hal, TxDisable, 0);
    return stopped ? 1 : 0;
}

void qn2200GetTxIntrQueue(HalState* hal, uint32_t* mask) { takePending(family(hal), mask); }

uint32_t qn2200UpdateTxTrigLevel(HalState* hal, uint32_t raise)
{
    qn2200HalState* s = family(hal);
    const bool masked = hal->methods.setInterrupts != nullptr;
    const uint32_t previous = masked ? halSetInterrupts(hal, s->interruptMask & ~IntrGlobal) : 0;
    const uint32_t config = zel_reg_read(hal, TxConfig);
    const uint32_t current = (config & TxTrigField) >> TxTrigShift;
    uint32_t level = current;
    if (raise != 0 && current < trigRaiseTarget)
        level = current + (trigRaiseTarget - current) / 2;
    else if (raise == 0 && current > 1)
        level = current - 1;
    if (level != current)
        zel_reg_write(hal, TxConfig, (config & ~TxTrigField) | level << TxTrigShift);
    if (masked)
        halSetInterrupts(hal, previous);
    s->txTrigLevel = static_cast<uint16_t>(level);
    return level != current ? 1 : 0;
}

// The older family does not report its level.
uint16_t qn2200GetTxTrigLevel(HalState*) { return 0; }

} // namespace zel
