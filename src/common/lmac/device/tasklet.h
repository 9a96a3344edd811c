#pragma once
// The device layer's deferred calls, run by the common thread.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;
struct OS_DEV_INFO;

using zel_tasklet_fn = void (*)(void* argument);

// A deferred call: a record on the deferred-call list of the OS context. Whoever
// schedules it adds one to its pending count atomically and wakes the common
// thread (zel_tasklet_schedule). The record is owned by whoever registers it; its
// storage must outlive its time on the list and any run in progress, which its
// owner ensures by stopping its schedulers first.
struct zel_tasklet {
    OS_DEV_INFO* owner;
    zel_tasklet_fn function;
    void* argument;
    uint32_t pending;  // runs owed; atomic
    zel_tasklet* next;
    uint32_t lastWalk;  // the walk that last ran it, so a restarted walk runs it once
};

// IRQL <= DISPATCH_LEVEL; takes the deferred-call lock. Fills the record, clears its
// pending count and appends it unless it is already listed; a walk in progress
// starts again from the head.
void zel_tasklet_init(OS_DEV_INFO& os, zel_tasklet& tasklet, zel_tasklet_fn function, void* argument);
// IRQL <= DISPATCH_LEVEL; takes the deferred-call lock. Unlinks a listed record;
// one that is not listed changes nothing.
void zel_tasklet_kill(OS_DEV_INFO& os, zel_tasklet& tasklet);
// Any IRQL up to DISPATCH_LEVEL. Owes the tasklet one more run and wakes the
// common thread.
void zel_tasklet_schedule(zel_tasklet& tasklet);

// Common thread; takes the deferred-call lock and, around each run, the adapter's
// deferred-call USB lock and a busy power vote: a tasklet therefore always finds
// the chip awake and never runs alongside another. Every tasklet owed a run gets
// exactly one.
void zel_tasklet_run_all(WLAN_DEV_INFO& adapter);

} // namespace zel
