// Transmit completion of the hardware queues: the descriptor's status goes back to
// its frame, or through the block-ack bitmap to every subframe of an aggregate;
// then rate control, software retries and completion upward. Also the drains of
// stop, reset and flush.

#include "common/lmac/device/core/reset.h"
#include "common/lmac/device/tx/tx_done.h"

#include <cstring>

#include "common/lmac/device/beacon.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/wmi_commands.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/pktlog/pktlog.h"
#include "common/lmac/device/rate/rate_ctrl.h"
#include "common/lmac/device/tx/aggr.h"
#include "common/lmac/device/tx/tx_path.h"
#include "common/lmac/device/txq.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/tx_desc.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"

namespace zel {

namespace {

constexpr uint32_t allQueues = 0x3FF;
constexpr uint32_t seqSpace = 4096;
constexpr uint32_t bitmapWindow = 64;
constexpr uint8_t subframeRetryMax = 10;
// Written by the device into a descriptor's status flags: the drain flushed it.
constexpr uint8_t statusFlushed = 0x40;
constexpr size_t fcFlagsOffset = 1;
constexpr uint8_t fcRetry = 0x08;
constexpr uint8_t rateCodeMcs = 0x80;
// HT rates in kb/s scale from 20 MHz to 40 MHz by 27/13 (108 of 52 data
// subcarriers) and to the short guard interval by 10/9.
constexpr uint32_t width40Num = 27, width40Den = 13;
constexpr uint32_t shortGiNum = 10, shortGiDen = 9;

static_assert(offsetof(zel_buf, next) == 0, "a buffer's prevLink must also name its predecessor");

zel_buf* prevOf(zel_buf* buffer) { return reinterpret_cast<zel_buf*>(buffer->prevLink); }

zel_buf* lastBufOf(const zel_buf_list& list)
{
    zel_buf* b = list.first;
    while (b != nullptr && b->next != nullptr)
        b = b->next;
    return b;
}

bool holding(const zel_buf* buffer) { return (buffer->txStatusBits & txbufstatus::Holding) != 0; }

void freeOne(ZelDevice* device, zel_buf* buffer)
{
    zel_buf_list one;
    zel_buf_list_init(one);
    zel_buf_list_append(one, *buffer);
    zel_tx_bufs_free(device, one);
}

void logDescriptors(ZelDevice* device, zel_buf* first, zel_buf* last)
{
    if (!pktlogEnabled(device))
        return;
    const PktlogWriterTable* writers = pktlogWriters();
    if (writers == nullptr || writers->logTxControl == nullptr)
        return;
    for (zel_buf* b = first; b != nullptr; b = b == last ? nullptr : b->next) {
        const PktlogTxRequest request{.buffer = b, .statusDesc = nullptr};
        writers->logTxControl(device, &request, 0);
    }
}

void logStatus(ZelDevice* device, zel_buf* buffer, const zel_buf* statusBuffer)
{
    if (!pktlogEnabled(device))
        return;
    if (const PktlogWriterTable* writers = pktlogWriters(); writers != nullptr && writers->logTxStatus != nullptr) {
        const PktlogTxRequest request{.buffer = buffer, .statusDesc = statusBuffer->desc};
        writers->logTxStatus(device, &request, 0);
    }
}

ZelModeStats* modeStatsOf(ZelDevice& device)
{
    const size_t slot = devModeIndex(device.radio.curMode);
    return slot < devModeStatsRecords ? &device.modeStats[slot] : nullptr;
}

bool acknowledgedByBitmap(uint16_t sequence, uint16_t start, uint64_t bitmap)
{
    const uint32_t offset = (sequence + seqSpace - start) % seqSpace;
    return offset < bitmapWindow && ((bitmap >> offset) & 1) != 0;
}

uint32_t rateKbpsOf(const ZelDevice& device, const HalTxStatus& ts, const zel_tx_buf_state& st)
{
    uint32_t kbps = device.radio.rateMap[ts.rate].kbps;
    if ((ts.rate & rateCodeMcs) == 0 || ts.finalIndex >= rcSeriesMax)
        return kbps;
    const uint8_t flags = st.series[ts.finalIndex].flags;
    if ((flags & rcseries::Width40) != 0)
        kbps = kbps * width40Num / width40Den;
    if ((flags & rcseries::ShortGi) != 0)
        kbps = kbps * shortGiNum / shortGiDen;
    return kbps;
}

void errorsCount(ZelTxStats& stats, uint8_t status)
{
    if ((status & haltx::ErrRetryLimit) != 0)
        ++stats.retryLimit;
    if ((status & haltx::ErrFifoUnderrun) != 0)
        ++stats.fifoUnderrun;
    if ((status & haltx::ErrFiltered) != 0)
        ++stats.filtered;
    if ((status & haltx::ErrTxopExceeded) != 0)
        ++stats.txopExceeded;
    if ((status & haltx::ErrTimerExpired) != 0)
        ++stats.timerExpired;
}

void deliveredReport(ZelDevice& device, ZelNode& node, zel_buf* first, zel_buf* last, const HalTxStatus& ts)
{
    ZelTxStats& stats = device.stats.tx;
    const zel_tx_buf_state& st = first->tx;
    if (ts.antenna < zelTxAntennas)
        ++stats.perAntenna[ts.antenna];
    device.radio.txAntenna = ts.antenna;
    if (ts.finalIndex != 0)
        ++stats.rateFallback;
    stats.ackRssi = ts.ackRssi;
    DevTxRssiStatus report{};
    report.ackRssi = ts.ackRssi;
    report.frameCount = st.subframes > 1 ? st.subframes : 1;
    if (device.flags2.any(DevFlag2::Aggregation)) {
        for (unsigned chain = 0; chain < 3; ++chain) {
            stats.ackRssiChain[chain] = ts.ackRssiCtl[chain];
            stats.ackRssiChain[3 + chain] = ts.ackRssiExt[chain];
            report.ackRssiChain[chain] = ts.ackRssiCtl[chain];
            report.ackRssiChain[3 + chain] = ts.ackRssiExt[chain];
        }
        report.chainsValid = 1;
    }
    if ((st.flags & txbuf::Data) != 0) {
        report.rateCode = ts.rate;
        report.rateIndex = device.radio.rateMap[ts.rate].hwRate;
        report.rateKbps = rateKbpsOf(device, ts, st);
    }
    if ((st.flags & txbuf::ReadAirtime) != 0)
        report.airTime = halGetTxDescAirtime(device.hal, last->desc);
    const DevUpcallTable* up = device.upcalls;
    if (up != nullptr && up->txStatusRssi != nullptr && node.station != nullptr)
        up->txStatusRssi(node.station, &report);
    if ((st.descFlags & txdesc::Rts) != 0)
        if (ZelModeStats* mode = modeStatsOf(device))
            ++mode->rtsFrames;
}

// What one completed frame (or aggregate) reports; 1 when it counts as acknowledged.
uint32_t frameComplete(ZelDevice* device, zel_txq* queue, zel_buf* first, zel_buf* last, zel_buf_list& done,
                       const HalTxStatus& ts, bool delivered)
{
    ZelNode* node = first->node;
    zel_tx_buf_state& st = first->tx;
    const bool window = (st.flags & txbuf::InWindow) != 0;
    uint32_t acked = 0;
    if (node != nullptr) {
        if (delivered)
            deliveredReport(*device, *node, first, last, ts);
        else
            errorsCount(device->stats.tx, ts.status);
        if (ZelModeStats* mode = modeStatsOf(*device)) {
            mode->shortRetries += ts.shortRetries;
            mode->longRetries += ts.longRetries;
        }
        uint32_t unacked = 0;
        if (!window) {
            st.retries = ts.longRetries;
            if ((ts.status & haltx::ErrRetryLimit) != 0)
                st.flags |= txbuf::FailedRetries;
        } else {
            unacked = zel_tx_aggr_unacked_count(first, delivered);
        }
        if ((ts.status & haltx::ErrFiltered) == 0 && (st.descFlags & txdesc::NoAck) == 0) {
            if (delivered)
                acked = 1;
            if ((st.flags & txbuf::Data) != 0 && node->flags.none(DevNodeFlag::CleanedUp | DevNodeFlag::Paused)) {
                const RateTxStatus status{.status = ts.status,
                                          .rateCode = ts.rate,
                                          .finalIndex = ts.finalIndex,
                                          .ackRssi = ts.ackRssi,
                                          .longRetries = ts.longRetries,
                                          .antenna = ts.antenna,
                                          .flags = static_cast<uint8_t>(
                                              ts.flags & (rctxflag::DataUnderrun | rctxflag::DelimiterUnderrun))};
                zel_rate_tx_complete(device, node, status, st.series, zel_tx_tid_to_ac(st.tid),
                                     st.subframes != 0 ? st.subframes : 1, unacked);
            }
        }
    }
    if (window) {
        ZelTxStats& stats = device->stats.tx;
        constexpr uint8_t blockAckFlags[3] = {haltx::DescConfigError, haltx::DataUnderrun, haltx::DelimiterUnderrun};
        for (unsigned i = 0; i < 3; ++i)
            if ((ts.flags & blockAckFlags[i]) != 0)
                ++stats.blockAckFlags[i];
        zel_tx_aggr_done(first, device, queue, done, delivered);
    } else {
        logDescriptors(device, first, last);
        if ((st.flags & txbuf::ResumeTid) != 0 && node != nullptr)
            zel_tx_tid_release_hold(device, node, st.tid);
        zel_tx_buf_done(device, first, done, delivered);
    }
    logStatus(device, last, last);
    return acked;
}

// A subframe to retransmit whose last buffer is the holding descriptor moves to a
// fresh buffer with the same contents. False when the pool has none left.
bool holdingReplace(ZelDevice* device, zel_buf*& subframe, zel_buf* stale, zel_buf_list& own)
{
    zel_buf* fresh = zel_tx_buf_take(device);
    if (fresh == nullptr)
        return false;
    fresh->frame = stale->frame;
    fresh->node = stale->node;
    fresh->dataAddress = stale->dataAddress;
    std::memcpy(fresh->desc, stale->desc, zelDescSize);
    halTxWords(fresh->desc).word[0] = 0;
    fresh->txStatusBits = 0;
    fresh->nextSubframe = nullptr;
    fresh->doneLink = nullptr;
    if (subframe == stale) {
        fresh->tx = stale->tx;
        subframe = fresh;
    }
    if (own.first != nullptr) {
        zel_buf* previous = own.first;
        while (previous->next != nullptr)
            previous = previous->next;
        halTxWords(previous->desc).word[0] = static_cast<uint32_t>(fresh->descAddress);
    }
    zel_buf_list_append(own, *fresh);
    for (zel_buf* b = own.first; b != nullptr; b = b->next)
        b->frameLast = fresh;
    return true;
}

void retryBitSet(NBUF_DESC* frame)
{
    if (frame != nullptr && osl_nbuf_len(frame) > fcFlagsOffset)
        oslNbufData(frame)[fcFlagsOffset] |= fcRetry;
}

} // namespace

void zel_tx_buf_done(ZelDevice* device, zel_buf* first, zel_buf_list& list, bool delivered)
{
    NBUF_DESC* frame = first->frame;
    const zel_tx_buf_state& st = first->tx;
    if (delivered)
        device->stats.tx.bytes += st.frameLength;
    uint8_t flags = 0;
    if (!delivered)
        flags = (st.flags & txbuf::FailedRetries) != 0 ? txdone::NotDelivered | txdone::RetriesExhausted
                                                        : txdone::NotDelivered;
    const DevTxCompletion record{.status = st.retries, .flags = flags};
    const DevUpcallTable* up = device->upcalls;
    if (frame != nullptr && up != nullptr && up->txComplete != nullptr)
        up->txComplete(frame, &record);
    zel_tx_bufs_free(device, list);
}

uint32_t zel_tx_aggr_unacked_count(const zel_buf* first, bool delivered)
{
    const ZelNode* node = first->node;
    if (node == nullptr || node->flags.any(DevNodeFlag::CleanedUp))
        return 0;
    const HalTxStatus& ts = halTxStatusOf(first->lastBuf->desc);
    if ((ts.flags & statusFlushed) != 0)
        return 0;
    const bool aggregate = (first->tx.flags & txbuf::Aggregate) != 0;
    const uint64_t bitmap = uint64_t{ts.blockAckHigh} << 32 | ts.blockAckLow;
    uint32_t unacked = 0;
    for (const zel_buf* sf = first; sf != nullptr; sf = sf->nextSubframe) {
        if (!delivered)
            ++unacked;
        else if (aggregate && !acknowledgedByBitmap(sf->tx.sequence, ts.sequence, bitmap))
            ++unacked;
    }
    return unacked;
}

void zel_tx_aggr_done(zel_buf* first, ZelDevice* device, zel_txq* queue, zel_buf_list& list, bool delivered)
{
    ZelNode* node = first->node;
    const uint32_t tid = first->tx.tid;
    zel_buf* last = first->lastBuf;
    const HalTxStatus& ts = halTxStatusOf(last->desc);
    const bool aggregate = (first->tx.flags & txbuf::Aggregate) != 0;
    const bool flushed = (ts.flags & statusFlushed) != 0;
    ZelAggrStats& stats = device->tx.aggr;

    uint16_t start = 0;
    uint64_t bitmap = 0;
    bool resetDue = false;
    if (aggregate) {
        ++stats.aggregatesCompleted;
        if (delivered && (ts.flags & haltx::BlockAckValid) != 0) {
            start = ts.sequence;
            bitmap = uint64_t{ts.blockAckHigh} << 32 | ts.blockAckLow;
        } else if (delivered) {
            // Acknowledged without a bitmap: the chip lost track of the session.
            ++stats.deliveredWithoutBitmap;
            resetDue = device->radio.opMode == HalOpMode::Station;
        }
    }
    const bool cleaning = node == nullptr || node->flags.any(DevNodeFlag::CleanedUp);
    const bool teardown = node != nullptr && zel_tx_tid_teardown_pending(device, node, tid);
    bool barDue = false;
    zel_buf_list pending;
    zel_buf_list_init(pending);

    for (zel_buf* sf = first; sf != nullptr;) {
        zel_buf* next = sf->nextSubframe;
        zel_buf* sfLast = sf->frameLast != nullptr ? sf->frameLast : sf;
        const bool acked = aggregate ? acknowledgedByBitmap(sf->tx.sequence, start, bitmap) : delivered;
        bool retransmit = false;
        if (acked) {
            if (aggregate)
                ++stats.bitmapAcked;
        } else {
            ++stats.unacked;
            if (flushed) {
                ++stats.flushedSubframes;
            } else if (!teardown && !cleaning) {
                if (sf->tx.retries < subframeRetryMax) {
                    retransmit = true;
                    sf->tx.flags |= txbuf::Retransmit;
                    ++sf->tx.retries;
                    retryBitSet(sf->frame);
                    ++stats.subframeRetransmits;
                } else {
                    sf->tx.flags |= txbuf::FailedRetries;
                    barDue = true;
                    ++stats.subframesGivenUp;
                }
            }
        }

        zel_buf_list own;
        zel_buf_list_init(own);
        if (sfLast == last && holding(last)) {
            // The hardware's link still points at the last buffer; it stays behind.
            if (sf != last)
                zel_buf_list_cut(list, sf, prevOf(last), own);
            if (retransmit && !holdingReplace(device, sf, last, own)) {
                // No buffer to carry the subframe on: it fails, and the window moves
                // on through a block-ack request.
                retransmit = false;
                --sf->tx.retries;
                sf->tx.flags = (sf->tx.flags & ~txbuf::Retransmit) | txbuf::FailedRetries;
                barDue = true;
                ++stats.freshBufferMissing;
            }
        } else {
            zel_buf_list_cut(list, sf, sfLast, own);
        }
        logDescriptors(device, own.first, nullptr);

        if (!retransmit) {
            if (node != nullptr) {
                const SpinLockGuard locked{queue->lock};
                zel_tx_window_release(device, node, tid, sf->tx.sequence);
            }
            zel_tx_buf_done(device, sf, own, acked);
        } else {
            for (zel_buf* b = own.first; b != nullptr; b = b->next)
                halClearTxDescStatus(device->hal, b->desc);
            sf->lastBuf = own.first != nullptr ? lastBufOf(own) : sf;
            sf->nextSubframe = nullptr;
            zel_buf_list_concat(pending, own);
        }
        sf = next;
    }

    // A node going away or a session being torn down ends here: the chip reset
    // that a lost bitmap asks for mends a session that is ending anyway.
    if (cleaning)
        return;
    if (teardown) {
        // Ending the session tells the target, so no queue lock is held here.
        zel_tx_tid_teardown_finish(device, node, tid);
        return;
    }
    if (barDue) {
        ++stats.blockAckRequests;
        zel_tx_tid_hold(device, node, tid);
    }
    // Only a round that retransmits something is counted and requeued: frames the
    // identifier holds of its own were enlisted by whoever queued them (the send,
    // a resume, the scheduler while frames remain), so enlisting it with nothing
    // to add would only give the scheduler an empty turn.
    if (pending.first != nullptr) {
        const SpinLockGuard locked{queue->lock};
        zel_tx_tid_requeue(device, node, tid, pending);
        ++stats.retransmitRounds;
    }
    if (resetDue)
        zel_full_reset(device);
}

uint32_t zel_tx_processq(ZelDevice* device, zel_txq* queue)
{
    HalState* hal = device->hal;
    uint32_t acked = 0;
    for (;;) {
        zel_buf_list done;
        zel_buf_list_init(done);
        zel_buf* stale = nullptr;
        zel_buf* first = nullptr;
        zel_buf* last = nullptr;
        {
            const SpinLockGuard locked{queue->lock};
            first = queue->frames.first;
            if (first != nullptr && holding(first)) {
                stale = first;
                first = first->next;
            }
            if (first == nullptr) {
                if (stale == nullptr) {
                    queue->link = nullptr;
                    queue->lastBuffer = nullptr;
                }
                break;
            }
            last = first->lastBuf;
            if (halProcTxDesc(hal, last->desc) == HAL_EINPROGRESS)
                break;
            last->txStatusBits |= txbufstatus::Holding;
            if (last != first)
                zel_buf_list_cut(queue->frames, first, prevOf(last), done);
            --queue->depth;
            if ((first->tx.flags & txbuf::Aggregate) != 0 && queue->aggrDepth != 0)
                --queue->aggrDepth;
            if (stale != nullptr)
                zel_buf_list_remove(queue->frames, *stale);
        }
        if (stale != nullptr)
            freeOne(device, stale);
        const HalTxStatus& ts = halTxStatusOf(last->desc);
        acked += frameComplete(device, queue, first, last, done, ts, ts.status == 0);
        // The holding buffer's frame has gone up; only its descriptor stays.
        if (holding(last))
            last->frame = nullptr;
        if (device->flags.any(DevFlag::TxAggregation)) {
            const SpinLockGuard locked{queue->lock};
            zel_hwq_kick(device, queue);
        }
    }
    return acked;
}

void zel_tx_done_service(ZelDevice* device)
{
    HalState* hal = device->hal;
    const uint64_t tsf = halGetTsf64(hal);
    uint32_t mask = allQueues;
    halGetTxIntrQueue(hal, &mask);
    uint32_t acked = 0;
    uint32_t depth = 0;
    for (uint32_t q = 0; q < devHwQueues; ++q) {
        if ((mask & (1u << q)) == 0)
            continue;
        zel_txq* queue = zel_txq_get(device, q);
        if (queue == nullptr)
            continue;
        acked += zel_tx_processq(device, queue);
        depth += queue->depth;
    }
    if (acked != 0)
        device->tx.lastTxTsf = tsf;
    const DevUpcallTable* up = device->upcalls;
    if (up != nullptr && up->txDoneNotify != nullptr)
        up->txDoneNotify(device->glue, depth);
}

void zel_hwq_empty(ZelDevice* device, zel_txq* queue, uint32_t keepStatus)
{
    for (;;) {
        zel_buf_list done;
        zel_buf_list_init(done);
        zel_buf* first = nullptr;
        bool stale = false;
        {
            const SpinLockGuard locked{queue->lock};
            // An interface's queue that never held a frame has no list yet.
            first = queue->frames.last != nullptr ? queue->frames.first : nullptr;
            if (first == nullptr)
                break;
            if (holding(first)) {
                zel_buf_list_remove(queue->frames, *first);
                stale = true;
            } else {
                zel_buf* last = first->lastBuf != nullptr ? first->lastBuf : first;
                if (keepStatus == 0)
                    halTxStatusOf(last->desc).flags |= statusFlushed;
                zel_buf_list_cut(queue->frames, first, last, done);
                if (queue->depth != 0)
                    --queue->depth;
                if ((first->tx.flags & txbuf::Aggregate) != 0 && queue->aggrDepth != 0)
                    --queue->aggrDepth;
            }
        }
        if (stale) {
            freeOne(device, first);
            continue;
        }
        if ((first->tx.flags & txbuf::InWindow) != 0)
            zel_tx_aggr_done(first, device, queue, done, false);
        else
            zel_tx_buf_done(device, first, done, false);
    }
    {
        const SpinLockGuard locked{queue->lock};
        queue->link = nullptr;
        queue->lastBuffer = nullptr;
        queue->depth = 0;
        queue->aggrDepth = 0;
        if (device->flags.any(DevFlag::TxAggregation) && keepStatus == 0)
            zel_hwq_empty_tids(device, queue);
    }
    const DevUpcallTable* up = device->upcalls;
    if (up != nullptr && up->queueDrained != nullptr)
        up->queueDrained(device->glue);
}

void zel_hwq_stop_all(ZelDevice* device, uint32_t keepStatus)
{
    if (devIsValid(*device))
        zel_wmi_drain_txq_all(device);
    for (uint32_t q = 0; q < devHwQueues; ++q)
        if (zel_txq* queue = zel_txq_get(device, q))
            zel_hwq_empty(device, queue, keepStatus);
}

void zel_beaconq_stop_all(ZelDevice* device, uint32_t flags)
{
    constexpr uint32_t keepStatusFlag = 0x1;
    const int32_t beacon = device->queues.beaconQueue;
    if (devIsValid(*device) && beacon >= 0)
        halStopTxDma(device->hal, static_cast<uint32_t>(beacon));
    zel_hwq_stop_all(device, flags & keepStatusFlag);
}

void zel_tx_flush(ZelDevice* device)
{
    const WakeBracket awake{*device};
    zel_hwq_stop_all(device, 0);
}

void zel_tx_done_entry(ZelDevice* device) { zel_tx_done_service(device); }

} // namespace zel
