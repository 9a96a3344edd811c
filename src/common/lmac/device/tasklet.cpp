#include "common/lmac/device/tasklet.h"

#include "base/atomic.h"
#include "base/lock.h"
#include "ndis/adapter.h"
#include "usb/driver_threads.h"

namespace zel {

namespace {

// The link that points at the record, or null when it is not listed.
zel_tasklet** findLink(DeferredCallList& list, const zel_tasklet& tasklet)
{
    for (zel_tasklet** link = &list.head; *link != nullptr; link = &(*link)->next)
        if (*link == &tasklet)
            return link;
    return nullptr;
}

} // namespace

void zel_tasklet_init(OS_DEV_INFO& os, zel_tasklet& tasklet, zel_tasklet_fn function, void* argument)
{
    DeferredCallList& list = os.threads.deferred;
    const SpinLockGuard guard{list.lock};
    tasklet.owner = &os;
    tasklet.function = function;
    tasklet.argument = argument;
    atomicStore(tasklet.pending, uint32_t{0});
    if (findLink(list, tasklet) == nullptr) {
        tasklet.next = nullptr;
        zel_tasklet** tail = &list.head;
        while (*tail != nullptr)
            tail = &(*tail)->next;
        *tail = &tasklet;
    }
    list.changed = 1;
}

void zel_tasklet_kill(OS_DEV_INFO& os, zel_tasklet& tasklet)
{
    DeferredCallList& list = os.threads.deferred;
    const SpinLockGuard guard{list.lock};
    zel_tasklet** link = findLink(list, tasklet);
    if (link == nullptr)
        return;
    *link = tasklet.next;
    tasklet.next = nullptr;
    list.changed = 1;
}

void zel_tasklet_schedule(zel_tasklet& tasklet)
{
    atomicIncrement(tasklet.pending);
    zelCommonThreadWake(*tasklet.owner->pWlanDevInfo);
}

} // namespace zel
