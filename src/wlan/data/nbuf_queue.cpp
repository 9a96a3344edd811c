/*
 * Links and unlinks driver buffer descriptors on singly linked lists under a spin lock, and frees
 * chains of them. nbufQueueInit has to run first, as it sets up the lock the other queue calls
 * take. Popping takes one descriptor, while removal takes a whole frame of segments. The
 * free-descriptor pair recycles bare descriptors: putting one back drops its buffer pointers, and
 * getting one clears what its last frame left in it.
 */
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
    // An emptied queue must lose its tail too, or the next append would link behind the descriptor
    // just taken.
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

NBUF_DESC* nbufLastSegment(NBUF_DESC* frame)
{
    NBUF_DESC* d = frame;
    while (nbuf::hasMore(*d) && d->next)
        d = d->next;
    return d;
}

NBUF_DESC* nbufQueueRemove(NBUF_QUEUE& queue, NBUF_DESC* frame)
{
    if (!frame)
        return nullptr;
    NBUF_DESC* const last = nbufLastSegment(frame);
    const SpinLockGuard hold{queue.lock};
    NBUF_DESC* before = nullptr;  // last segment of the frame in front
    // Steps from frame to frame, so `frame` matches only when it is the first segment of its
    // frame.
    for (NBUF_DESC* f = queue.head; f; f = before->next) {
        if (f != frame) {
            before = nbufLastSegment(f);
            continue;
        }
        (before ? before->next : queue.head) = last->next;
        if (queue.tail == last)
            queue.tail = before;
        // Keeps an owner's count that is already 0 from wrapping round.
        if (queue.count > 0)
            --queue.count;
        last->next = nullptr;
        return frame;
    }
    return nullptr;
}

NBUF_DESC* nbufFreeDescGet(WLAN_DEV_INFO& adapter)
{
    NBUF_DESC* d = nbufQueuePop(adapter.buffers.freeDescList);
    if (!d)
        return nullptr;
    d->lenFlags &= ~(nbuf::segLenMask | nbuf::moreSegments);
    d->pathFlags &= nbuf::pathFlagsKept;
    d->pathFlags2 &= nbuf::pathFlags2Kept;
    d->totalLen = 0;
    d->keyCacheIndex = nbuf::noKeyCacheIndex;
    d->destNode = nullptr;
    d->lastSeg = nullptr;
    d->chainHead = nullptr;
    d->classWord = 0;
    d->completion = nullptr;
    d->protectionElement = nullptr;
    d->clearText = 0;
    return d;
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
        // Read before the descriptor is freed, as are the flags that tell whether the frame goes
        // on.
        NBUF_DESC* const next = d->next;
        const bool more = nbuf::hasMore(*d);
        osNbufFree(adapter, d);
        // Ends at the frame's last segment even if its next pointer leads to another queued frame.
        if (!more)
            break;
        d = next;
    }
}

void osNbufSegmentsFree(WLAN_DEV_INFO& adapter, NBUF_DESC* first)
{
    for (NBUF_DESC* d = first; d;) {
        NBUF_DESC* const next = d->next;
        osNbufFree(adapter, d);
        d = next;
    }
}

} // namespace zel
