#include "wlan/data/nbuf_queue.h"

#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "ndis/os/packets.h"

namespace zel {

int nbufQueueInit(NBUF_QUEUE& queue)
{
    queue.lock.init();
    queue.initialised = 1;
    queue.head = queue.tail = nullptr;
    queue.count = 0;
    queue.limit = 0;
    return 0;
}

void nbufQueueDeinit(NBUF_QUEUE& queue)
{
    if (!queue.initialised)
        return;
    queue.initialised = 0;
    queue.head = queue.tail = nullptr;
    queue.lock.free();
}

NBUF_DESC* nbufQueuePop(NBUF_QUEUE& queue)
{
    const SpinLockGuard hold{queue.lock};
    NBUF_DESC* d = queue.head;
    if (!d)
        return nullptr;
    queue.head = d->next;
    if (!queue.head)
        queue.tail = nullptr;
    d->next = nullptr;
    return d;
}

void nbufQueueAppend(NBUF_QUEUE& queue, NBUF_DESC* first, NBUF_DESC* last)
{
    if (!first)
        return;
    const SpinLockGuard hold{queue.lock};
    if (queue.tail)
        queue.tail->next = first;
    else
        queue.head = first;
    queue.tail = last;
}

void nbufFreeDescPut(WLAN_DEV_INFO& adapter, NBUF_DESC* descriptor)
{
    descriptor->lenFlags &= ~nbuf::moreSegments;
    descriptor->next = nullptr;
    descriptor->data = nullptr;
    descriptor->busData = 0;
    descriptor->busBase = 0;
    nbufQueueAppend(adapter.buffers.freeDescList, descriptor, descriptor);
}

void osNbufChainFree(WLAN_DEV_INFO& adapter, NBUF_DESC* chain)
{
    for (NBUF_DESC* d = chain; d;) {
        NBUF_DESC* const next = d->next;
        const bool more = nbuf::hasMore(*d);
        osNbufFree(adapter, d);
        if (!more)
            break;
        d = next;
    }
}

} // namespace zel
