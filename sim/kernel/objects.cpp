// Events, waits, delays, system threads, handles and object references.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "sim/kernel/driver_call.h"
#include "sim/kernel/state.h"

namespace zelsim::detail {
namespace {

// What the bench remembers of an event beyond its header: a synchronisation
// event created signalled is the driver's event-mutex, and its holder is the
// fiber whose wait took it.
struct EventInfo {
    // Decided in KeInitializeEvent and not changed afterwards. An event first met through
    // events[...] gets false, so it behaves as a plain event.
    bool mutex = false;
    // Null while the event-mutex is free. It is set in two places: by waitForObject when the event
    // is taken at once, and by KeSetEvent when it is handed to a waiting fiber.
    Fiber* holder = nullptr;
};
// Keyed by the event's address. Entries stay until resetObjects, so an event set up again at the
// same address must overwrite the old entry.
std::unordered_map<const void*, EventInfo> events;

std::map<HANDLE, Handle> handles;
int handleSerial = 0;
// Every fiber that asked for its thread object has one, so a run holds many:
// waits look them up by address.
std::vector<std::unique_ptr<ThreadObject>> threads;
// Holds the same addresses as threads. Change the two together, or findThread will miss a live
// object or return a destroyed one.
std::unordered_set<const void*> threadAddresses;
int threadSerial = 0;
std::vector<WaitRecord> waitLog;

void keepThread(std::unique_ptr<ThreadObject> thread)
{
    threadAddresses.insert(thread.get());
    threads.push_back(std::move(thread));
}

// Compares the address without reading through it, so a pointer to anything may be asked about. A
// null result means it is not a known thread object.
ThreadObject* findThread(const void* object)
{
    return threadAddresses.count(object) != 0 ? static_cast<ThreadObject*>(const_cast<void*>(object)) : nullptr;
}


// Turns a driver timeout into a point on the bench clock, with -1 for no deadline. At now() = 100,
// a relative -50 gives 150, 0 gives 100, an absolute 300 stays 300, and an absolute 80 is already
// past and becomes 100.
int64_t deadlineOf(const LARGE_INTEGER* timeout)
{
    if (!timeout)
        return -1;
    if (timeout->QuadPart <= 0)
        return now() - timeout->QuadPart;
    // Absolute times count from the bench's start.
    return std::max<int64_t>(timeout->QuadPart, now());
}

bool isEvent(const DISPATCHER_HEADER& header)
{
    return header.Type == NotificationEvent || header.Type == SynchronizationEvent;
}

} // namespace

// The serial is raised before use, so the first handle is 0x80000004 and the third 0x8000000C. The
// entry owns keep, which holds its target alive until the handle is closed; object itself is a
// plain pointer.
HANDLE newHandle(HandleKind kind, void* object, std::shared_ptr<void> keep)
{
    ++handleSerial;
    const auto value = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x80000000u + 4u * handleSerial));
    handles[value] = Handle{kind, object, handleSerial, std::move(keep)};
    return value;
}

// The result points into the map. Adding other handles leaves it valid, but closing this one or
// calling resetObjects does not.
Handle* findHandle(HANDLE handle)
{
    auto it = handles.find(handle);
    return it == handles.end() ? nullptr : &it->second;
}

void closeHandle(HANDLE handle) { handles.erase(handle); }

// Destroys the thread objects, so pointers to them kept in fibers are stale afterwards. Serials
// restart too, which makes names such as thread#1 repeat from run to run.
void resetObjects()
{
    events.clear();
    handles.clear();
    handleSerial = 0;
    threads.clear();
    threadAddresses.clear();
    threadSerial = 0;
    waitLog.clear();
}

// Returns an index, not a pointer, because other fibers may append to waitLog while this one is
// blocked and move its storage.
size_t waitBegins(WaitRecord::Call call, uintptr_t caller, int64_t limit)
{
    if (!historyKept)
        return SIZE_MAX;
    waitLog.push_back(WaitRecord{.call = call, .fiber = currentFiber()->name, .caller = caller, .start = now(),
                                 .limit = limit});
    return waitLog.size() - 1;
}

void waitEnded(size_t record, NTSTATUS status)
{
    // Catches the SIZE_MAX that waitBegins returns when no history is kept, and also a log that
    // was emptied during the wait.
    if (record >= waitLog.size())
        return;
    waitLog[record].end = now();
    waitLog[record].status = status;
}

void leaksObjects()
{
    // The two loops are independent: a system thread that is still running and still referenced is
    // reported twice.
    for (auto& thread : threads)
        if (thread->system && !thread->ended)
            report("leak-thread", "system thread " + thread->name + " is still running");
    for (auto& thread : threads)
        if (thread->system && thread->references > 0)
            report("leak-thread", "system thread " + thread->name + " still has " +
                                      std::to_string(thread->references) + " reference(s)");
    std::vector<const Handle*> open;
    for (auto& [value, handle] : handles)
        open.push_back(&handle);
    std::sort(open.begin(), open.end(), [](const Handle* a, const Handle* b) { return a->serial < b->serial; });
    // Indexed by the numeric value of HandleKind, so the order here must follow the order of that
    // enum.
    static const char* const kinds[] = {"thread", "registry key", "file", "configuration"};
    for (const Handle* handle : open)
        report("leak-handle", std::string("a ") + kinds[static_cast<int>(handle->kind)] + " handle is still open");
}

// Makes the thread object on first request. Fibers from PsCreateSystemThread already have theirs
// and skip the branch. The raw pointer is stored in the fiber before ownership moves to threads.
ThreadObject& threadOf(Fiber& fiber)
{
    if (!fiber.thread) {
        auto thread = std::make_unique<ThreadObject>();
        thread->header.Type = threadObjectType;
        thread->name = fiber.name;
        thread->fiber = &fiber;
        thread->serial = ++threadSerial;
        fiber.thread = thread.get();
        keepThread(std::move(thread));
    }
    return *fiber.thread;
}

void threadEnded(ThreadObject& thread)
{
    // Kept while the bench keeps its records, so that every lookup of a test
    // finds its thread; a long run that keeps none lets go of a fiber's thread
    // object that no system thread owns and nothing references.
    if (historyKept || thread.system || thread.references > 0)
        return;
    threadAddresses.erase(&thread);
    // Searches from the back, where the newest threads are.
    const auto kept = std::find_if(threads.rbegin(), threads.rend(),
                                   [&thread](const std::unique_ptr<ThreadObject>& t) { return t.get() == &thread; });
    // base() of a reverse iterator points one element further on, hence the std::next: for the
    // last of five elements, kept.base() is end() and std::next(kept).base() is index 4. The erase
    // destroys the object that the thread parameter refers to, so nothing may use it after this.
    if (kept != threads.rend())
        threads.erase(std::next(kept).base());
}

} // namespace zelsim::detail

using namespace zelsim::detail;

namespace {

NTSTATUS waitForObject(PVOID object, PLARGE_INTEGER timeout)
{
    Fiber* self = currentFiber();
    const bool zeroWait = timeout && timeout->QuadPart == 0;
    // A zero timeout only polls and cannot block, so it is allowed at DISPATCH_LEVEL.
    if (irql() >= DISPATCH_LEVEL && !zeroWait)
        report("wait-at-dispatch", self->name + " waits at DISPATCH_LEVEL");
    // Another fiber may set or take the object here, so its state must be read after this point,
    // not before.
    preemptionPoint();

    // The same cast serves events and thread objects, so ThreadObject must keep its header at its
    // start.
    auto* header = static_cast<DISPATCHER_HEADER*>(object);
    ThreadObject* thread = findThread(object);
    if (!thread && !isEvent(*header)) {
        report("bad-object", self->name + " waits on something that is neither an event nor a thread");
        return STATUS_INVALID_HANDLE;
    }
    // References to unordered_map elements survive rehashing, so info stays usable after block
    // even if other fibers add events meanwhile.
    EventInfo* info = thread ? nullptr : &events[object];

    // Taking a synchronisation event clears it, so one signal satisfies one wait. A notification
    // event or a thread stays signalled and lets later waits through as well.
    if (header->SignalState > 0) {
        if (!thread && header->Type == SynchronizationEvent) {
            header->SignalState = 0;
            if (info->mutex)
                info->holder = self;
        }
        return STATUS_SUCCESS;
    }
    // Tested after the signal state, so a poll can still take an event that is signalled.
    if (zeroWait)
        return STATUS_TIMEOUT;
    // Reports and then waits all the same; the fiber blocks until another fiber sets the event or
    // the timeout runs out.
    if (info && info->mutex && info->holder == self)
        report("event-mutex-recursion", self->name + " waits for an event-mutex it holds");

    tracef("wait %s", self->name.c_str());
    // On success the holder is already recorded, because KeSetEvent names the fiber it wakes. The
    // status comes from whoever ended the wait.
    const NTSTATUS status = block(object, deadlineOf(timeout));
    if (status == STATUS_TIMEOUT && info && info->mutex)
        report("usb-lock-timeout", self->name + " timed out waiting for an event-mutex");
    return status;
}

} // namespace

extern "C" {

VOID NTAPI KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state)
{
    event->Header.Type = static_cast<UCHAR>(type);
    event->Header.Absolute = 0;
    event->Header.Size = sizeof(KEVENT) / sizeof(LONG);
    event->Header.Inserted = 0;
    event->Header.SignalState = state ? 1 : 0;
    InitializeListHead(&event->Header.WaitListHead);
    // Overwrites whatever an earlier event at this address left behind. A SynchronizationEvent
    // created with state TRUE becomes a free event-mutex; any other combination is a plain event.
    events[event] = EventInfo{type == SynchronizationEvent && state, nullptr};
    forgetWaiters(event);
}

LONG NTAPI KeSetEvent(PRKEVENT event, KPRIORITY, BOOLEAN)
{
    const LONG previous = event->Header.SignalState;
    auto& queue = waiters(event);
    EventInfo& info = events[event];
    // Setting the event releases an event-mutex whichever fiber calls, before a new holder may be
    // chosen below.
    info.holder = nullptr;
    // Hands the event straight to the front waiter. SignalState stays 0, so no third fiber can
    // take it before the woken one runs. With A and B queued, A becomes holder and B keeps
    // waiting.
    if (event->Header.Type == SynchronizationEvent && !queue.empty()) {
        Fiber* next = queue.front();
        queue.pop_front();
        event->Header.SignalState = 0;
        if (info.mutex)
            info.holder = next;
        wake(next, STATUS_SUCCESS);
    } else {
        // A synchronisation event with no waiters stays signalled for the next wait. A
        // notification event wakes its whole queue and stays signalled too.
        event->Header.SignalState = 1;
        if (event->Header.Type == NotificationEvent) {
            for (Fiber* waiter : queue)
                wake(waiter, STATUS_SUCCESS);
            queue.clear();
        }
    }
    // Comes after state, holder and queue agree. The old state was saved at the top, so what other
    // fibers do here cannot change the result.
    preemptionPoint();
    return previous;
}

// Touches the signal state alone: waiting fibers stay queued and an event-mutex keeps its recorded
// holder.
LONG NTAPI KeResetEvent(PRKEVENT event)
{
    const LONG previous = event->Header.SignalState;
    event->Header.SignalState = 0;
    return previous;
}

VOID NTAPI KeClearEvent(PRKEVENT event) { event->Header.SignalState = 0; }

LONG NTAPI KeReadStateEvent(PRKEVENT event) { return event->Header.SignalState; }

NTSTATUS NTAPI KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout)
{
    // Polls stay out of the wait log.
    if (timeout && timeout->QuadPart == 0)
        return waitForObject(object, timeout);
    // The return address must be taken in this exported function, where it names the driver's call
    // site; inside a helper it would name this code. The limit is a duration: a timeout of -50 is
    // logged as 50, none as -1.
    const size_t record = waitBegins(zelsim::WaitRecord::Call::WaitForObject,
                                     reinterpret_cast<uintptr_t>(__builtin_return_address(0)),
                                     timeout ? deadlineOf(timeout) - zelsim::now() : -1);
    const NTSTATUS status = waitForObject(object, timeout);
    waitEnded(record, status);
    return status;
}

// Blocks on no object, so no event can end the sleep early. Unlike a zero wait, a zero interval is
// logged and still goes through block.
NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER interval)
{
    if (irql() >= DISPATCH_LEVEL)
        report("wait-at-dispatch", currentFiber()->name + " sleeps at DISPATCH_LEVEL");
    const size_t record = waitBegins(zelsim::WaitRecord::Call::DelayExecution,
                                     reinterpret_cast<uintptr_t>(__builtin_return_address(0)),
                                     interval ? deadlineOf(interval) - zelsim::now() : -1);
    preemptionPoint();
    block(nullptr, deadlineOf(interval));
    waitEnded(record, STATUS_SUCCESS);
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI PsCreateSystemThread(PHANDLE threadHandle, ULONG, POBJECT_ATTRIBUTES, HANDLE, PCLIENT_ID clientId,
                                    PKSTART_ROUTINE startRoutine, PVOID startContext)
{
    if (irql() != PASSIVE_LEVEL)
        report("irql", "PsCreateSystemThread above PASSIVE_LEVEL");
    preemptionPoint();
    // Fails before anything is created, so no thread object or handle is left over and
    // *threadHandle is not written.
    if (injectFault(zelsim::Fault::CreateThread))
        return STATUS_INSUFFICIENT_RESOURCES;
    auto thread = std::make_unique<ThreadObject>();
    ThreadObject* raw = thread.get();
    raw->header.Type = threadObjectType;
    raw->system = true;
    // The counter is shared with threadOf: if an ordinary fiber took serial 1, the first system
    // thread is called thread#2.
    raw->serial = ++threadSerial;
    raw->name = "thread#" + std::to_string(raw->serial);
    keepThread(std::move(thread));
    // The routine and context are captured by value, since the fiber may run them after this
    // function's parameters are gone.
    Fiber* fiber = spawn(FiberKind::Thread, raw->name, [startRoutine, startContext] { zelsim::intoDriver(startRoutine, startContext); },
                         PASSIVE_LEVEL);
    // Linked both ways before the preemption point below, so KeGetCurrentThread in the new fiber
    // finds this object and threadOf does not make a second one.
    fiber->thread = raw;
    raw->fiber = fiber;
    *threadHandle = newHandle(HandleKind::Thread, raw);
    if (clientId) {
        clientId->UniqueProcess = nullptr;
        clientId->UniqueThread = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(raw->serial));
    }
    preemptionPoint();
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI PsTerminateSystemThread(NTSTATUS)
{
    Fiber* self = currentFiber();
    if (self->kind != FiberKind::Thread) {
        report("bad-thread", self->name + " is not a system thread and cannot terminate itself");
        return STATUS_INVALID_PARAMETER;
    }
    // Control does not come back from here, which is why no return follows.
    endCurrentFiber();
}

PKTHREAD NTAPI KeGetCurrentThread()
{
    Fiber* self = currentFiber();
    if (self == nullptr) {
        // Outside the scheduler: the test's own thread.
        static char outside;
        // The address serves purely as a stable identity. It is not in threadAddresses, so passing
        // it to KeSetPriorityThread is reported as a bad object.
        return reinterpret_cast<PKTHREAD>(&outside);
    }
    return reinterpret_cast<PKTHREAD>(&threadOf(*self));
}

KPRIORITY NTAPI KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority)
{
    ThreadObject* object = findThread(thread);
    if (!object) {
        report("bad-object", "KeSetPriorityThread on something that is not a thread");
        return 0;
    }
    const KPRIORITY previous = object->priority;
    // Recorded for systemThreads and the trace; this function makes no scheduling call with it.
    object->priority = priority;
    tracef("priority %s %d", object->name.c_str(), static_cast<int>(priority));
    preemptionPoint();
    return previous;
}

NTSTATUS NTAPI ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK, POBJECT_TYPE, KPROCESSOR_MODE, PVOID* object,
                                         POBJECT_HANDLE_INFORMATION)
{
    Handle* entry = findHandle(handle);
    if (!entry)
        return STATUS_INVALID_HANDLE;
    // Comes after the lookup, so an unknown handle does not use up an injected fault.
    if (injectFault(zelsim::Fault::ReferenceObject))
        return STATUS_INSUFFICIENT_RESOURCES;
    if (entry->kind != HandleKind::Thread)
        return STATUS_OBJECT_TYPE_MISMATCH;
    auto* thread = static_cast<ThreadObject*>(entry->object);
    // References are counted apart from handles: neither opening nor closing a handle changes this
    // number. The pointer stays good after the thread ends because threadEnded keeps system
    // threads.
    ++thread->references;
    *object = thread;
    return STATUS_SUCCESS;
}

LONG_PTR FASTCALL ObfReferenceObject(PVOID object)
{
    ThreadObject* thread = findThread(object);
    if (!thread) {
        report("bad-object", "reference to an object the kernel did not hand out");
        return 0;
    }
    return ++thread->references;
}

LONG_PTR FASTCALL ObfDereferenceObject(PVOID object)
{
    ThreadObject* thread = findThread(object);
    if (!thread || thread->references <= 0) {
        report("bad-object", "dereference of an object without references");
        return 0;
    }
    // Reaching zero frees nothing here. One more dereference is then reported and leaves the count
    // at zero.
    return --thread->references;
}

NTSTATUS NTAPI ZwClose(HANDLE handle)
{
    preemptionPoint();
    Handle* entry = findHandle(handle);
    if (!entry) {
        report("bad-handle", "ZwClose of a handle that is not open");
        return STATUS_INVALID_HANDLE;
    }
    // Closing a thread's handle neither stops the thread nor drops references taken through it.
    // entry dangles once closeHandle has run.
    if (entry->kind == HandleKind::Thread) {
        closeHandle(handle);
        return STATUS_SUCCESS;
    }
    if (entry->kind != HandleKind::Key) {
        report("bad-handle", "ZwClose of a handle NDIS owns");
        return STATUS_INVALID_HANDLE;
    }
    closeHandle(handle);
    return STATUS_SUCCESS;
}

} // extern "C"

namespace zelsim {

// Refers to the live log, which later waits extend and resetObjects empties; copy it to keep a
// snapshot.
const std::vector<WaitRecord>& waits() { return waitLog; }

// Copies the state at this moment, in order of creation, with ended threads included.
std::vector<ThreadInfo> systemThreads()
{
    std::vector<ThreadInfo> list;
    for (auto& thread : threads)
        if (thread->system)
            list.push_back(ThreadInfo{thread->name, thread->priority, thread->ended});
    return list;
}

} // namespace zelsim
