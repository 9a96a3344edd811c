#pragma once
// Locked queues of driver buffers: the buffer pools keep single descriptors on
// them, the transmit queues whole frames linked through their last segment's next
// pointer. Each queue carries its own spin lock, held only for the link change, so
// every routine here may be called at any IRQL up to DISPATCH_LEVEL.

#include <cstdint>

#include "base/lock.h"

namespace zel {

struct NBUF_DESC;
struct WLAN_DEV_INFO;

struct NBUF_QUEUE {
    SpinLock lock;
    uint32_t initialised;
    NBUF_DESC* head;
    NBUF_DESC* tail;
    uint32_t count;  // kept by the queue's owner
    uint32_t limit;  // depth limit, 0 none
};

// Sets the queue up empty; 0.
int nbufQueueInit(NBUF_QUEUE& queue);
// Frees the queue's lock; the queue must be empty or its contents owned elsewhere.
void nbufQueueDeinit(NBUF_QUEUE& queue);
// Takes the head descriptor off, its next pointer cleared; null when empty.
NBUF_DESC* nbufQueuePop(NBUF_QUEUE& queue);
// Links first..last behind the tail; nothing for a null first. The count is the caller's.
void nbufQueueAppend(NBUF_QUEUE& queue, NBUF_DESC* first, NBUF_DESC* last);
// Unlinks one frame (its segments up to the last) wherever it is on the queue and
// lowers the count; the frame's last segment is left with no next. Null when the
// frame is null or not on the queue.
NBUF_DESC* nbufQueueRemove(NBUF_QUEUE& queue, NBUF_DESC* frame);

// Any thread. The last segment of the frame that starts at `frame`: the first
// segment without the more-segments bit, or the end of the links.
NBUF_DESC* nbufLastSegment(NBUF_DESC* frame);

// A descriptor without a buffer from the adapter's free-descriptor list, reset for
// a new segment; null when none is left.
NBUF_DESC* nbufFreeDescGet(WLAN_DEV_INFO& adapter);

// Gives a descriptor without a buffer back to the adapter's free-descriptor list.
void nbufFreeDescPut(WLAN_DEV_INFO& adapter, NBUF_DESC* descriptor);
// Frees the segments of one frame, from its head to its last segment.
void osNbufChainFree(WLAN_DEV_INFO& adapter, NBUF_DESC* chain);
// Frees every descriptor from `first` on, following the next links to the end.
void osNbufSegmentsFree(WLAN_DEV_INFO& adapter, NBUF_DESC* first);

} // namespace zel
