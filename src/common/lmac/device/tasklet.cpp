#include "base/rules.h"
#include "common/lmac/device/tasklet.h"

#include "base/atomic.h"
#include "base/lock.h"
#include "ndis/adapter.h"
#include "usb/driver_threads.h"
#include "wlan/power/power.h"

namespace zel {

namespace {

// Under the list's lock. The link that points at the record, or null when it is
// not listed.
zel_tasklet** findLink(DeferredCallList& list, const zel_tasklet& tasklet)
{
    assertHeld(list.lock, ZEL_HERE);
    for (zel_tasklet** link = &list.head; *link != nullptr; link = &(*link)->next)
        if (*link == &tasklet)
            return link;
    return nullptr;
}

// Where the common thread waits for the deferred-call USB lock, as its time-out
// message names it.
constexpr CallSite deferredCallSite{"zelCommonThread", 4500};

// Runs one owed call with the chip held awake, outside every spin lock.
void runOne(WLAN_DEV_INFO& adapter, const zel_tasklet& copy)
{
    if (!copy.function)
        return;
    const UsbLockGuard held{adapter.deferredCallUsbLock, deferredCallSite};
    powerSet(adapter, static_cast<uint32_t>(PowerSource::Level), static_cast<uint32_t>(PowerLevel::SET_PWR_TO_3), 0,
             nullptr);
    copy.function(copy.argument);
    powerSet(adapter, static_cast<uint32_t>(PowerSource::Level), static_cast<uint32_t>(PowerLevel::REDUCE_PWR_FROM_3),
             0, nullptr);
}

} // namespace

void zel_tasklet_run_all(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    DeferredCallList& list = adapter.pOsDevInfo->threads.deferred;
    list.lock.acquire();
    const uint32_t walk = ++list.walk;
    bool owed = false;
    zel_tasklet* record = list.head;
    while (record != nullptr) {
        zel_tasklet* next = record->next;
        if (record->lastWalk == walk) {
            owed = owed || atomicLoad(record->pending) != 0;
        } else if (atomicLoad(record->pending) != 0) {
            atomicDecrement(record->pending);
            record->lastWalk = walk;
            const zel_tasklet copy = *record;  // the record may be unlinked while it runs
            list.lock.release();
            runOne(adapter, copy);
            list.lock.acquire();
            next = record->next;
            owed = owed || atomicLoad(record->pending) != 0;
        }
        if (list.changed) {
            list.changed = 0;
            next = list.head;
        }
        record = next;
    }
    list.lock.release();
    // Schedules that came while the thread was already awake set its event only
    // once; a run still owed wakes it again rather than waiting for other work.
    if (owed)
        zelCommonThreadWake(adapter);
}

void zel_tasklet_init(OS_DEV_INFO& os, zel_tasklet& tasklet, zel_tasklet_fn function, void* argument)
{
    assertAtMostDispatchLevel(ZEL_HERE);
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
    assertAtMostDispatchLevel(ZEL_HERE);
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
    assertAtMostDispatchLevel(ZEL_HERE);
    atomicIncrement(tasklet.pending);
    zelCommonThreadWake(*tasklet.owner->pWlanDevInfo);
}

} // namespace zel
