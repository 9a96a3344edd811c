#pragma once
// The queue records and interrupt mask words both chip families keep alike: which
// hardware queue a type gets, the properties, the per-queue interrupt bits and the
// pending transmit-interrupt set. Each family's state has the same field names
// (txQueues, txQueueCount, txQueueIntrMasks, txQueueUnderrunMask, txIntrQueueMask),
// so one template serves both; the register programming stays with each family.
//
// PASSIVE_LEVEL, like every HAL method.

#include <algorithm>
#include <cstdint>

#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/reg_access.h"
#include "common/lmac/hal/tx_queue.h"

namespace zel::txq {

// Positions in txQueueIntrMasks.
inline constexpr unsigned MaskOk = 0;
inline constexpr unsigned MaskError = 1;
inline constexpr unsigned MaskDescriptor = 2;
inline constexpr unsigned MaskEndOfList = 3;

// Shared registers of the queue block.
inline constexpr uint32_t TxConfig = 0x0030;
inline constexpr uint32_t TxTrigShift = 4;
inline constexpr uint32_t TxTrigField = 0x3f0;    // bits 4-9: the FIFO trigger level
inline constexpr uint32_t TxTrigMax = 63;
inline constexpr uint32_t MaskOkDescriptor = 0x00a4;
inline constexpr uint32_t MaskErrorEndOfList = 0x00a8;
inline constexpr uint32_t MaskUnderrun = 0x00ac;  // shared with the interrupt methods' bits
inline constexpr uint32_t MaskHighShift = 16;
inline constexpr uint32_t QueueBits = 0x3ff;
inline constexpr uint32_t TxEnable = 0x0840;
inline constexpr uint32_t TxDisable = 0x0880;
inline constexpr uint32_t Tsf32 = 0x804c;
inline constexpr uint32_t MacDiagControl = 0x8048;
inline constexpr uint32_t DiagForceQuiet = 0x400000;   // bit 22
inline constexpr uint32_t QuietDuration = 0x8100;
inline constexpr uint32_t TsfToTuShift = 10;

// Per-queue registers: base + 4 x queue.
inline constexpr uint32_t TxDescPointer = 0x0800;
inline constexpr uint32_t CbrSetup = 0x08c0;
inline constexpr uint32_t ReadyTimeReg = 0x0900;
inline constexpr uint32_t QueueControl = 0x09c0;
inline constexpr uint32_t QueueStatus = 0x0a00;
inline constexpr uint32_t Contention = 0x1040;
inline constexpr uint32_t RetryLimits = 0x1080;
inline constexpr uint32_t ChannelTime = 0x10c0;
inline constexpr uint32_t BackoffControl = 0x1100;
inline constexpr uint32_t perQueue(uint32_t base, uint32_t q) { return base + 4 * q; }

inline constexpr uint32_t QueueStatusPending = 0x3;    // bits 0-1: pending frame count

// Field values of the queue programming.
inline constexpr uint32_t AifsMask = 0xff;
inline constexpr uint32_t AifsShift = 20;
inline constexpr uint32_t CwMask = 0x3ff;
inline constexpr uint32_t CwMaxShift = 10;
inline constexpr uint32_t RetryMask = 0xf;
inline constexpr uint32_t LongRetryShift = 4;
inline constexpr uint32_t RetryFixedFields = 0x82000;  // bits 8-13 and 14-19 both 32
inline constexpr uint32_t QueueControlBase = 0x800;
inline constexpr uint32_t QcCbr = 0x1;
inline constexpr uint32_t QcCbrOverflow = 0x100;
inline constexpr uint32_t QcReadyTimeExpiry = 0x200;
inline constexpr uint32_t QcBeaconGating = 0xa2;
inline constexpr uint32_t QcCabGating = 0x62;
inline constexpr uint32_t QcSpecial2Gating = 0x20;
inline constexpr uint32_t QcCompression = 0x1000;
inline constexpr uint32_t CbrPeriodMask = 0xffffff;
inline constexpr uint32_t CbrOverflowShift = 24;
inline constexpr uint32_t ReadyTimeMask = 0xffffff;
inline constexpr uint32_t ReadyTimeEnable = 0x1000000;
inline constexpr uint32_t BurstTimeMask = 0xfffff;
inline constexpr uint32_t BurstTimeEnable = 0x100000;
inline constexpr uint32_t BoFragmentBurst = 0x200;
inline constexpr uint32_t BoBeacon = 0x250000;          // beacon use, global lockout, no back-off
inline constexpr uint32_t BoGlobalLockout = 0x40000;
inline constexpr uint32_t BoNoBackoff = 0x200000;
inline constexpr uint32_t BoLockout = 0x240000;

// Ready time of the content-after-beacon queue, in TU of 1,024 us: the queue's
// ready time less the two software delays below (beacon response, extra back-off),
// with the DMA's beacon response added back.
inline constexpr uint32_t DmaBeaconResponseTu = 2;
inline constexpr uint32_t SwBeaconResponseTu = 10;
inline constexpr uint32_t AdditionalBackoffTu = 0;
inline constexpr uint32_t CabReadyShift = 10;

// Polls of a stopping queue.
inline constexpr unsigned StopPolls = 1000;
inline constexpr uint32_t StopPollUs = 100;
inline constexpr uint32_t QuietSettleUs = 200;
inline constexpr unsigned QuietRounds = 2;

// The global bit of the HAL interrupt mask.
inline constexpr uint32_t IntrGlobal = 0x80000000;

// Contention-window defaults the reset fills in for a queue left at the default.
inline constexpr uint32_t CwMinCck = 31;
inline constexpr uint32_t CwMinOfdm = 15;
inline constexpr uint32_t ChannelCckBits = 0xa0;   // 2 GHz and CCK: an 11b channel

// A queue number the per-queue registers and the queue bit masks have room for.
inline constexpr bool hardwareQueue(uint32_t q) { return q < halTxQueueMax; }

// No more records than the array holds, whatever the capability says.
template <class S>
uint32_t count(const S* s)
{
    return std::min<uint32_t>(s->txQueueCount, halTxQueueMax);
}

template <class S>
HalTxQueueState* queueOf(S* s, uint32_t q)
{
    return q < count(s) ? &s->txQueues[q] : nullptr;
}

// The hardware queue a type is given, or -1 when it has none free. Type 5 exists on
// the qn3300 family only; the caller passes the highest type it knows.
template <class S>
int32_t choose(const S* s, uint32_t type, uint32_t highestType)
{
    const int32_t n = static_cast<int32_t>(count(s));
    if (type < static_cast<uint32_t>(HalTxQueueType::Data) || type > highestType)
        return -1;
    int32_t q = -1;
    switch (static_cast<HalTxQueueType>(type)) {
    case HalTxQueueType::Data:
        for (int32_t i = 0; i < n; ++i)
            if (s->txQueues[i].type == HalTxQueueType::Inactive)
                return i;
        return -1;
    case HalTxQueueType::Beacon: q = n - 1; break;
    case HalTxQueueType::Cab: q = n - 2; break;
    case HalTxQueueType::Special: q = n - 3; break;
    case HalTxQueueType::Special2: q = 1; break;
    case HalTxQueueType::Inactive: return -1;
    }
    if (q < 0 || q >= n || s->txQueues[q].type != HalTxQueueType::Inactive)
        return -1;
    return q;
}

// Allocation: the record, with the caller's properties or the defaults. Nothing
// reaches the registers until the queue is reset.
template <class S>
int32_t setup(HalState* hal, S* s, uint32_t type, const HalTxQueueInfo* info, uint32_t highestType)
{
    constexpr uint32_t defaultFlags = halTxqFlag::TxOkErrorIntr | halTxqFlag::DescriptorIntr | halTxqFlag::UnderrunIntr;
    constexpr uint32_t defaultAifs = 2;
    constexpr uint32_t defaultCwMax = 1023;
    constexpr uint16_t defaultRetry = 10;
    const int32_t q = choose(s, type, highestType);
    if (q < 0)
        return -1;
    HalTxQueueState& queue = s->txQueues[q];
    queue = {};
    queue.type = static_cast<HalTxQueueType>(type);
    if (info != nullptr) {
        queue.props.extra[halTxqWord::CompressionBuffer] = info->extra[halTxqWord::CompressionBuffer];
        halTxQueuePropsApply(hal, &queue, info);
    } else {
        queue.props.flags = defaultFlags;
        queue.props.aifs = defaultAifs;
        queue.props.cwMin = halTxqDefault;
        queue.props.cwMax = defaultCwMax;
        queue.props.shortRetry = defaultRetry;
        queue.props.longRetry = defaultRetry;
    }
    return q;
}

template <class S>
uint32_t setProps(HalState* hal, S* s, uint32_t q, const HalTxQueueInfo* info)
{
    HalTxQueueState* queue = queueOf(s, q);
    return queue != nullptr && info != nullptr && halTxQueuePropsApply(hal, queue, info) ? 1 : 0;
}

template <class S>
uint32_t getProps(HalState* hal, S* s, uint32_t q, HalTxQueueInfo* out)
{
    const HalTxQueueState* queue = queueOf(s, q);
    return queue != nullptr && out != nullptr && halTxQueuePropsRead(hal, out, queue) ? 1 : 0;
}

// The five mask words into the chip; the qn3300 family batches the first two.
template <class S>
void halQueueIntrMasksWrite(HalState* hal, const S* s, bool buffered)
{
    const uint32_t* m = s->txQueueIntrMasks;
    const uint32_t okDesc = (m[MaskOk] & QueueBits) | (m[MaskDescriptor] & QueueBits) << MaskHighShift;
    const uint32_t errEol = (m[MaskError] & QueueBits) | (m[MaskEndOfList] & QueueBits) << MaskHighShift;
    if (buffered) {
        zel_reg_write_buffered(hal, MaskOkDescriptor, okDesc);
        zel_reg_write_buffered(hal, MaskErrorEndOfList, errEol);
        zel_reg_write_flush(hal);
    } else {
        zel_reg_write(hal, MaskOkDescriptor, okDesc);
        zel_reg_write(hal, MaskErrorEndOfList, errEol);
    }
    const uint32_t other = zel_reg_read(hal, MaskUnderrun) & ~QueueBits;
    zel_reg_write(hal, MaskUnderrun, other | (s->txQueueUnderrunMask & QueueBits));
}

// The queue's bit in each mask word, by its interrupt flags.
template <class S>
void setMaskBits(S* s, uint32_t q, uint32_t flags)
{
    const uint32_t bit = 1u << q;
    const auto put = [bit](uint32_t& word, bool on) { word = on ? (word | bit) : (word & ~bit); };
    uint32_t* m = s->txQueueIntrMasks;
    put(m[MaskOk], (flags & halTxqFlag::TxOkErrorIntr) != 0);
    put(m[MaskError], (flags & halTxqFlag::TxOkErrorIntr) != 0);
    put(m[MaskDescriptor], (flags & halTxqFlag::DescriptorIntr) != 0);
    put(m[MaskEndOfList], (flags & halTxqFlag::EndOfListIntr) != 0);
    put(s->txQueueUnderrunMask, (flags & halTxqFlag::UnderrunIntr) != 0);
}

template <class S>
uint32_t release(HalState* hal, S* s, uint32_t q, bool buffered)
{
    HalTxQueueState* queue = queueOf(s, q);
    if (queue == nullptr || queue->type == HalTxQueueType::Inactive)
        return 0;
    queue->type = HalTxQueueType::Inactive;
    setMaskBits(s, q, 0);
    halQueueIntrMasksWrite(hal, s, buffered);
    return 1;
}

// Hands the caller the queues of its mask that have pending transmit interrupts,
// and forgets them.
template <class S>
void takePending(S* s, uint32_t* mask)
{
    if (mask == nullptr)
        return;
    *mask &= s->txIntrQueueMask;
    s->txIntrQueueMask &= ~*mask;
}

// The contention-window minimum a reset programs: the stored one, or the default of
// the current channel, as 2^n - 1.
inline uint32_t resetCwMin(const HalState* hal, uint32_t stored)
{
    uint32_t cw = stored;
    if (cw == halTxqDefault) {
        const HalChannel* channel = hal->channels.current;
        cw = channel != nullptr && (channel->channelFlags & ChannelCckBits) == ChannelCckBits ? CwMinCck : CwMinOfdm;
    }
    uint32_t window = 1;
    while (window < cw)
        window = (window << 1) | 1;
    return window;
}

inline uint32_t contentionWord(uint32_t aifs, uint32_t cwMin, uint32_t cwMax)
{
    return (aifs & AifsMask) << AifsShift | (cwMax & CwMask) << CwMaxShift | (cwMin & CwMask);
}

// The content-after-beacon queue's ready-time register. A ready time shorter than
// the beacon response times leaves no time at all rather than wrapping.
inline uint32_t cabReadyTime(uint32_t readyTime)
{
    const uint32_t lead = SwBeaconResponseTu + AdditionalBackoffTu;
    const uint32_t tu = readyTime + DmaBeaconResponseTu > lead ? readyTime + DmaBeaconResponseTu - lead : 0;
    return ((tu << CabReadyShift) & ReadyTimeMask) | ReadyTimeEnable;
}

// Idle: no frame pending and the transmit enable bit clear.
inline bool queueIdle(HalState* hal, uint32_t q)
{
    return (zel_reg_read(hal, perQueue(QueueStatus, q)) & QueueStatusPending) == 0 &&
           (zel_reg_read(hal, TxEnable) & (1u << q)) == 0;
}

// Polls until the queue is idle; false when the polls ran out.
inline bool pollIdle(HalState* hal, uint32_t q, unsigned polls, uint32_t intervalUs)
{
    for (unsigned i = 0; i < polls; ++i) {
        if (queueIdle(hal, q))
            return true;
        halDelay(hal, intervalUs);
    }
    return false;
}

inline void rmw(HalState* hal, uint32_t reg, uint32_t clear, uint32_t set)
{
    zel_reg_write(hal, reg, (zel_reg_read(hal, reg) & ~clear) | set);
}

} // namespace zel::txq
