// Each check of the verifier, made to fire on purpose.

#include <gtest/gtest.h>

#include "platform/ndis.h"
#include "sim/kernel/bench_fixture.h"

namespace {

using zelsim::BenchTest;
using zelsim::poolTag;
using zelsim::ticksPerMs;

// Each test breaks one kernel rule on purpose and checks that the verifier records a finding under
// the right name. Findings build up in the bench: takeFindings removes those of one kind and
// returns them, which lets a loop check each case by itself, while findings shows what is left.
// Several tests also run the nearest permitted case, to show that the check stays quiet there.
// Threads, timers and memory are cleaned up afterwards, because the fixture checks for leaks
// itself.
class Verifier : public BenchTest {};

// A negative due time is relative to now in units of 100 ns, so 20,000 ms becomes -200,000,000.
LARGE_INTEGER relativeMs(int64_t ms)
{
    LARGE_INTEGER t;
    t.QuadPart = -ms * ticksPerMs;
    return t;
}

TEST_F(Verifier, WaitAtDispatchLevel)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    LARGE_INTEGER none{};
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &none); // a poll is allowed
    EXPECT_TRUE(zelsim::findings().empty());
    LARGE_INTEGER timeout = relativeMs(1);
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout);
    // Sleeping counts as a wait too, which is why two findings are expected below. Both calls must
    // come before the IRQL is lowered.
    NdisMSleep(10);
    KeLowerIrql(old);
    EXPECT_EQ(expectFinding("wait-at-dispatch").size(), 2u);
}

TEST_F(Verifier, SpinLockTakenByItsHolder)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old, again;
    KeAcquireSpinLock(&lock, &old);
    // The second acquire saves DISPATCH_LEVEL in again, while old still holds PASSIVE_LEVEL.
    // Releasing with old is therefore what brings the thread back to passive level.
    KeAcquireSpinLock(&lock, &again);
    expectFinding("lock-recursion");
    KeReleaseSpinLock(&lock, old);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

// The USB locks: synchronisation events created signalled, taken with a
// 20-second wait.
struct UsbLock {
    KEVENT event;
    // Signalled means free: the first wait succeeds and resets the event, so the next taker has to
    // wait until give sets it.
    UsbLock() { KeInitializeEvent(&event, SynchronizationEvent, TRUE); }
    NTSTATUS take()
    {
        LARGE_INTEGER timeout = relativeMs(20'000);
        return KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout);
    }
    void give() { KeSetEvent(&event, 0, FALSE); }
};

TEST_F(Verifier, EventMutexTakenByItsHolder)
{
    UsbLock lock;
    EXPECT_EQ(lock.take(), STATUS_SUCCESS);
    // Nobody else can give the lock back, so this wait runs its full 20 virtual seconds. It breaks
    // two rules, taking a lock already held and timing out on a USB lock, and each has its own
    // finding.
    EXPECT_EQ(lock.take(), STATUS_TIMEOUT);
    expectFinding("event-mutex-recursion");
    expectFinding("usb-lock-timeout");
    lock.give();
}

VOID NTAPI holdLock(PVOID context)
{
    auto* lock = static_cast<UsbLock*>(context);
    lock->take();
    NdisMSleep(30'000'000); // 30 s with the lock held
    lock->give();
}

TEST_F(Verifier, UsbLockTimeOutIsReportedUnlessExpected)
{
    for (bool expected : {false, true}) {
        UsbLock lock;
        HANDLE thread;
        ASSERT_EQ(PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, holdLock, &lock),
                  STATUS_SUCCESS);
        // Lets the new thread take the lock first; otherwise the test could take it without
        // waiting.
        zelsim::runUntilIdle();
        // The second pass announces one timeout in advance: the wait fails in the same way, but no
        // finding is made.
        if (expected)
            zelsim::expectLockTimeouts(1);
        // With the lock taken at 0 s, this wait ends at 20 s and the holder gives the lock back at
        // 30 s. The next take starts at 20 s, waits about 10 s and succeeds.
        EXPECT_EQ(lock.take(), STATUS_TIMEOUT);
        EXPECT_EQ(zelsim::takeFindings("usb-lock-timeout").size(), expected ? 0u : 1u);
        EXPECT_EQ(lock.take(), STATUS_SUCCESS) << "free again once the holder gives it back";
        lock.give();
        ZwClose(thread);
        // The thread works on a lock in this loop's stack frame, so it must finish before the next
        // pass.
        zelsim::runUntilIdle();
    }
}

// Memory of tag "ZelH" is freed with length 0; any other with its size.
TEST_F(Verifier, FreeWithWrongLength)
{
    struct Case {
        ULONG tag;
        UINT freedWith;
        bool fires;
    };
    const Case cases[] = {
        {poolTag("ZelH"), 0, false},
        {poolTag("ZelH"), 100, true},
        {poolTag("Qn3k"), 100, false},
        {poolTag("Qn3k"), 0, true},
        {poolTag("Qn3k"), 99, true},
    };
    for (const Case& c : cases) {
        PVOID memory = nullptr;
        ASSERT_EQ(NdisAllocateMemoryWithTag(&memory, 100, c.tag), NDIS_STATUS_SUCCESS);
        NdisFreeMemory(memory, c.freedWith, 0);
        // Taking the findings empties that kind, so one row cannot affect the next.
        EXPECT_EQ(zelsim::takeFindings("free-wrong-length").size(), c.fires ? 1u : 0u)
            << "tag " << std::hex << c.tag << " freed with " << std::dec << c.freedWith;
    }
}

TEST_F(Verifier, FreeTwice)
{
    PVOID memory = nullptr;
    ASSERT_EQ(NdisAllocateMemoryWithTag(&memory, 16, poolTag("Qn3k")), NDIS_STATUS_SUCCESS);
    NdisFreeMemory(memory, 16, 0);
    NdisFreeMemory(memory, 16, 0);
    expectFinding("double-free");
}

VOID NTAPI noTimerWork(PVOID, PVOID, PVOID, PVOID) {}

TEST_F(Verifier, FreeOfMemoryHoldingAnArmedTimer)
{
    PVOID memory = nullptr;
    ASSERT_EQ(NdisAllocateMemoryWithTag(&memory, sizeof(NDIS_MINIPORT_TIMER), poolTag("Qn3k")), NDIS_STATUS_SUCCESS);
    // The timer lives inside the allocation, so freeing the block takes away memory the kernel
    // still has queued.
    auto* timer = static_cast<PNDIS_MINIPORT_TIMER>(memory);
    NdisMInitializeTimer(timer, nullptr, noTimerWork, nullptr);
    NdisMSetTimer(timer, 100);
    NdisFreeMemory(memory, sizeof(NDIS_MINIPORT_TIMER), 0);
    expectFinding("free-live-timer");
    zelsim::advanceMs(200); // the freed timer does not fire

    // An initialised timer that is not armed may be freed.
    ASSERT_EQ(NdisAllocateMemoryWithTag(&memory, sizeof(NDIS_MINIPORT_TIMER), poolTag("Qn3k")), NDIS_STATUS_SUCCESS);
    NdisMInitializeTimer(static_cast<PNDIS_MINIPORT_TIMER>(memory), nullptr, noTimerWork, nullptr);
    NdisFreeMemory(memory, sizeof(NDIS_MINIPORT_TIMER), 0);
}

TEST_F(Verifier, FreeOfAWorkItemThatHasNotRun)
{
    PVOID memory = nullptr;
    ASSERT_EQ(NdisAllocateMemoryWithTag(&memory, sizeof(NDIS_WORK_ITEM), poolTag("Qn3k")), NDIS_STATUS_SUCCESS);
    auto* item = static_cast<PNDIS_WORK_ITEM>(memory);
    NdisInitializeWorkItem(item, [](PNDIS_WORK_ITEM, PVOID) {}, nullptr);
    KIRQL old;
    // At DISPATCH_LEVEL the worker cannot run, so the item is still queued when its memory is
    // freed.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    NdisScheduleWorkItem(item);
    NdisFreeMemory(memory, sizeof(NDIS_WORK_ITEM), 0);
    KeLowerIrql(old);
    expectFinding("free-undone-work-item");
}

// The wait has no timeout; the thread ends only when someone sets the event passed as context.
VOID NTAPI waitForever(PVOID context)
{
    KeWaitForSingleObject(context, Executive, KernelMode, FALSE, nullptr);
}

// Everything a driver can leave behind after halt.
TEST_F(Verifier, LeftoversAtTheEnd)
{
    static KEVENT never;
    KeInitializeEvent(&never, NotificationEvent, FALSE);
    HANDLE thread;
    ASSERT_EQ(PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, waitForever, &never),
              STATUS_SUCCESS);

    static NDIS_MINIPORT_TIMER timer;
    NdisMInitializeTimer(&timer, nullptr, noTimerWork, nullptr);
    // The delay is long enough for the timer to be still armed when the leaks are counted.
    NdisMSetTimer(&timer, 1'000'000);

    NDIS_STATUS status;
    NDIS_HANDLE packets, buffers;
    NdisAllocatePacketPool(&status, &packets, 4, 16);
    NdisAllocateBufferPool(&status, &buffers, 4);
    PNDIS_PACKET packet;
    NdisAllocatePacket(&status, &packet, packets);
    PNDIS_BUFFER buffer;
    static char data[8];
    NdisAllocateBuffer(&status, &buffer, buffers, data, sizeof data);

    PVOID memory;
    NdisAllocateMemoryWithTag(&memory, 32, poolTag("Qn3k"));

    // One thread that has not ended and its open handle count separately. The packet pool and the
    // buffer pool share one kind of finding, hence the 2 below.
    zelsim::checkLeaks();
    EXPECT_EQ(zelsim::takeFindings("leak-thread").size(), 1u);
    EXPECT_EQ(zelsim::takeFindings("leak-handle").size(), 1u);
    EXPECT_EQ(zelsim::takeFindings("leak-timer").size(), 1u);
    EXPECT_EQ(zelsim::takeFindings("leak-pool").size(), 2u);
    EXPECT_EQ(zelsim::takeFindings("leak-packet").size(), 1u);
    EXPECT_EQ(zelsim::takeFindings("leak-buffer").size(), 1u);
    EXPECT_EQ(zelsim::takeFindings("leak-allocation").size(), 1u);
    EXPECT_TRUE(zelsim::findings().empty());

    // Tidy up so that the fixture's own leak check passes.
    KeSetEvent(&never, 0, FALSE);
    ZwClose(thread);
    BOOLEAN cancelled;
    NdisMCancelTimer(&timer, &cancelled);
    // The buffer and the packet go back before the pools they came from.
    NdisFreeBuffer(buffer);
    NdisFreePacket(packet);
    NdisFreeBufferPool(buffers);
    NdisFreePacketPool(packets);
    NdisFreeMemory(memory, 32, 0);
}

// Uses about 8 KB of its stack.
VOID NTAPI deepFrame(PVOID)
{
    // volatile keeps the compiler from removing the writes, and with them the array. One write
    // every 64 bytes reaches the whole frame.
    volatile unsigned char frame[8 * 1024];
    for (size_t i = 0; i < sizeof frame; i += 64)
        frame[i] = static_cast<unsigned char>(i);
}

TEST_F(Verifier, StackPastItsBudget)
{
    // Sanitizer frames are larger than the image's, so the budget here is
    // set below what the thread uses in any build.
    zelsim::setStackBudget(4 * 1024);
    HANDLE thread;
    ASSERT_EQ(PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, deepFrame, nullptr),
              STATUS_SUCCESS);
    ZwClose(thread);
    // The thread has to run before its use of the stack can be measured; creating it is not
    // enough.
    zelsim::runUntilIdle();
    expectFinding("stack-budget");
    EXPECT_GT(zelsim::maxStackUse(), 8u * 1024);
}

} // namespace
