// NDIS timers and work items. An expired timer's function runs as a DPC: a
// fiber at DISPATCH_LEVEL that runs before anything at a lower level. A work
// item runs on a fiber of its own at PASSIVE_LEVEL, as a system worker would.

#include <algorithm>

#include "sim/kernel/driver_call.h"
#include "sim/kernel/state.h"

namespace zelsim::detail {
namespace {

// Keeps a table of timers, keyed by the address of the driver's timer object, and a list of work
// items, and turns both into fibers that call the driver. Setting a timer records its due time;
// runDueTimers expires what is due in order of time, then of arming, and queues a DPC fiber for
// it. That fiber looks its timer up again by address and serial, because the driver may free or
// initialise the object again before it runs. armedFrom is a lower bound that spares the table
// scan. checkFreedRange must hear of freed memory so that no entry outlives its object.
struct Timer {
    void* object;                 // the NDIS_TIMER or NDIS_MINIPORT_TIMER
    PNDIS_TIMER_FUNCTION function;
    PVOID context;
    // New at every initialisation, so that a DPC queued for an earlier use of the same address can
    // tell that it is out of date.
    uint64_t serial;
    bool armed = false;
    int64_t due = 0;
    int64_t period = 0;           // ticks; 0 for a one-shot timer
    bool dpcQueued = false;       // expired, its function not started yet
    uint64_t armSerial = 0;       // orders timers due at the same time
};

struct WorkItem {
    // Null once checkFreedRange has seen its memory freed.
    PNDIS_WORK_ITEM item;
    uint64_t serial;
    bool started = false;
};

std::map<const void*, Timer> timers;
// Held by pointer because the fiber keeps the record's address while the vector grows. Records
// stay until resetTimers, also after they have run.
std::vector<std::unique_ptr<WorkItem>> workItems;
uint64_t timerSerial = 0;
uint64_t armCounter = 0;
// No armed timer is due before this: the scheduler asks after every step, and
// most of the time nothing is due.
int64_t armedFrom = INT64_MAX;
uint64_t workSerial = 0;

Timer* findTimer(const void* object)
{
    auto it = timers.find(object);
    return it == timers.end() ? nullptr : &it->second;
}

void queueDpc(Timer& timer)
{
    // Expiries that come before the DPC has run merge into one call: a 10 ms periodic timer that
    // falls 30 ms behind expires three times and runs once.
    if (timer.dpcQueued)
        return;
    timer.dpcQueued = true;
    const void* object = timer.object;
    const uint64_t serial = timer.serial;
    spawn(FiberKind::Dpc, "timer#" + std::to_string(serial),
          [object, serial] {
              Timer* t = findTimer(object);
              // The serial differs when the object was initialised again at the same address.
              if (!t || t->serial != serial)
                  return; // the timer's memory was freed meanwhile (reported then)
              // Cleared before the driver is called, so that a timer set again inside its own
              // function can queue its next DPC.
              t->dpcQueued = false;
              tracef("timer#%llu runs", static_cast<unsigned long long>(serial));
              auto* ndisTimer = static_cast<NDIS_TIMER*>(t->object);
              zelsim::intoDriver(t->function, &ndisTimer->Dpc, t->context, nullptr, nullptr);
          },
          DISPATCH_LEVEL);
}

void arm(void* object, UINT ms, bool periodic)
{
    Timer* timer = findTimer(object);
    if (!timer) {
        report("bad-timer", "a timer is set that was never initialised");
        return;
    }
    preemptionPoint();
    timer->armed = true;
    // The time is read after the switch point, so whatever ran there does not shorten the
    // interval.
    timer->due = now() + static_cast<int64_t>(ms) * ticksPerMs;
    // A periodic timer of 0 ms gets period 0 and so fires once.
    timer->period = periodic ? static_cast<int64_t>(ms) * ticksPerMs : 0;
    timer->armSerial = ++armCounter;
    armedFrom = std::min(armedFrom, timer->due);
    tracef("timer#%llu set %u ms%s", static_cast<unsigned long long>(timer->serial), ms, periodic ? " periodic" : "");
}

void cancel(void* object, PBOOLEAN cancelled)
{
    Timer* timer = findTimer(object);
    if (!timer) {
        report("bad-timer", "a timer is cancelled that was never initialised");
        *cancelled = FALSE;
        return;
    }
    *cancelled = timer->armed ? TRUE : FALSE;
    // This disarms without touching dpcQueued: a DPC that is already queued still runs. armedFrom
    // may now be too early, which costs one scan and no more.
    timer->armed = false;
    tracef("timer#%llu cancel %d", static_cast<unsigned long long>(timer->serial), *cancelled);
    preemptionPoint();
}

// Initialising an object again replaces its whole entry, which disarms it and makes a DPC still
// queued for it return without a call.
void initialise(void* object, PNDIS_TIMER_FUNCTION function, PVOID context)
{
    Timer& timer = timers[object];
    timer = Timer{object, function, context, ++timerSerial};
    tracef("timer#%llu init", static_cast<unsigned long long>(timer.serial));
}

} // namespace

void runDueTimers()
{
    if (now() < armedFrom)
        return;
    for (;;) {
        Timer* first = nullptr;
        // When a scan finds nothing due, this holds the earliest due time still ahead, or
        // INT64_MAX with nothing armed, and becomes the new armedFrom.
        int64_t later = INT64_MAX;
        for (auto& [object, timer] : timers) {
            if (!timer.armed)
                continue;
            if (timer.due > now())
                later = std::min(later, timer.due);
            else if (!first || timer.due < first->due ||
                     (timer.due == first->due && timer.armSerial < first->armSerial))
                first = &timer;
        }
        if (!first) {
            armedFrom = later;
            return;
        }
        if (first->period) {
            // Counted from the due time, not from now, so the period does not drift. With period
            // 10, due 10 and now 35, the loop expires it at 10, 20 and 30 and leaves it due at 40.
            first->due += first->period;
            first->armSerial = ++armCounter;
        } else {
            first->armed = false;
        }
        tracef("timer#%llu expires", static_cast<unsigned long long>(first->serial));
        queueDpc(*first);
    }
}

int64_t nextTimerDue()
{
    int64_t next = -1;
    for (auto& [object, timer] : timers)
        if (timer.armed && (next < 0 || timer.due < next))
            next = timer.due;
    return next;
}

void checkFreedRange(const void* begin, size_t size)
{
    const auto* low = static_cast<const unsigned char*>(begin);
    const auto* high = low + size;
    auto inside = [&](const void* p) {
        const auto* byte = static_cast<const unsigned char*>(p);
        return byte >= low && byte < high;
    };
    for (auto it = timers.begin(); it != timers.end();) {
        if (inside(it->first)) {
            if (it->second.armed || it->second.dpcQueued)
                report("free-live-timer", "memory freed while it holds the armed timer#" +
                                              std::to_string(it->second.serial));
            // Without its entry, a DPC still queued for the timer finds nothing and returns.
            it = timers.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& work : workItems)
        if (!work->started && work->item && inside(work->item)) {
            report("free-undone-work-item", "memory freed while it holds work item#" + std::to_string(work->serial) +
                                                " that has not run");
            work->item = nullptr;
        }
    checkFreedUsbRange(begin, size);
}

void resetTimers()
{
    timers.clear();
    workItems.clear();
    timerSerial = 0;
    armCounter = 0;
    armedFrom = INT64_MAX;
    workSerial = 0;
}

void leaksTimers()
{
    std::vector<const Timer*> left;
    for (auto& [object, timer] : timers)
        if (timer.armed || timer.dpcQueued)
            left.push_back(&timer);
    // The map is ordered by address, which can differ between runs; serials keep the reports in
    // the same order.
    std::sort(left.begin(), left.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
    for (const Timer* timer : left)
        report("leak-timer", "timer#" + std::to_string(timer->serial) + " is still armed");
    for (auto& work : workItems)
        if (!work->started)
            report("leak-work-item", "work item#" + std::to_string(work->serial) + " never ran");
}

} // namespace zelsim::detail

using namespace zelsim::detail;

extern "C" {

VOID NTAPI NdisMInitializeTimer(PNDIS_MINIPORT_TIMER timer, NDIS_HANDLE miniportAdapterHandle,
                                PNDIS_TIMER_FUNCTION function, PVOID context)
{
    if (irql() != PASSIVE_LEVEL)
        report("irql", "NdisMInitializeTimer above PASSIVE_LEVEL");
    timer->MiniportTimerFunction = function;
    timer->MiniportTimerContext = context;
    timer->Miniport = static_cast<PNDIS_MINIPORT_BLOCK>(miniportAdapterHandle);
    timer->NextDeferredTimer = nullptr;
    initialise(timer, function, context);
}

VOID NTAPI NdisMSetTimer(PNDIS_MINIPORT_TIMER timer, UINT ms) { arm(timer, ms, false); }
VOID NTAPI NdisMSetPeriodicTimer(PNDIS_MINIPORT_TIMER timer, UINT ms) { arm(timer, ms, true); }
VOID NTAPI NdisMCancelTimer(PNDIS_MINIPORT_TIMER timer, PBOOLEAN cancelled) { cancel(timer, cancelled); }

VOID NTAPI NdisInitializeTimer(PNDIS_TIMER timer, PNDIS_TIMER_FUNCTION function, PVOID context)
{
    initialise(timer, function, context);
}

VOID NTAPI NdisSetTimer(PNDIS_TIMER timer, UINT ms) { arm(timer, ms, false); }
VOID NTAPI NdisCancelTimer(PNDIS_TIMER timer, PBOOLEAN cancelled) { cancel(timer, cancelled); }

// Each call makes its own record and fiber, so an item scheduled twice runs twice.
NDIS_STATUS NTAPI NdisScheduleWorkItem(PNDIS_WORK_ITEM item)
{
    if (irql() > DISPATCH_LEVEL)
        report("irql", "work item scheduled above DISPATCH_LEVEL");
    auto work = std::make_unique<WorkItem>();
    work->item = item;
    work->serial = ++workSerial;
    WorkItem* raw = work.get();
    workItems.push_back(std::move(work));
    spawn(FiberKind::WorkItem, "work#" + std::to_string(raw->serial),
          [raw] {
              // Set before the routine is called, so that a routine may free its own item without
              // a report.
              raw->started = true;
              PNDIS_WORK_ITEM item = raw->item;
              if (!item)
                  return; // freed before it ran (reported then)
              tracef("work#%llu runs", static_cast<unsigned long long>(raw->serial));
              zelsim::intoDriver(item->Routine, item, item->Context);
          },
          PASSIVE_LEVEL);
    preemptionPoint();
    return NDIS_STATUS_SUCCESS;
}

} // extern "C"
