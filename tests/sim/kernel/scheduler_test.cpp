// Fibers, waits, the virtual clock, system threads, timers, work items and
// determinism of the bench's kernel.

#include <gtest/gtest.h>

#include "platform/ndis.h"
#include "sim/kernel/bench_fixture.h"

namespace {

using zelsim::BenchTest;
using zelsim::ticksPerMs;

// These tests run driver-style code on simulated threads and check when it runs, at which IRQL and
// in what order. Time is virtual: it is counted in 100 ns ticks, 10,000 to the millisecond, and
// moves through sleeps, waits and advanceMs, so expected times can be exact. The helper here turns
// milliseconds into the negative value that NT takes as a relative timeout, so 30 becomes
// -300,000. Thread wraps the life of a system thread, and TimerProbe records what a timer callback
// saw. Tests must join their threads before the locals those threads use go out of scope.
LARGE_INTEGER relativeMs(int64_t ms)
{
    LARGE_INTEGER t;
    t.QuadPart = -ms * ticksPerMs;
    return t;
}

// A system thread created, referenced and closed the way drivers do, and
// waited for at the end.
struct Thread {
    HANDLE handle = nullptr;
    PVOID object = nullptr;

    // The object reference taken here keeps the thread waitable after its handle is closed. When
    // creation fails, object stays null, so join may be called only after a successful start.
    NTSTATUS start(PKSTART_ROUTINE routine, PVOID context)
    {
        NTSTATUS status = PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, routine, context);
        if (!NT_SUCCESS(status))
            return status;
        status = ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, nullptr, KernelMode, &object, nullptr);
        ZwClose(handle);
        return status;
    }

    // Waits without a timeout, then drops the one reference that start took, so it must be called
    // once per started thread.
    void join()
    {
        KeWaitForSingleObject(object, Executive, KernelMode, FALSE, nullptr);
        ObDereferenceObject(object);
    }
};

class Scheduler : public BenchTest {};

TEST_F(Scheduler, SleepsCostVirtualTimeOnly)
{
    const int64_t start = zelsim::now();
    LARGE_INTEGER interval = relativeMs(20'000);
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
    EXPECT_EQ(zelsim::now() - start, 20'000 * ticksPerMs);

    // NdisMSleep takes microseconds, so this adds 100 ms to the 20,000 ms already slept.
    NdisMSleep(100'000);
    EXPECT_EQ(zelsim::now() - start, 20'100 * ticksPerMs);

    // A stall is also in microseconds and moves the clock too: 50 µs are 500 ticks.
    KeStallExecutionProcessor(50);
    EXPECT_EQ(zelsim::now() - start, 20'100 * ticksPerMs + 500);

    ULONG upTime = 0;
    NdisGetSystemUpTime(&upTime);
    // Up time is in whole milliseconds, so the 50 µs stall is cut off.
    EXPECT_EQ(upTime, 20'100u);
}

TEST_F(Scheduler, WaitTimesOutOrIsReleasedBySetter)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    LARGE_INTEGER timeout = relativeMs(30);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
    EXPECT_EQ(zelsim::now(), 30 * ticksPerMs);

    struct Context {
        KEVENT* event;
    } context{&event};
    Thread setter;
    ASSERT_EQ(setter.start(
                  [](PVOID p) {
                      // Five milliseconds of sleep begin at 30 ms, when the first wait timed out,
                      // so the event is set at 35 ms, well inside the second timeout.
                      NdisMSleep(5'000);
                      KeSetEvent(static_cast<Context*>(p)->event, 0, FALSE);
                  },
                  &context),
              STATUS_SUCCESS);
    timeout = relativeMs(1'000);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_SUCCESS);
    EXPECT_EQ(zelsim::now(), 35 * ticksPerMs);
    // The thread uses context and event from this stack frame, so it has to end before the test
    // returns.
    setter.join();
}

struct Counter {
    KEVENT* event;
    LONG released;
};

// Counts only waits that the event ended. A thread that times out after 100 virtual milliseconds
// leaves the count alone and still ends, so the joins below cannot hang.
VOID NTAPI waitOnce(PVOID p)
{
    auto* counter = static_cast<Counter*>(p);
    LARGE_INTEGER timeout = relativeMs(100);
    if (KeWaitForSingleObject(counter->event, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS)
        InterlockedIncrement(&counter->released);
}

// One set of a synchronisation event releases one waiter; of a notification
// event, every waiter.
TEST_F(Scheduler, EventKindDecidesHowManyWaitersGo)
{
    for (EVENT_TYPE type : {SynchronizationEvent, NotificationEvent}) {
        KEVENT event;
        KeInitializeEvent(&event, type, FALSE);
        Counter counter{&event, 0};
        Thread threads[3];
        for (Thread& thread : threads)
            ASSERT_EQ(thread.start(waitOnce, &counter), STATUS_SUCCESS);
        // All three threads must be waiting before the single set. A thread that came later could
        // find the event still signalled, and the test would no longer show how many waiters one
        // set releases.
        zelsim::runUntilIdle();
        KeSetEvent(&event, 0, FALSE);
        for (Thread& thread : threads)
            thread.join();
        // With the synchronisation event the other two threads leave by timeout, which gives 1
        // rather than 3.
        EXPECT_EQ(counter.released, type == SynchronizationEvent ? 1 : 3) << "event type " << type;
    }
}

TEST_F(Scheduler, SystemThreadsKeepTheirPriority)
{
    Thread thread;
    ASSERT_EQ(thread.start([](PVOID) { KeSetPriorityThread(KeGetCurrentThread(), LOW_REALTIME_PRIORITY); }, nullptr),
              STATUS_SUCCESS);
    thread.join();
    // Threads that have ended stay in this list, so the priority can still be read after the join.
    const auto threads = zelsim::systemThreads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].priority, LOW_REALTIME_PRIORITY);
    EXPECT_TRUE(threads[0].ended);
}

TEST_F(Scheduler, ThreadEndsWithPsTerminateSystemThread)
{
    // The flag is static because a lambda passed as a plain function pointer cannot capture. It is
    // cleared by hand in case the test is repeated in one process.
    static bool afterTerminate;
    afterTerminate = false;
    Thread thread;
    ASSERT_EQ(thread.start(
                  [](PVOID) {
                      PsTerminateSystemThread(STATUS_SUCCESS);
                      afterTerminate = true;
                  },
                  nullptr),
              STATUS_SUCCESS);
    thread.join();
    EXPECT_FALSE(afterTerminate);
}

// Both irql and at start with values that differ from what the tests expect, so a callback that
// never ran cannot pass for one that did.
struct TimerProbe {
    NDIS_MINIPORT_TIMER timer;
    int fired = 0;
    KIRQL irql = PASSIVE_LEVEL;
    int64_t at = 0;
};

VOID NTAPI probeFired(PVOID, PVOID context, PVOID, PVOID)
{
    auto* probe = static_cast<TimerProbe*>(context);
    ++probe->fired;
    probe->irql = KeGetCurrentIrql();
    probe->at = zelsim::now();
}

TEST_F(Scheduler, TimerFiresOnceAtDispatchLevelAfterItsDelay)
{
    TimerProbe probe;
    NdisMInitializeTimer(&probe.timer, nullptr, probeFired, &probe);
    // This first period is replaced by the next call and must not fire at 100 ms; one shot at 250
    // ms is expected.
    NdisMSetTimer(&probe.timer, 100);
    NdisMSetTimer(&probe.timer, 250); // restarts the period
    zelsim::advanceMs(1'000);
    EXPECT_EQ(probe.fired, 1);
    EXPECT_EQ(probe.irql, DISPATCH_LEVEL);
    EXPECT_EQ(probe.at, 250 * ticksPerMs);

    // The platform arms a miniport timer through NdisSetTimer as well.
    NdisSetTimer(reinterpret_cast<PNDIS_TIMER>(&probe.timer), 10);
    // Advancing by exactly the delay is enough, since a timer due at the end of the interval still
    // fires.
    zelsim::advanceMs(10);
    EXPECT_EQ(probe.fired, 2);
}

TEST_F(Scheduler, CancelledTimerDoesNotFire)
{
    TimerProbe probe;
    NdisMInitializeTimer(&probe.timer, nullptr, probeFired, &probe);
    BOOLEAN cancelled = FALSE;
    // The flag reports whether a pending timer was removed, so it is FALSE for a timer that was
    // initialised but never set.
    NdisMCancelTimer(&probe.timer, &cancelled);
    EXPECT_FALSE(cancelled) << "nothing was pending";
    NdisMSetTimer(&probe.timer, 100);
    zelsim::advanceMs(50);
    NdisMCancelTimer(&probe.timer, &cancelled);
    EXPECT_TRUE(cancelled);
    zelsim::advanceMs(1'000);
    EXPECT_EQ(probe.fired, 0);
}

TEST_F(Scheduler, PeriodicTimerFiresEveryPeriodUntilCancelled)
{
    TimerProbe probe;
    NdisMInitializeTimer(&probe.timer, nullptr, probeFired, &probe);
    NdisMSetPeriodicTimer(&probe.timer, 100);
    // Periods end at 100, 200, 300, 400 and 500 ms. The sixth is due at 600, so it is still
    // pending when the cancel below returns TRUE.
    zelsim::advanceMs(550);
    EXPECT_EQ(probe.fired, 5);
    BOOLEAN cancelled = FALSE;
    NdisMCancelTimer(&probe.timer, &cancelled);
    EXPECT_TRUE(cancelled);
    zelsim::advanceMs(500);
    EXPECT_EQ(probe.fired, 5);
}

TEST_F(Scheduler, AnActionCalledOffDoesNotRunAndItsNeighboursDo)
{
    std::vector<int> ran;
    // All three actions share one due time, so the result also shows that equal times run in the
    // order of registration.
    const int64_t at = zelsim::now() + 10 * ticksPerMs;
    zelsim::ActionTicket first = zelsim::atTime(at, "first", [&] { ran.push_back(1); });
    zelsim::ActionTicket second = zelsim::atTime(at, "second", [&] { ran.push_back(2); });
    // The ticket is dropped here, yet the action runs: a ticket is needed only to call an action
    // off.
    zelsim::atTime(at, "third", [&] { ran.push_back(3); });
    EXPECT_EQ(zelsim::pendingActions(), 3u);
    zelsim::cancelAction(second);
    EXPECT_EQ(second.id, 0u) << "the ticket is spent";
    zelsim::cancelAction(second); // a spent ticket calls off nothing
    zelsim::advanceMs(20);
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    zelsim::cancelAction(first); // nor does one whose action has run
    EXPECT_EQ(zelsim::pendingActions(), 0u);
}

TEST_F(Scheduler, WorkItemRunsAtPassiveLevelWithItsContext)
{
    // irql starts at DISPATCH_LEVEL so that the PASSIVE_LEVEL seen at the end can come only from
    // the callback.
    struct Work {
        NDIS_WORK_ITEM item;
        int runs = 0;
        KIRQL irql = DISPATCH_LEVEL;
    } work;
    NdisInitializeWorkItem(
        &work.item,
        [](PNDIS_WORK_ITEM, PVOID context) {
            auto* w = static_cast<Work*>(context);
            ++w->runs;
            w->irql = KeGetCurrentIrql();
        },
        &work);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old); // as a DPC would schedule it
    EXPECT_EQ(NdisScheduleWorkItem(&work.item), NDIS_STATUS_SUCCESS);
    // Scheduling only queues the item; its routine has to wait for a worker at passive level.
    EXPECT_EQ(work.runs, 0);
    KeLowerIrql(old);
    zelsim::runUntilIdle();
    EXPECT_EQ(work.runs, 1);
    EXPECT_EQ(work.irql, PASSIVE_LEVEL);
}

TEST_F(Scheduler, FreshMemoryIsNotZero)
{
    PVOID memory = nullptr;
    ASSERT_EQ(NdisAllocateMemoryWithTag(&memory, 64, zelsim::poolTag("Qn3k")), NDIS_STATUS_SUCCESS);
    // New memory is filled with non-zero bytes, so code that relies on zeroed allocations shows up
    // in tests.
    const auto* bytes = static_cast<const unsigned char*>(memory);
    for (int i = 0; i < 64; ++i)
        ASSERT_NE(bytes[i], 0) << "byte " << i;
    NdisFreeMemory(memory, 64, 0);
}

TEST_F(Scheduler, FailsTheNthAllocation)
{
    PVOID memory[3] = {};
    // Requests are counted from here: the first succeeds, the second fails and the third succeeds
    // again.
    zelsim::failNth(zelsim::Fault::Allocation, 2);
    EXPECT_EQ(NdisAllocateMemoryWithTag(&memory[0], 8, 1), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(NdisAllocateMemoryWithTag(&memory[1], 8, 1), NDIS_STATUS_FAILURE);
    EXPECT_EQ(memory[1], nullptr);
    EXPECT_EQ(NdisAllocateMemoryWithTag(&memory[2], 8, 1), NDIS_STATUS_SUCCESS);
    // The count includes the request that was made to fail.
    EXPECT_EQ(zelsim::requestCount(zelsim::Fault::Allocation), 3u);
    NdisFreeMemory(memory[0], 8, 0);
    NdisFreeMemory(memory[2], 8, 0);

    // failFrom makes this request and the ones after it fail, where failNth picks out a single
    // one.
    zelsim::failFrom(zelsim::Fault::CreateThread, 1);
    HANDLE handle;
    EXPECT_FALSE(NT_SUCCESS(
        PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, [](PVOID) {}, nullptr)));
}

// Two threads and a timer contend; the trace of a run is a function of the
// seed alone.
std::string contendedRun(uint64_t seed)
{
    // The reset comes first because both the random choices and the trace start from it. The
    // statics below survive between calls, so each has to be set up again before the threads
    // start.
    zelsim::reset(seed);
    static KEVENT ping;
    static NDIS_SPIN_LOCK lock;
    static LONG shared;
    static TimerProbe probe;
    shared = 0;
    KeInitializeEvent(&ping, SynchronizationEvent, FALSE);
    NdisAllocateSpinLock(&lock);
    NdisMInitializeTimer(&probe.timer, nullptr, probeFired, &probe);
    NdisMSetTimer(&probe.timer, 3);
    auto worker = [](PVOID) {
        for (int i = 0; i < 20; ++i) {
            NdisAcquireSpinLock(&lock);
            ++shared;
            NdisReleaseSpinLock(&lock);
            KeSetEvent(&ping, 0, FALSE);
            // The short timeout keeps a worker going when its partner has finished and no longer
            // sets the event. The event may also be consumed by the worker that set it, so the
            // order of wakes depends on scheduling.
            LARGE_INTEGER timeout = relativeMs(1);
            KeWaitForSingleObject(&ping, Executive, KernelMode, FALSE, &timeout);
        }
    };
    Thread a, b;
    a.start(worker, nullptr);
    b.start(worker, nullptr);
    a.join();
    b.join();
    // Moves past the 3 ms timer even if the workers finish sooner, so that its run is in the
    // trace.
    zelsim::advanceMs(10);
    return zelsim::trace();
}

TEST_F(Scheduler, SameSeedGivesTheSameTrace)
{
    const std::string first = contendedRun(7);
    const std::string second = contendedRun(7);
    EXPECT_EQ(first, second);
    const std::string other = contendedRun(8);
    EXPECT_NE(first, other) << "the seed should decide the interleaving";
    // Guards against equal but empty traces, and shows that timer callbacks are recorded as well.
    EXPECT_NE(first.find("timer#1 runs"), std::string::npos);
}

} // namespace
