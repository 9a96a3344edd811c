// Setting up, taking apart and draining the transmit queues of a BSS context.

#include "wlan/data/tx_queue.h"

#include "base/rules.h"
#include "ndis/adapter.h"
#include "ndis/indication.h"
#include "wlan/data/tx_data.h"
#include "wlan/data/tx_frame.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"

namespace zel {

namespace {

// A drained frame never reached the air; its completion must not read as delivered.
constexpr uint32_t completionNotSent = 1;

bool managesQueues(const BSS_TX_QUEUES& q) { return q.qosMode == txqQosNone || q.qosMode == txqQosWmm; }

void link(TX_QUEUE& queue, NBUF_QUEUE& held, uint32_t hwQueue)
{
    nbufQueueInit(queue.list);
    if (!held.initialised)  // the legacy and the BK queue share one
        nbufQueueInit(held);
    queue.hwQueue = hwQueue;
    queue.held = &held;
}

void unlink(TX_QUEUE& queue)
{
    if (!queue.list.initialised)
        return;
    nbufQueueDeinit(queue.list);
    if (queue.held != nullptr)
        nbufQueueDeinit(*queue.held);
    queue.held = nullptr;
}

// Every queue of the context that is set up. Whatever WmmEnabled said when they
// were set up, so that a change of the setting in between leaves no queue behind.
template <typename F>
void forEachLive(BSS_TX_QUEUES& q, F&& f)
{
    if (q.legacy.list.initialised)
        f(q.legacy);
    for (TX_QUEUE& queue : q.ac)
        if (queue.list.initialised)
            f(queue);
}

void addCounter(NODE_STATS& stats, size_t low, uint32_t amount)
{
    const uint64_t value = stats.counter64(low) + amount;
    stats.words[low] = static_cast<uint32_t>(value);
    stats.words[low + 1] = static_cast<uint32_t>(value >> 32);
}

// Takes the whole list off under its lock; the frames are the caller's.
NBUF_DESC* takeAll(NBUF_QUEUE& list)
{
    const SpinLockGuard hold{list.lock};
    NBUF_DESC* first = list.head;
    list.head = list.tail = nullptr;
    list.count = 0;
    return first;
}

// Completes and frees frames linked through their last segments, from `first` on.
void drainFrames(WLAN_DEV_INFO& adapter, NBUF_DESC* first, uint32_t status)
{
    while (first != nullptr) {
        NBUF_DESC* const frame = first;
        NBUF_DESC* const last = nbufLastSegment(frame);
        first = last->next;
        last->next = nullptr;
        last->rxLength = completionNotSent;

        if (adapter.pOwnSib != nullptr)
            addCounter(adapter.pOwnSib->stats, stat::txErrors, 1);
        if (frame->destNode != nullptr && frame->destNode != adapter.pOwnSib)
            addCounter(frame->destNode->stats, stat::txErrors, 1);

        const auto header = txFrameHeader(*frame);
        const bool management = header && header->type == FrameType::Management;
        if (management && (frame->pathFlags & txflag::HeldForPairing) == 0)
            wlanMgtTxComplete(adapter, frame);
        else
            osTxComplete(adapter, frame, static_cast<NDIS_STATUS>(status), 0);
        osNbufChainFree(adapter, frame);
    }
}

} // namespace

int txqInitAll(BSS_CONTEXT& bss)
{
    assertPassiveLevel(ZEL_HERE);
    BSS_TX_QUEUES& q = bss.txQueues;
    if (!managesQueues(q))
        return 0;
    WLAN_DEV_INFO& adapter = *bss.adapter;
    TX_HELD_LISTS& held = adapter.txHeld;
    // The legacy queue is always there: with WMM on it still carries the frames
    // for an access point without WMM.
    link(q.legacy, held.ac[static_cast<uint32_t>(AccessCategory::Bk)], 0);
    if (!adapter.activeConfig.WmmEnabled)
        return 0;
    for (uint32_t ac = 0; ac < acCount; ++ac)
        link(q.ac[ac], held.ac[ac], q.ac[ac].hwQueue);
    return 0;
}

void txqDeinitAll(BSS_CONTEXT& bss)
{
    assertPassiveLevel(ZEL_HERE);
    BSS_TX_QUEUES& q = bss.txQueues;
    if (!managesQueues(q))
        return;
    forEachLive(q, unlink);
}

void txqDrainList(BSS_CONTEXT* bss, NBUF_QUEUE& list, uint32_t status)
{
    if (!list.initialised || bss == nullptr || bss->adapter == nullptr)
        return;
    drainFrames(*bss->adapter, takeAll(list), status);
}

void txqDrainList(BSS_CONTEXT* bss, SIB& node, uint32_t status)
{
    SIB_PS_QUEUE& ps = node.psQueue;
    NBUF_DESC* const first = ps.head;
    ps.head = ps.tail = nullptr;
    ps.depth = 0;
    WLAN_DEV_INFO* adapter = bss != nullptr ? bss->adapter : wlanSibOwnerFind(&node);
    if (first != nullptr && adapter != nullptr)
        drainFrames(*adapter, first, status);
}

void txqDrainAll(WLAN_DEV_INFO& adapter, uint32_t status)
{
    if (BSS_CONTEXT* bss = adapter.vportBaseBss; bss != nullptr && managesQueues(bss->txQueues)) {
        forEachLive(bss->txQueues, [&](TX_QUEUE& queue) {
            txqDrainList(bss, queue.list, status);
            if (queue.held != nullptr)
                txqDrainList(bss, *queue.held, status);
        });
    }
    wlanSibPsQueueClearAll(adapter, status);
}

uint32_t wlanTxQueueHwNumber(const TX_QUEUE& queue) { return queue.hwQueue; }

} // namespace zel
