// Transmit block-ack sessions: the ADDBA state of each traffic identifier, its
// window of outstanding subframes and sequence numbers, and the scheduling of
// identifiers on their hardware queue.
//
// Each traffic identifier's lists, pause count, window and frame queue are guarded
// by the spin lock of its hardware queue. The WMI commands wait for the target, so
// they are always sent with no queue lock held. A pending ADDBA request is ended
// by whoever wins the compare-and-exchange of its pending word (response, time-out
// or teardown), so its pause is undone exactly once.

#include "common/lmac/device/tx/aggr.h"

#include "base/atomic.h"
#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/rules.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/wmi_commands.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/rate/rate_ctrl.h"
#include "common/lmac/device/tx/tx_done.h"
#include "common/lmac/device/tx/tx_path.h"
#include "common/lmac/device/txq.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/rate_table.h"
#include "common/lmac/hal/tx_desc.h"

namespace zel {

namespace {

constexpr uint16_t seqMask = txSeqModulo - 1;
constexpr uint32_t slotMask = txWindowSlots - 1;
constexpr uint8_t wmiNodeIndex = 0;
constexpr uint8_t wmiAggrDisable = 0;
constexpr uint8_t wmiAggrEnable = 1;
constexpr uint8_t noRate = 0xFF;
constexpr uint32_t singleFrameTries = 10;
// The chip's smallest MPDU start spacing.
// The hardware queue holds this many frames before new ones wait on their identifier.
constexpr uint32_t hwqBacklog = 2;

// The ADDBA parameter set: block-ack policy, identifier and buffer size.
constexpr uint16_t addbaPolicyImmediate = 0x2;
constexpr uint16_t addbaAmsduSupported = 0x1;
constexpr unsigned addbaTidShift = 2;
constexpr uint16_t addbaTidMask = 0xF;
constexpr unsigned addbaBufferShift = 6;
constexpr unsigned seqCtlShift = 4;

// Access category of an identifier, and the HAL access category of each record.
constexpr uint32_t halAcOfRecord[txAcCount] = {1, 0, 2, 3};

uint16_t seqDistance(uint16_t sequence, uint16_t start) { return static_cast<uint16_t>((sequence - start) & seqMask); }

zel_tx_tid* tidOf(ZelNode* node, uint32_t tid)
{
    return node != nullptr && tid < txTidCount ? &node->txAggr.tids[tid] : nullptr;
}

zel_txq* queueOf(ZelDevice* device, const zel_tx_tid& t)
{
    return t.ac != nullptr ? zel_txq_get(device, t.ac->hwq) : nullptr;
}

bool sessionActive(const zel_tx_tid& t) { return (t.sessionFlags & txsession::Active) != 0; }

void buildListOf(zel_buf_list& list, zel_buf* first, zel_buf* last)
{
    list.first = first;
    first->prevLink = &list.first;
    last->next = nullptr;
    list.last = &last->next;
}

zel_buf* frameLastOf(zel_buf* first) { return first->frameLast != nullptr ? first->frameLast : first; }

void addbaCancel(zel_tx_tid& t)
{
    if (atomicCompareExchange(t.addbaPending, 1u, 0u) == 1u)
        zel_timer_stop(t.addbaTimer, false);
}

void aggrCommand(ZelDevice* device, uint32_t tid, uint8_t enable, uint8_t limit)
{
    zel_wmi_tx_aggr_enable(device, wmiNodeIndex, static_cast<uint8_t>(tid), enable, limit);
}

// Under the queue lock.
void pause(zel_tx_tid& t) { ++t.paused; }

// Under the queue lock.
void windowInsert(ZelDevice* device, zel_tx_tid& t, zel_buf* first)
{
    (void)device;
    if ((first->tx.flags & txbuf::Retransmit) != 0)
        return;   // still holds its slot
    const uint32_t index = seqDistance(first->tx.sequence, t.windowStart);
    if (index >= txWindowSlots)
        return;   // never inside a window; the callers check the window first
    const uint32_t slot = (t.head + index) & slotMask;
    t.window[slot] = first;
    if (index >= ((t.tail - t.head) & slotMask))
        t.tail = (slot + 1) & slotMask;
}

void findRate(ZelDevice* device, ZelNode* node, zel_buf* first)
{
    zel_rate_series (&series)[rcSeriesMax] = first->tx.series;
    for (zel_rate_series& s : series)
        s = {.rateIndex = noRate, .tries = 0, .flags = 0, .spare = 0, .maxAggrLength = 0};
    // With aggregation on, rate control logs only the finds marked this way.
    device->flags2.set(DevFlag2::RateCtrlHint);
    if (node->rate != nullptr)
        zel_rate_findrate(device, node, (first->tx.flags & txbuf::ShortPreamble) != 0 ? 1 : 0,
                          first->tx.frameLength, singleFrameTries, rcfind::ProbeAllowed,
                          zel_tx_tid_to_ac(first->tx.tid), series, nullptr, 0);
    if (series[0].rateIndex == noRate) {
        series[0].rateIndex = node->lastRateIndex;
        series[0].tries = singleFrameTries;
    } else {
        node->lastRateIndex = series[0].rateIndex;
    }
}

// Under the queue lock. Sends one frame, whose buffers are `one`, unaggregated;
// as a window member it enters the window, else the window start moves past it.
void sendSingle(ZelDevice* device, zel_txq* queue, zel_tx_tid& t, zel_buf_list& one, bool member)
{
    zel_buf* first = one.first;
    first->lastBuf = frameLastOf(first);
    first->nextSubframe = nullptr;
    first->tx.subframes = 1;
    first->tx.flags &= ~txbuf::Aggregate;
    findRate(device, t.node, first);
    if (member) {
        first->tx.flags |= txbuf::InWindow;
        windowInsert(device, t, first);
    } else {
        first->tx.flags &= ~txbuf::InWindow;
        t.windowStart = static_cast<uint16_t>((t.windowStart + 1) & seqMask);
    }
    zel_tx_desc_build_queue(device, first);
    zel_tx_txqaddbuf(device, queue, one);
}

// Under the queue lock. Takes the identifier's first queued frame off its queue.
void takeFirst(zel_tx_tid& t, zel_buf_list& one)
{
    zel_buf_list_init(one);
    zel_buf* first = t.frames.first;
    zel_buf_list_cut(t.frames, first, frameLastOf(first), one);
}

// Under the queue lock.
void enlist(zel_txq* queue, zel_tx_tid& t)
{
    if (t.paused != 0 || t.scheduled != 0 || t.ac == nullptr)
        return;
    zel_tx_ac& ac = *t.ac;
    t.scheduled = 1;
    t.next = nullptr;
    t.prevLink = ac.tidLast;
    *ac.tidLast = &t;
    ac.tidLast = &t.next;
    if (ac.scheduled != 0)
        return;
    ac.scheduled = 1;
    if (queue->acLast == nullptr)
        queue->acLast = &queue->acFirst;
    ac.next = nullptr;
    ac.prevLink = queue->acLast;
    *queue->acLast = &ac;
    queue->acLast = &ac.next;
}

// Under the queue lock.
void tidUnlink(zel_tx_tid& t)
{
    if (t.scheduled == 0)
        return;
    zel_tx_ac& ac = *t.ac;
    *t.prevLink = t.next;
    if (t.next != nullptr)
        t.next->prevLink = t.prevLink;
    else
        ac.tidLast = t.prevLink;
    t.next = nullptr;
    t.prevLink = nullptr;
    t.scheduled = 0;
}

// Under the queue lock.
void acUnlink(zel_txq* queue, zel_tx_ac& ac)
{
    if (ac.scheduled == 0)
        return;
    *ac.prevLink = ac.next;
    if (ac.next != nullptr)
        ac.next->prevLink = ac.prevLink;
    else
        queue->acLast = ac.prevLink;
    ac.next = nullptr;
    ac.prevLink = nullptr;
    ac.scheduled = 0;
}

// Under the queue lock, which is let go around each completion: every queued frame
// fails; the sequence numbers go back to the window start.
void tidEmpty(ZelDevice* device, zel_txq* queue, zel_tx_tid& t)
{
    while (t.frames.first != nullptr) {
        zel_buf_list one;
        takeFirst(t, one);
        zel_buf* first = one.first;
        if ((first->tx.flags & txbuf::Retransmit) != 0)
            zel_tx_window_release(device, t.node, t.tid, first->tx.sequence);
        queue->lock.release();
        zel_tx_buf_done(device, first, one, false);
        queue->lock.acquire();
    }
    t.nextSeq = t.windowStart;
    t.tail = t.head;
}

// Under the queue lock. Resume; with `flush` every queued frame then leaves as a
// single frame outside the window.
bool resume(ZelDevice* device, zel_txq* queue, zel_tx_tid& t, bool flush)
{
    if (t.paused != 0)
        --t.paused;
    if (t.paused != 0)
        return false;
    if (flush) {
        while (t.frames.first != nullptr) {
            zel_buf_list one;
            takeFirst(t, one);
            sendSingle(device, queue, t, one, false);
        }
        return false;
    }
    if (t.frames.first == nullptr)
        return false;
    enlist(queue, t);
    return true;
}

void pushOut(ZelDevice* device, zel_tx_tid& t)
{
    zel_txq* queue = queueOf(device, t);
    if (queue == nullptr)
        return;
    const SpinLockGuard locked{queue->lock};
    resume(device, queue, t, true);
}

// Why aggregate formation stopped.
enum class FormStatus : uint8_t { QueueEmpty = 0, WindowClosed = 1, Limit = 2 };

constexpr uint32_t delimiterBytes = 4;
constexpr uint32_t shortFrameDelimiterBase = 252;
constexpr uint32_t shortFrameLength = 256;
constexpr uint32_t encryptedDelimiters = 10;
constexpr uint32_t noLengthLimit = 0xFFFF;
constexpr uint8_t htRateCodeMcsMask = 0x7F;

// The largest aggregate the rate series of the first subframe allow.
uint32_t lengthLimitOf(const ZelDevice* device, const ZelNode* node, const zel_buf* first)
{
    const HalRateTable* table = device->radio.currentRates;
    uint32_t limit = noLengthLimit;
    for (const zel_rate_series_entry& s : first->tx.series) {
        if (s.tries == 0)
            continue;
        if (table == nullptr || s.rateIndex >= halRateMax ||
            table->info[s.rateIndex].phy != HalPhy::Ht)
            return 0;   // a rate without aggregation: the frame goes alone
        if (s.maxAggrLength < limit)
            limit = s.maxAggrLength;
    }
    if (device->config.aggrLimit < limit)
        limit = device->config.aggrLimit;
    if (node->txAggr.maxAmpduLength != 0 && node->txAggr.maxAmpduLength < limit)
        limit = node->txAggr.maxAmpduLength;
    return limit;
}


// Under the queue lock. Moves frames from the head of the identifier's queue into
// `aggr`, marking and linking them as subframes and entering them in the window.
FormStatus formAggr(ZelDevice* device, zel_tx_tid& t, zel_buf_list& aggr, uint32_t turnFrames, uint32_t& taken,
                    zel_buf*& lastSubframe)
{
    HalState* hal = device->hal;
    const uint32_t halfWindow = t.windowSize / 2u;
    uint32_t subframeLimit = device->config.aggrSubframes < halfWindow ? device->config.aggrSubframes : halfWindow;
    // A window of one, or no configured maximum, still lets frames leave one by one.
    if (subframeLimit == 0)
        subframeLimit = 1;
    uint32_t aggrLength = 0;
    uint32_t padding = 0;
    uint32_t lengthLimit = 0;
    zel_buf* first = nullptr;
    taken = 0;
    lastSubframe = nullptr;
    while (t.frames.first != nullptr) {
        zel_buf* f = t.frames.first;
        if (seqDistance(f->tx.sequence, t.windowStart) >= t.windowSize)
            return FormStatus::WindowClosed;
        if (first == nullptr) {
            findRate(device, t.node, f);
            lengthLimit = lengthLimitOf(device, t.node, f);
        }
        const uint32_t cost = f->tx.frameLength + delimiterBytes;
        if (taken != 0 && lengthLimit < aggrLength + padding + cost)
            return FormStatus::Limit;
        if (turnFrames + taken >= subframeLimit)
            return FormStatus::Limit;
        aggrLength += padding + cost;
        const uint32_t delimiters = zel_tx_aggr_delimiters(device, t.node, first != nullptr ? first : f, f);
        padding = (delimiterBytes - cost % delimiterBytes) % delimiterBytes + delimiterBytes * delimiters;

        zel_buf* fLast = frameLastOf(f);
        zel_buf_list_cut(t.frames, f, fLast, aggr);
        halTxWords(fLast->desc).word[0] = 0;
        f->tx.flags |= txbuf::InWindow;
        f->nextSubframe = nullptr;
        windowInsert(device, t, f);
        for (zel_buf* b = f; b != nullptr; b = b == fLast ? nullptr : b->next)
            halSet11nAggrMiddle(hal, b->desc, delimiters);
        if (lastSubframe != nullptr) {
            halTxWords(frameLastOf(lastSubframe)->desc).word[0] = static_cast<uint32_t>(f->descAddress);
            lastSubframe->nextSubframe = f;
        }
        if (first == nullptr)
            first = f;
        lastSubframe = f;
        ++taken;
        first->tx.aggrLength = static_cast<uint16_t>(aggrLength);
        first->tx.subframes = static_cast<uint8_t>(taken);
    }
    return FormStatus::QueueEmpty;
}

// Under the queue lock. Sends the identifier's queued frames, as aggregates where
// the rate and the window allow, until the window closes or the hardware queue
// has enough.
void serve(ZelDevice* device, zel_txq* queue, zel_tx_tid& t)
{
    HalState* hal = device->hal;
    uint32_t turnFrames = 0;
    while (t.frames.first != nullptr) {
        zel_buf_list aggr;
        zel_buf_list_init(aggr);
        uint32_t taken = 0;
        zel_buf* lastSubframe = nullptr;
        const FormStatus status = formAggr(device, t, aggr, turnFrames, taken, lastSubframe);
        if (taken == 0)
            return;
        zel_buf* first = aggr.first;
        zel_buf* last = frameLastOf(lastSubframe);
        first->lastBuf = last;
        if (taken == 1) {
            first->tx.flags &= ~txbuf::Aggregate;
            for (zel_buf* b = first; b != nullptr; b = b->next)
                halClr11nAggr(hal, b->desc);
        } else {
            first->tx.flags |= txbuf::Aggregate;
            halSet11nAggrFirst(hal, first->desc, first->tx.aggrLength);
            for (zel_buf* b = lastSubframe; b != nullptr; b = b->next)
                halSet11nAggrLast(hal, b->desc);
            ++queue->aggrDepth;
        }
        turnFrames += taken;
        zel_tx_desc_build_queue(device, first);
        zel_tx_txqaddbuf(device, queue, aggr);
        if (queue->depth >= hwqBacklog || status == FormStatus::WindowClosed)
            return;
    }
}

bool aggrEnabled(const ZelDevice* device) { return device->flags.any(DevFlag::TxAggregation); }

} // namespace

uint32_t zel_tx_aggr_delimiters(const ZelDevice* device, const ZelNode* node, const zel_buf* first,
                                const zel_buf* frame)
{
    const uint32_t length = frame->tx.frameLength;
    uint32_t delimiters = length + delimiterBytes < shortFrameLength ? (shortFrameDelimiterBase - length) / 4 : 0;
    if (frame->tx.keyType != 0)
        delimiters += encryptedDelimiters;
    const uint32_t spacing = node->txAggr.mpduSpacing;
    const HalRateTable* table = device->radio.currentRates;
    const zel_rate_series_entry& s0 = first->tx.series[0];
    if (spacing != 0 && table != nullptr && s0.rateIndex < halRateMax) {
        uint32_t symbols = (s0.flags & rcseries::ShortGi) != 0 ? (spacing * 5 - 4) / 18 : spacing / 4;
        if (symbols == 0)
            symbols = 1;
        const uint32_t mcs = table->info[s0.rateIndex].rateCode & htRateCodeMcsMask;
        const uint32_t minimum = symbols * zel_tx_ht_bits_per_symbol(mcs, (s0.flags & rcseries::Width40) != 0) / 8;
        if (length < minimum && (minimum - length) / 4 > delimiters)
            delimiters = (minimum - length) / 4;
    }
    return delimiters;
}

// --- Node life cycle ---------------------------------------------------------

void zel_tx_node_prepare(ZelDevice* device, ZelNode* node)
{
    assertPassiveLevel(ZEL_HERE);
    if (!aggrEnabled(device))
        return;
    ZelTxNodeAggr& a = node->txAggr;
    a.maxAmpduLength = static_cast<uint16_t>(device->config.aggrLimit);
    for (uint32_t i = 0; i < txTidCount; ++i) {
        zel_tx_tid& t = a.tids[i];
        t.tid = i;
        t.windowStart = 0;
        t.nextSeq = 0;
        t.windowSize = txWindowDefault;
        t.head = 0;
        t.tail = 0;
        t.scheduled = 0;
        t.paused = 0;
        t.teardownPending = 0;
        zel_buf_list_init(t.frames);
        t.next = nullptr;
        t.prevLink = nullptr;
        t.node = node;
        t.ac = &a.acs[zel_tx_tid_to_ac(i)];
        for (zel_buf*& slot : t.window)
            slot = nullptr;
        zel_timer_setup(*device->os, &t.addbaTimer, addbaTimeoutMs, zel_addba_timer, &t);
        t.sessionFlags = 0;
        t.addbaPending = 0;
        t.addbaAttempts = 0;
        t.addbaStatus = addbaStatusNone;
        aggrCommand(device, i, wmiAggrDisable, 0);
    }
    for (uint32_t i = 0; i < txAcCount; ++i) {
        zel_tx_ac& ac = a.acs[i];
        ac = {};
        ac.tidLast = &ac.tidFirst;
        ac.hwq = static_cast<uint32_t>(zel_hwq_number(device, hwqtype::Data, halAcOfRecord[i]));
    }
}

void zel_tx_node_timers_stop(ZelDevice* device, ZelNode* node)
{
    assertPassiveLevel(ZEL_HERE);
    (void)device;
    for (zel_tx_tid& t : node->txAggr.tids)
        if (zel_timer_valid(t.addbaTimer))
            zel_timer_stop(t.addbaTimer, false);
}

void zel_tx_node_release(ZelDevice* device, ZelNode* node)
{
    assertPassiveLevel(ZEL_HERE);
    // The timers are stopped with no queue lock held: their handler takes it.
    for (zel_tx_tid& t : node->txAggr.tids)
        addbaCancel(t);
    for (zel_tx_ac& ac : node->txAggr.acs) {
        zel_txq* queue = zel_txq_get(device, ac.hwq);
        if (queue == nullptr || ac.tidLast == nullptr)
            continue;
        const SpinLockGuard locked{queue->lock};
        acUnlink(queue, ac);
        for (zel_tx_tid& t : node->txAggr.tids) {
            if (t.ac != &ac)
                continue;
            tidUnlink(t);
            tidEmpty(device, queue, t);
            t.sessionFlags &= ~txsession::Active;
            t.addbaAttempts = 0;
            t.addbaStatus = addbaStatusNone;
            t.teardownPending = 0;
        }
    }
}

void zel_tx_node_hold(ZelDevice* device, ZelNode* node)
{
    if (!aggrEnabled(device))
        return;
    for (zel_tx_tid& t : node->txAggr.tids) {
        zel_txq* queue = queueOf(device, t);
        if (queue == nullptr)
            continue;
        const SpinLockGuard locked{queue->lock};
        pause(t);
    }
}

void zel_tx_node_release_hold(ZelDevice* device, ZelNode* node)
{
    if (!aggrEnabled(device))
        return;
    for (zel_tx_tid& t : node->txAggr.tids) {
        if (sessionActive(t))
            zel_tx_tid_release_hold(device, node, t.tid);
        else
            pushOut(device, t);
    }
}

// --- Device operations -------------------------------------------------------

uint32_t zel_tx_aggr_may_start(ZelDevice* device, ZelNode* node, uint32_t tid)
{
    zel_tx_tid* t = tidOf(node, tid);
    if (!aggrEnabled(device) || t == nullptr || t->teardownPending != 0 || sessionActive(*t) ||
        atomicLoad(t->addbaPending) != 0 || t->addbaAttempts >= addbaAttemptsMax)
        return 0;
    ++t->addbaAttempts;
    return 1;
}

void zel_tx_addba_params_set(ZelDevice*, ZelNode* node, uint16_t maxLength, uint32_t spacing)
{
    node->txAggr.maxAmpduLength = maxLength;
    node->txAggr.mpduSpacing = static_cast<uint16_t>(spacing);
}

uint32_t zel_tx_aggr_density_get(ZelDevice* device, ZelNode* node, uint8_t density)
{
    uint32_t minimum = 0;
    HalState* hal = device->hal;
    if (hal != nullptr && hal->methods.getCapability != nullptr)
        halGetCapability(hal, HalCap::MinMpduDensity, 0, &minimum);
    node->txAggr.density = static_cast<uint8_t>(density > minimum ? density : minimum);
    return node->txAggr.density;
}

void zel_addba_req_build(ZelDevice* device, ZelNode* node, uint32_t tid, uint8_t* paramSet, uint8_t* timeout,
                         uint8_t* startSeq, uint32_t bufferSize)
{
    zel_tx_tid* t = tidOf(node, tid);
    if (t == nullptr)
        return;
    const uint16_t params = static_cast<uint16_t>(addbaPolicyImmediate | (tid & addbaTidMask) << addbaTidShift |
                                                  bufferSize << addbaBufferShift);
    const uint16_t seqCtl = static_cast<uint16_t>(t->windowStart << seqCtlShift);
    // Little-endian fields, as the frame carries them.
    ByteWriter{paramSet, sizeof params}.le16(params);
    ByteWriter{timeout, sizeof(uint16_t)}.le16(0);
    ByteWriter{startSeq, sizeof seqCtl}.le16(seqCtl);

    if (atomicCompareExchange(t->addbaPending, 0u, 1u) == 0u && !zel_timer_running(t->addbaTimer))
        zel_timer_arm(t->addbaTimer);
    zel_txq* queue = queueOf(device, *t);
    if (queue == nullptr)
        return;
    const SpinLockGuard locked{queue->lock};
    pause(*t);
}

void zel_addba_resp_rx_handle(ZelDevice* device, ZelNode* node, uint16_t status, const uint8_t* paramSetBytes,
                              uint16_t)
{
    ByteReader field{paramSetBytes, sizeof(uint16_t)};
    const uint16_t params = field.le16();
    zel_tx_tid* t = tidOf(node, params >> addbaTidShift & addbaTidMask);
    if (t == nullptr || !field.ok())
        return;
    // Only the answer to our own pending request counts: an unasked-for or late
    // response, which anyone on the air can send, must not switch aggregation on
    // at the target. The dialog token is matched by the station, which sent it.
    if (atomicCompareExchange(t->addbaPending, 1u, 0u) != 1u)
        return;
    zel_timer_stop(t->addbaTimer, false);
    const uint16_t offered = static_cast<uint16_t>(params >> addbaBufferShift);
    // An acceptance with no buffer would open a window nothing fits in: taken as
    // the peer declining.
    if (status == addbaStatusSuccess && offered == 0)
        status = addbaStatusDeclined;
    t->addbaStatus = status;
    if (status != addbaStatusSuccess) {
        pushOut(device, *t);
        return;
    }
    t->sessionFlags |= txsession::Active;
    if (offered < t->windowSize)
        t->windowSize = offered;
    t->sessionFlags = (t->sessionFlags & ~txsession::AmsduAllowed) |
                      ((params & addbaAmsduSupported) != 0 ? txsession::AmsduAllowed : 0);
    const uint32_t subframes = device->config.aggrSubframes;
    aggrCommand(device, t->tid, wmiAggrEnable,
                static_cast<uint8_t>(subframes < t->windowSize ? subframes : t->windowSize));
    zel_tx_tid_release_hold(device, node, t->tid);
}

void zel_tx_node_aggr_reset(ZelDevice* device, ZelNode* node)
{
    for (zel_tx_tid& t : node->txAggr.tids) {
        if (!sessionActive(t))
            continue;
        {
            zel_txq* queue = queueOf(device, t);
            if (queue != nullptr) {
                const SpinLockGuard locked{queue->lock};
                t.sessionFlags &= ~txsession::Active;
                t.paused = 0;
            } else {
                t.sessionFlags &= ~txsession::Active;
            }
        }
        t.addbaAttempts = 0;
        t.addbaStatus = addbaStatusNone;
        aggrCommand(device, t.tid, wmiAggrDisable, 0);
    }
    for (zel_rx_tid& r : node->rxTid)
        r.sessionActive = 0;
}

uint16_t zel_tx_tid_start_seq(ZelDevice*, ZelNode* node, uint32_t tid)
{
    const zel_tx_tid* t = tidOf(node, tid);
    if (t == nullptr)
        return 0xFFFF;
    if (t->addbaStatus != addbaStatusSuccess)
        return t->addbaStatus;
    return sessionActive(*t) ? 0 : 0xFFFF;
}

void zel_aggr_stop_by_dir(ZelDevice* device, ZelNode* node, uint32_t tid, uint32_t initiator)
{
    if ((initiator & 0xFF) != 0)
        zel_tx_aggr_stop(device, node, tid);
    else if (tid < rxTidCount)
        node->rxTid[tid].sessionActive = 0;
}

uint32_t zel_addba_timer(void* argument)
{
    zel_tx_tid& t = *static_cast<zel_tx_tid*>(argument);
    ZelDevice* device = t.node->device;
    const UsbLockGuard guard{device->power.lock, CallSite{__func__, __LINE__}};
    if (atomicCompareExchange(t.addbaPending, 1u, 0u) == 1u)
        pushOut(device, t);
    return 1;
}

// --- Session stop ------------------------------------------------------------

void zel_tx_aggr_stop(ZelDevice* device, ZelNode* node, uint32_t tid)
{
    zel_tx_tid* t = tidOf(node, tid);
    if (t == nullptr || t->teardownPending != 0)
        return;
    if (!sessionActive(*t)) {
        t->addbaAttempts = 0;
        t->addbaStatus = addbaStatusNone;
        return;
    }
    zel_txq* queue = queueOf(device, *t);
    if (queue == nullptr)
        return;
    {
        const SpinLockGuard locked{queue->lock};
        pause(*t);
    }
    addbaCancel(*t);
    {
        const SpinLockGuard locked{queue->lock};
        while (t->frames.first != nullptr && (t->frames.first->tx.flags & txbuf::Retransmit) != 0) {
            zel_buf_list one;
            takeFirst(*t, one);
            zel_buf* first = one.first;
            zel_tx_window_release(device, node, tid, first->tx.sequence);
            queue->lock.release();
            zel_tx_buf_done(device, first, one, false);
            queue->lock.acquire();
        }
        if (t->head != t->tail) {
            t->teardownPending = 1;
            return;
        }
        t->sessionFlags &= ~txsession::Active;
    }
    t->addbaAttempts = 0;
    t->addbaStatus = addbaStatusNone;
    aggrCommand(device, tid, wmiAggrDisable, 0);
    pushOut(device, *t);
}

bool zel_tx_tid_teardown_finish(ZelDevice* device, ZelNode* node, uint32_t tid)
{
    assertPassiveLevel(ZEL_HERE);
    zel_tx_tid* t = tidOf(node, tid);
    zel_txq* queue = t != nullptr ? queueOf(device, *t) : nullptr;
    if (queue == nullptr)
        return false;
    {
        const SpinLockGuard locked{queue->lock};
        if (t->teardownPending == 0 || t->head != t->tail)
            return false;
        t->sessionFlags &= ~txsession::Active;
        t->teardownPending = 0;
    }
    t->addbaAttempts = 0;
    t->addbaStatus = addbaStatusNone;
    aggrCommand(device, tid, wmiAggrDisable, 0);
    pushOut(device, *t);
    return true;
}

// --- What the transmit path asks ---------------------------------------------

bool zel_tx_tid_aggr_on(ZelDevice*, ZelNode* node, uint8_t tid)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    const zel_tx_tid* t = tidOf(node, tid);
    return t != nullptr && sessionActive(*t);
}

bool zel_tx_tid_owns_frames(ZelDevice*, ZelNode* node, uint32_t tid)
{
    const zel_tx_tid* t = tidOf(node, tid);
    return t != nullptr && t->ac != nullptr && (sessionActive(*t) || atomicLoad(t->addbaPending) != 0);
}

bool zel_tx_tid_amsdu_allowed(ZelDevice*, ZelNode* node, uint32_t tid)
{
    const zel_tx_tid* t = tidOf(node, tid);
    return t != nullptr && sessionActive(*t) && (t->sessionFlags & txsession::AmsduAllowed) != 0;
}

uint16_t zel_tx_tid_seq_next(ZelDevice*, ZelNode* node, uint32_t tid)
{
    zel_tx_tid* t = tidOf(node, tid);
    if (t == nullptr)
        return 0;
    const uint16_t sequence = t->nextSeq;
    t->nextSeq = static_cast<uint16_t>((sequence + 1) & seqMask);
    return sequence;
}

void zel_tx_tid_seq_return(ZelDevice*, ZelNode* node, uint32_t tid)
{
    zel_tx_tid* t = tidOf(node, tid);
    if (t != nullptr)
        t->nextSeq = static_cast<uint16_t>((t->nextSeq - 1) & seqMask);
}

bool zel_tx_tid_teardown_pending(ZelDevice*, ZelNode* node, uint32_t tid)
{
    const zel_tx_tid* t = tidOf(node, tid);
    return t != nullptr && t->teardownPending != 0;
}

void zel_tx_tid_release_hold(ZelDevice* device, ZelNode* node, uint32_t tid)
{
    zel_tx_tid* t = tidOf(node, tid);
    zel_txq* queue = t != nullptr ? queueOf(device, *t) : nullptr;
    if (queue == nullptr)
        return;
    const SpinLockGuard locked{queue->lock};
    if (resume(device, queue, *t, false))
        zel_hwq_kick(device, queue);
}

void zel_tx_tid_hold(ZelDevice* device, ZelNode* node, uint32_t tid)
{
    zel_tx_tid* t = tidOf(node, tid);
    zel_txq* queue = t != nullptr ? queueOf(device, *t) : nullptr;
    if (queue == nullptr)
        return;
    uint16_t start = 0;
    {
        const SpinLockGuard locked{queue->lock};
        pause(*t);
        start = t->windowStart;
    }
    const DevUpcallTable* up = device->upcalls;
    const int sent = up != nullptr && up->sendBar != nullptr ? up->sendBar(node->station, tid, start) : -1;
    if (sent != 0)
        zel_tx_tid_release_hold(device, node, tid);
}

void zel_tx_tid_window_step(ZelDevice* device, ZelNode* node, uint32_t tid)
{
    zel_tx_tid* t = tidOf(node, tid);
    if (t != nullptr && t->ac != nullptr)
        if (const zel_txq* queue = queueOf(device, *t))
            assertHeld(queue->lock, ZEL_HERE);
    if (t != nullptr && t->ac != nullptr)
        t->windowStart = static_cast<uint16_t>((t->windowStart + 1) & seqMask);
}

void zel_tx_aggr_tid_send(ZelDevice* device, zel_txq* queue, zel_buf* first)
{
    zel_tx_tid* t = tidOf(first->node, first->tx.tid);
    zel_buf_list one;
    buildListOf(one, first, frameLastOf(first));
    first->tx.flags |= txbuf::InWindow;
    if (t->frames.first != nullptr || t->paused != 0 || queue->depth >= hwqBacklog ||
        seqDistance(first->tx.sequence, t->windowStart) >= t->windowSize) {
        zel_buf_list_concat(t->frames, one);
        enlist(queue, *t);
        return;
    }
    sendSingle(device, queue, *t, one, true);
}

void zel_tx_window_release(ZelDevice*, ZelNode* node, uint32_t tid, uint16_t sequence)
{
    zel_tx_tid* t = tidOf(node, tid);
    if (t == nullptr || t->ac == nullptr)
        return;
    const uint32_t index = seqDistance(sequence, t->windowStart);
    // A sequence number the window never held must not clear another's slot.
    if (index >= txWindowSlots)
        return;
    t->window[(t->head + index) & slotMask] = nullptr;
    while (t->head != t->tail && t->window[t->head] == nullptr) {
        t->windowStart = static_cast<uint16_t>((t->windowStart + 1) & seqMask);
        t->head = (t->head + 1) & slotMask;
    }
}

void zel_tx_tid_requeue(ZelDevice* device, ZelNode* node, uint32_t tid, zel_buf_list& frames)
{
    zel_tx_tid* t = tidOf(node, tid);
    zel_txq* queue = t != nullptr ? queueOf(device, *t) : nullptr;
    if (queue == nullptr || frames.first == nullptr)
        return;
    zel_buf_list_concat(frames, t->frames);
    t->frames = frames;
    if (t->frames.first != nullptr)
        t->frames.first->prevLink = &t->frames.first;
    if (t->frames.last == &frames.first)
        t->frames.last = &t->frames.first;
    zel_buf_list_init(frames);
    enlist(queue, *t);
}

// --- The queue scheduler -----------------------------------------------------

void zel_hwq_kick(ZelDevice* device, zel_txq* queue)
{
    assertHeld(queue->lock, ZEL_HERE);
    zel_tx_ac* ac = queue->acFirst;
    if (ac == nullptr)
        return;
    acUnlink(queue, *ac);
    zel_tx_tid* t = nullptr;
    while ((t = ac->tidFirst) != nullptr) {
        tidUnlink(*t);
        if (t->paused == 0)
            break;
    }
    if (t == nullptr)
        return;
    constexpr uint8_t smPowerSaveDynamic = 2;
    if (t->node->smPowerSave != smPowerSaveDynamic || (queue->depth & 1) == 0)
        serve(device, queue, *t);
    if (t->frames.first != nullptr)
        enlist(queue, *t);
    if (ac->tidFirst != nullptr && ac->scheduled == 0) {
        ac->scheduled = 1;
        if (queue->acLast == nullptr)
            queue->acLast = &queue->acFirst;
        ac->next = nullptr;
        ac->prevLink = queue->acLast;
        *queue->acLast = ac;
        queue->acLast = &ac->next;
    }
}

void zel_hwq_empty_tids(ZelDevice* device, zel_txq* queue)
{
    while (queue->acFirst != nullptr) {
        zel_tx_ac* ac = queue->acFirst;
        acUnlink(queue, *ac);
        while (ac->tidFirst != nullptr) {
            zel_tx_tid* t = ac->tidFirst;
            tidUnlink(*t);
            tidEmpty(device, queue, *t);
        }
    }
}

} // namespace zel
