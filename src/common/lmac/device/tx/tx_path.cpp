// The device's direct transmit path: control fill, buffers and descriptors, the
// queues they go on, and the rate scenario with its protection.

#include "common/lmac/device/tx/tx_path.h"

#include <cstddef>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/rules.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/hal_call.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/rate/rate_ctrl.h"
#include "common/lmac/device/tx/aggr.h"
#include "common/lmac/device/txq.h"
#include "common/lmac/device/vap.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/rate_table.h"
#include "common/lmac/hal/tx_desc.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"

namespace zel {

namespace {

constexpr uint32_t seqSpace = 4096;
constexpr unsigned seqShift = 4;
constexpr uint8_t noRate = 0xFF;
constexpr uint8_t fixedRateTries = 4;
constexpr uint8_t multicastTries = 1;
constexpr uint8_t fragmentTries = 13;   // a fragment burst stays on one rate
constexpr uint32_t findTotalTries = 10;
constexpr uint16_t descPowerMax = 60;   // half dB
constexpr uint8_t smPowerSaveDynamic = 2;
// The 802.11 header as the path reads and writes it.
constexpr size_t fcFlagsOffset = 1;
constexpr size_t durationOffset = 2;
constexpr size_t seqControlOffset = 22;
constexpr uint8_t fcTypeMask = 0x0C;
constexpr uint8_t fcTypeControl = 0x04;
constexpr uint8_t fcMoreFragments = 0x04;
constexpr uint8_t fcMoreData = 0x20;

// HT air time (IEEE 802.11n-2009, 20.4.3): legacy and HT preambles, the service
// and tail bits, and the symbol times.
constexpr uint8_t rateCodeMcs = 0x80;
constexpr uint8_t rateCodeMcsMask = 0x0F;
constexpr unsigned rateCodeStreamShift = 3;
constexpr uint8_t rateCodeStreamMask = 0x0F;
constexpr uint32_t htPreambleUs = 36;
constexpr uint32_t htStreamTrainingUs = 4;
constexpr uint32_t serviceTailBits = 22;
constexpr uint32_t symbolUs = 4;
constexpr uint32_t shortGiSymbolTenthsNum = 18;   // 3.6 us as 18/5
constexpr uint32_t shortGiSymbolDen = 5;

// Data bits per OFDM symbol, MCS 0 to 15, at 20 and 40 MHz.
constexpr uint16_t htBitsPerSymbol[16][2] = {
    {26, 54},   {52, 108},  {78, 162},  {104, 216}, {156, 324}, {208, 432}, {234, 486}, {260, 540},
    {52, 108},  {104, 216}, {156, 324}, {208, 432}, {312, 648}, {416, 864}, {468, 972}, {520, 1080},
};

struct HeaderBits {
    uint8_t fc0;
    uint8_t fc1;
};

HeaderBits headerOf(const NBUF_DESC* frame)
{
    ByteReader r{{frame->data, osl_nbuf_len(frame)}};
    const uint8_t fc0 = r.u8();
    const uint8_t fc1 = r.u8();
    return r.ok() ? HeaderBits{fc0, fc1} : HeaderBits{};
}

void headerField16(NBUF_DESC* frame, size_t offset, uint16_t value)
{
    const uint16_t length = osl_nbuf_len(frame);
    if (length < offset + 2)
        return;
    ByteWriter w{{frame->data + offset, 2}};
    w.le16(value);
}

const HalRate& rateAt(const HalRateTable& table, uint32_t index)
{
    return table.info[index < halRateMax ? index : 0];
}

uint32_t ackTime(const HalRateTable& table, uint32_t index, bool shortPreamble)
{
    const HalRate& rate = rateAt(table, index);
    return shortPreamble ? rate.ackDurationShort : rate.ackDurationLong;
}

uint32_t airtimeOf(ZelDevice& device, uint32_t length, uint32_t rateIndex, bool width40, bool shortGi,
                   bool shortPreamble)
{
    const HalRateTable* table = device.radio.currentRates;
    if (table == nullptr)
        return 0;
    const uint8_t code = rateAt(*table, rateIndex).rateCode;
    if ((code & rateCodeMcs) == 0)
        return halFrameAirtime(device.hal, table, length, rateIndex, shortPreamble);
    const uint32_t bits = zel_tx_ht_bits_per_symbol(code & rateCodeMcsMask, width40);
    const uint32_t symbols = (8 * length + serviceTailBits + bits - 1) / bits;
    const uint32_t time =
        shortGi ? (symbols * shortGiSymbolTenthsNum + symbolUs) / shortGiSymbolDen : symbols * symbolUs;
    const uint32_t stream = (code >> rateCodeStreamShift) & rateCodeStreamMask;
    return time + htPreambleUs + htStreamTrainingUs * stream;
}

uint32_t bufFlagsOf(uint32_t frameFlags)
{
    struct Map {
        uint32_t from, to;
    };
    constexpr Map maps[] = {
        {txflag::Data, txbuf::Data},
        {txflag::AmpduAllowed, txbuf::AmpduAllowed},
        {txflag::ShortPreamble, txbuf::ShortPreamble},
        {txflag::PsPoll, txbuf::NoDurationUpdate},
        {txflag::ReadAirtime, txbuf::ReadAirtime},
    };
    uint32_t flags = 0;
    for (const Map& m : maps)
        if ((frameFlags & m.from) != 0)
            flags |= m.to;
    return flags;
}

bool aggregating(const ZelDevice& device, const zel_tx_control& control)
{
    return (control.frameFlags & txflag::AmpduAllowed) != 0 && device.flags.any(DevFlag::TxAggregation) &&
           control.node != nullptr;
}

zel_buf* lastOf(zel_buf* first)
{
    while (first->next != nullptr)
        first = first->next;
    return first;
}

uint32_t* linkWordOf(zel_buf& buffer) { return reinterpret_cast<uint32_t*>(buffer.desc); }

void fixedRateFill(ZelDevice& device, zel_tx_control& control)
{
    control.series[0].rateIndex = control.fixedRate != 0
                                      ? zel_rate_index_by_dot11rate(&device, control.node, control.fixedRate)
                                      : device.tx.mgmtRateIndex;
    control.series[0].tries = fixedRateTries;
}

} // namespace

uint32_t zel_tx_ht_bits_per_symbol(uint32_t mcs, bool width40)
{
    return htBitsPerSymbol[mcs & rateCodeMcsMask][width40 ? 1 : 0];
}

uint32_t zel_tx_tid_to_ac(uint32_t tid)
{
    constexpr uint8_t acOfTid[8] = {0, 1, 1, 2, 2, 2, 3, 3};
    return tid < 8 ? acOfTid[tid] : 3;
}

void zel_buf_list_cut(zel_buf_list& from, zel_buf* first, zel_buf* last, zel_buf_list& to)
{
    zel_buf* after = last->next;
    *first->prevLink = after;
    if (after != nullptr)
        after->prevLink = first->prevLink;
    else
        from.last = first->prevLink;
    first->prevLink = to.last;
    *to.last = first;
    last->next = nullptr;
    to.last = &last->next;
}

void zel_buf_list_concat(zel_buf_list& to, zel_buf_list& from)
{
    if (from.first == nullptr)
        return;
    *to.last = from.first;
    from.first->prevLink = to.last;
    to.last = from.last;
    zel_buf_list_init(from);
}

zel_buf* zel_tx_buf_take(ZelDevice* device)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    ZelTxBuffers& pool = device->queues.buffers;
    const SpinLockGuard locked{pool.freeLock};
    zel_buf* buffer = pool.freeList.first;
    if (buffer != nullptr)
        zel_buf_list_remove(pool.freeList, *buffer);
    return buffer;
}

void zel_tx_bufs_free(ZelDevice* device, zel_buf_list& list)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    if (list.first == nullptr)
        return;
    for (zel_buf* b = list.first; b != nullptr; b = b->next) {
        b->frame = nullptr;
        b->node = nullptr;
        b->txStatusBits = 0;
    }
    ZelTxBuffers& pool = device->queues.buffers;
    const SpinLockGuard locked{pool.freeLock};
    zel_buf_list_concat(pool.freeList, list);
}

void zel_tx_ctl_fill(ZelDevice* device, NBUF_DESC* frame, zel_tx_control* control)
{
    zel_tx_control& c = *control;
    for (zel_rate_series_entry& s : c.series)
        s = {.rateIndex = noRate, .tries = 0, .flags = 0, .spare = 0, .maxAggrLength = 0};
    const HeaderBits header = headerOf(frame);
    const bool shortPreamble = (c.frameFlags & txflag::ShortPreamble) != 0;
    const HalRateTable* table = device->radio.currentRates;

    if ((c.frameFlags & txflag::Data) == 0 || (c.frameFlags & txflag::NoRateControl) != 0) {
        fixedRateFill(*device, c);
    } else if ((c.frameFlags & txflag::Group) != 0) {
        uint8_t index = 0;
        const int32_t rows = table != nullptr ? table->rateCount : 0;
        for (int32_t i = 0; i < rows && i < static_cast<int32_t>(halRateMax); ++i)
            if (table->info[i].rateKbps == c.multicastRate) {
                index = static_cast<uint8_t>(i);
                break;
            }
        c.series[0].rateIndex = index;
        c.series[0].tries = multicastTries;
    } else if (aggregating(*device, c) && zel_tx_tid_owns_frames(device, c.node, osl_nbuf_get_tid(frame))) {
        // The aggregation scheduler chooses the rate when it forms the aggregate.
        c.tid = osl_nbuf_get_tid(frame);
        c.sequence = zel_tx_tid_seq_next(device, c.node, c.tid);
        headerField16(frame, seqControlOffset, static_cast<uint16_t>(c.sequence << seqShift));
    } else if (c.node == nullptr || c.node->rate == nullptr) {
        // Rate control knows no such node: the frame takes the management rate.
        fixedRateFill(*device, c);
    } else {
        device->tx.nonAggrDataSent = 1;
        const uint32_t ac = zel_tx_tid_to_ac(osl_nbuf_get_tid(frame));
        // With aggregation on, rate control logs only the finds marked this way.
        device->flags2.set(DevFlag2::RateCtrlHint);
        zel_rate_findrate(device, c.node, shortPreamble ? 1 : 0, c.frameLength, findTotalTries,
                          rcfind::ProbeAllowed, ac, c.series, nullptr, 0);
        if (c.series[0].rateIndex == noRate)
            c.series[0].rateIndex = c.node->lastRateIndex;
        else
            c.node->lastRateIndex = c.series[0].rateIndex;
    }

    const bool control802 = (header.fc0 & fcTypeMask) == fcTypeControl;
    if ((c.descFlags & txdesc::NoAck) == 0 && !control802 && table != nullptr) {
        const uint8_t rate = c.series[0].rateIndex;
        uint32_t duration = ackTime(*table, rate, shortPreamble);
        if ((header.fc1 & fcMoreFragments) != 0)
            duration = 2 * duration + airtimeOf(*device, c.nextFragmentLength, rate, false, false, shortPreamble);
        if ((c.frameFlags & txflag::Fragment) != 0) {
            c.series[0].tries = fragmentTries;
            for (unsigned i = 1; i < rcSeriesMax; ++i)
                c.series[i] = {.rateIndex = noRate, .tries = 0, .flags = 0, .spare = 0, .maxAggrLength = 0};
        }
        headerField16(frame, durationOffset, static_cast<uint16_t>(duration));
    }
    c.descFlags |= txdesc::CompletionInterrupt;
    if (shortPreamble)
        ++device->stats.tx.shortPreamble;
    if ((c.descFlags & txdesc::NoAck) != 0)
        ++device->stats.tx.noAck;
}

uint32_t zel_tx_submit(ZelDevice* device, NBUF_DESC* frame, zel_tx_control* control)
{
    control->device = device;
    zel_tx_ctl_fill(device, frame, control);
    zel_tx_submit_frame(device->os, frame, 0, control);
    return 0;
}

uint32_t zel_tx_submit_frame(OS_DEV_INFO* os, NBUF_DESC* frame, uint32_t, zel_tx_control* control)
{
    ZelDevice* device = control->device;
    OslNbufFragment segments[oslNbufMaxFragments];
    const uint32_t count = osl_nbuf_frag_list(os, frame, segments);
    if (count != 0 && zel_tx_frame_dispatch(frame, segments, count, control) == NDIS_STATUS_SUCCESS)
        return 0;
    // A frame that took a sequence number of its identifier gives it back, so that
    // the block-ack window has no hole.
    const uint8_t tid = osl_nbuf_get_tid(frame);
    if (aggregating(*device, *control) && zel_tx_tid_owns_frames(device, control->node, tid))
        zel_tx_tid_seq_return(device, control->node, tid);
    const DevUpcallTable* up = device->upcalls;
    if (up != nullptr && up->txComplete != nullptr) {
        const DevTxCompletion failed{.status = 0, .flags = txdone::NotDelivered};
        up->txComplete(frame, &failed);
    }
    return 0;
}

NDIS_STATUS zel_tx_frame_dispatch(NBUF_DESC* frame, const OslNbufFragment* segments, uint32_t count,
                                  zel_tx_control* control)
{
    zel_tx_control& c = *control;
    ZelDevice* device = c.device;
    HalState* hal = device->hal;
    zel_txq* queue = zel_txq_get(device, c.queue);
    if (queue == nullptr)
        return NDIS_STATUS_FAILURE;

    zel_buf_list taken;
    zel_buf_list_init(taken);
    zel_buf* first = nullptr;
    zel_buf* previous = nullptr;
    const uint8_t tid = osl_nbuf_get_tid(frame);
    for (uint32_t i = 0; i < count; ++i) {
        zel_buf* b = zel_tx_buf_take(device);
        if (b == nullptr) {
            zel_tx_bufs_free(device, taken);
            ++device->stats.tx.noBuffer;
            if (c.queue < zelTxQueues)
                ++device->stats.tx.noBufferPerQueue[c.queue];
            return NDIS_STATUS_RESOURCES;
        }
        zel_buf_list_append(taken, *b);
        b->tx = {};
        b->tx.frameLength = c.frameLength;
        b->tx.flags = bufFlagsOf(c.frameFlags);
        b->tx.descFlags = static_cast<uint16_t>(c.descFlags);
        b->tx.keyType = c.keyType;
        b->tx.tid = tid;
        b->tx.sequence = c.sequence;
        for (unsigned s = 0; s < rcSeriesMax; ++s)
            b->tx.series[s] = c.series[s];
        b->node = c.node;
        b->frame = frame;
        b->dataAddress = segments[i].busAddress;
        b->lastBuf = nullptr;
        b->nextSubframe = nullptr;
        b->doneLink = nullptr;
        b->txStatusBits = 0;
        HalTxDescWords& words = halTxWords(b->desc);
        words.word[0] = 0;
        words.word[1] = segments[i].busAddress;
        halTxStatusOf(b->desc) = {};
        const uint32_t last = i + 1 == count ? 1 : 0;
        if (i == 0) {
            halSet11nTxDesc(hal, b->desc, c.frameLength, c.packetType,
                                      c.txPower < descPowerMax ? c.txPower : descPowerMax, c.keyIndex, c.keyType,
                                      c.descFlags);
            halFillTxDesc(hal, b->desc, segments[i].length, 1, last, b->desc);
            first = b;
        } else {
            halTxWords(previous->desc).word[0] = static_cast<uint32_t>(b->descAddress);
            halFillTxDesc(hal, b->desc, segments[i].length, 0, last, first->desc);
        }
        previous = b;
    }
    first->lastBuf = previous;
    for (zel_buf* b = first; b != nullptr; b = b->next)
        b->frameLast = previous;

    if (aggregating(*device, c)) {
        const SpinLockGuard locked{queue->lock};
        if (zel_tx_tid_owns_frames(device, c.node, tid)) {
            zel_tx_aggr_tid_send(device, queue, first);
            return NDIS_STATUS_SUCCESS;
        }
        zel_tx_tid_window_step(device, c.node, tid);
        first->tx.subframes = 1;
        zel_tx_desc_build_queue(device, first);
        zel_tx_txqaddbuf(device, queue, taken);
        return NDIS_STATUS_SUCCESS;
    }

    first->tx.subframes = 1;
    if ((c.frameFlags & txflag::BlockAckReq) != 0)
        first->tx.flags |= txbuf::ResumeTid;
    zel_tx_desc_build_queue(device, first);
    if ((c.frameFlags & txflag::Group) != 0) {
        ZelVap* vap = c.vapIndex < devVapSlots ? device->vaps[c.vapIndex] : nullptr;
        if (vap != nullptr) {
            const SpinLockGuard locked{vap->txq.lock};
            if ((c.frameFlags & txflag::McastQueue) != 0 || vap->txq.depth != 0) {
                zel_tx_mcastqaddbuf(device, &vap->txq, taken);
                return NDIS_STATUS_SUCCESS;
            }
        }
    }
    const SpinLockGuard locked{queue->lock};
    zel_tx_txqaddbuf(device, queue, taken);
    return NDIS_STATUS_SUCCESS;
}

void zel_tx_txqaddbuf(ZelDevice* device, zel_txq* queue, zel_buf_list& list)
{
    assertHeld(queue->lock, ZEL_HERE);
    zel_buf* first = list.first;
    if (first == nullptr)
        return;
    HalState* hal = device->hal;
    zel_buf* last = lastOf(first);
    zel_buf_list_concat(queue->frames, list);
    ++queue->depth;
    ++queue->queuedTotal;
    queue->lastBuffer = last;
    const auto address = static_cast<uint32_t>(first->descAddress);
    if (queue->link == nullptr)
        halSetTxDP(hal, queue->number, address);
    else
        *queue->link = address;
    queue->link = linkWordOf(*last);
    halStartTxDma(hal, queue->number);
}

void zel_tx_mcastqaddbuf(ZelDevice* device, zel_txq* queue, zel_buf_list& list)
{
    assertHeld(queue->lock, ZEL_HERE);
    zel_buf* first = list.first;
    if (first == nullptr)
        return;
    // An interface's queue starts zeroed; its list is set up on first use.
    if (queue->frames.last == nullptr)
        zel_buf_list_init(queue->frames);
    halSetInterrupts(*device, 0);
    if (queue->depth != 0 && queue->lastBuffer != nullptr && queue->lastBuffer->frame != nullptr) {
        NBUF_DESC* previous = queue->lastBuffer->frame;
        if (osl_nbuf_len(previous) > fcFlagsOffset)
            previous->data[fcFlagsOffset] |= fcMoreData;
    }
    zel_buf* last = lastOf(first);
    zel_buf_list_concat(queue->frames, list);
    ++queue->depth;
    ++queue->queuedTotal;
    if (queue->link != nullptr)
        *queue->link = static_cast<uint32_t>(first->descAddress);
    queue->link = linkWordOf(*last);
    queue->lastBuffer = last;
    halSetInterrupts(*device, device->radio.interruptMask);
}

uint32_t zel_tx_airtime_calc(const zel_buf* buffer, ZelDevice* device, uint8_t rateIndex, uint32_t width40,
                             uint32_t shortGi, uint32_t shortPreamble)
{
    const zel_tx_buf_state& st = buffer->tx;
    const uint32_t length = (st.flags & txbuf::Aggregate) != 0 ? st.aggrLength : st.frameLength;
    return airtimeOf(*device, length, rateIndex, width40 != 0, shortGi != 0, shortPreamble != 0);
}

void zel_tx_desc_build_queue(ZelDevice* device, zel_buf* first)
{
    const HalRateTable* table = device->radio.currentRates;
    if (table == nullptr)
        return;
    HalState* hal = device->hal;
    const ZelTxPath& path = device->tx;
    zel_tx_buf_state& st = first->tx;
    const bool shortPreamble = (st.flags & txbuf::ShortPreamble) != 0;
    const bool noAck = (st.descFlags & txdesc::NoAck) != 0;
    const bool aggregate = (st.flags & txbuf::Aggregate) != 0;
    const bool ht = device->flags2.any(DevFlag2::Aggregation);

    uint8_t finalRate = 0;
    for (const zel_rate_series_entry& s : st.series)
        if (s.tries != 0)
            finalRate = s.rateIndex;
    uint32_t protFlags = st.descFlags & (txdesc::Rts | txdesc::CtsToSelf);
    uint32_t controlIndex = rateAt(*table, finalRate).controlRate;
    const uint32_t protectionControl = rateAt(*table, path.protectionRateIndex).controlRate;
    bool protect = false;
    bool multiStreamProtect = false;

    const uint32_t mode = device->queues.protectionMode;
    const HalPhy phy = rateAt(*table, finalRate).phy;
    if ((st.descFlags & txdesc::Rts) != 0) {
        protect = true;
    } else if ((mode == txprot::RtsCts || mode == txprot::CtsToSelf) &&
               (phy == HalPhy::Ofdm || phy == HalPhy::Ht) && !noAck) {
        protect = true;
        protFlags = mode == txprot::RtsCts ? txdesc::Rts : txdesc::CtsToSelf;
        controlIndex = protectionControl;
        ++device->tx.protectedFrames;
        ++device->stats.tx.protectedByMode;
    }
    if (ht && (st.flags & txbuf::Data) != 0) {
        if (!protect)
            protFlags = txdesc::Rts;  // names the kind only; no series asks for it
        if (first->node != nullptr && first->node->smPowerSave == smPowerSaveDynamic) {
            if ((st.flags & txbuf::BurstMember) != 0) {
                protFlags = 0;
            } else {
                protFlags = txdesc::Rts;
                multiStreamProtect = true;
            }
        }
    }
    if (path.burstEnabled != 0 && (!aggregate || st.aggrLength < path.burstLengthThreshold)) {
        protFlags = txdesc::Rts;
        controlIndex = protectionControl;
        protect = true;
    }
    if (aggregate && st.aggrLength > device->radio.rtsAggrLimit) {
        protFlags &= ~txdesc::Rts;
        protect = protect && protFlags != 0;
    }

    HalRateSeries series[halTxSeriesCount]{};
    for (unsigned i = 0; i < halTxSeriesCount; ++i) {
        const zel_rate_series_entry& s = st.series[i];
        if (s.tries == 0)
            continue;
        const HalRate& rate = rateAt(*table, s.rateIndex);
        series[i].tries = s.tries;
        series[i].rate = rate.rateCode | (shortPreamble ? rate.shortPreamble : 0);
        series[i].packetDuration = zel_tx_airtime_calc(first, device, s.rateIndex, s.flags & rcseries::Width40,
                                                       s.flags & rcseries::ShortGi, shortPreamble ? 1 : 0);
        series[i].chainMask = device->radio.txChainMask;
        uint32_t flags = 0;
        if ((s.flags & rcseries::Width40) != 0)
            flags |= haltx::Series40MHz;
        if ((s.flags & rcseries::ShortGi) != 0)
            flags |= haltx::SeriesShortGi;
        if ((s.flags & rcseries::RtsCts) != 0)
            flags |= haltx::SeriesRtsCts;
        if ((s.flags & rcseries::Stbc) != 0)
            flags |= haltx::SeriesStbc;
        if (protect || (multiStreamProtect && (s.flags & rcseries::DualStream) != 0))
            flags |= haltx::SeriesRtsCts;
        series[i].flags = flags;
    }

    uint32_t ctsDuration = 0;
    if (!ht && protFlags != 0) {
        if ((protFlags & txdesc::Rts) != 0)
            ctsDuration += ackTime(*table, controlIndex, shortPreamble);
        ctsDuration += series[0].packetDuration;
        if (!noAck)
            ctsDuration += ackTime(*table, finalRate, shortPreamble);
        for (unsigned i = 1; i < halTxSeriesCount; ++i)
            series[i] = {};
    }
    const HalRate& control = rateAt(*table, controlIndex);
    const uint32_t controlCode = control.rateCode | (shortPreamble ? control.shortPreamble : 0);
    zel_buf* last = first->lastBuf != nullptr ? first->lastBuf : first;
    halSet11nRateScenario(hal, first->desc, last->desc, (st.flags & txbuf::NoDurationUpdate) == 0,
                                    controlCode, ctsDuration, series, halTxSeriesCount, protFlags);
    if (path.burstEnabled != 0 && protFlags != 0)
        halSet11nBurstDuration(hal, first->desc, path.burstDuration);
}

uint32_t zel_tx_protect_check(ZelDevice* device, ZelNode* node, uint32_t tid)
{
    return device->tx.amsduInAmpdu != 0 && node != nullptr && zel_tx_tid_amsdu_allowed(device, node, tid) ? 1 : 0;
}

} // namespace zel
