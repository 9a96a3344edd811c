// Driver timers: callbacks run on the common thread, one at a time, in the
// order the expiries were linked; re-arming, periodic timers, cancels that race
// with an expiry already handed over, refusals while the adapter may not run
// timers, and the halt's wait for outstanding expiries.

#include "ndis/os/os_timer.h"

#include <functional>
#include <vector>

#include "ndis/os/os_memory.h"
#include "tests/ndis/os/adapter_bench.h"

namespace zel::test {
namespace {

using zelsim::now;
using zelsim::ticksPerMs;

struct Fired {
    int id;
    int64_t atMs;
};

// A timer owned by the test; its callback records when it ran and may keep the
// common thread busy or act on timers itself.
struct Probe {
    OS_TIMER timer{};
    int id = 0;
    uint32_t busyUs = 0;  // the callback sleeps this long
    std::function<void()> then;
};

class Timers : public AdapterBench {
protected:
    void SetUp() override
    {
        AdapterBench::SetUp();
        self = this;
        os->ndisMajor = 5;
        os->ndisMinor = 1;
        os->stateFlags.set(AdapterState::TimersMayRun | AdapterState::TimersInitialised);
        ASSERT_EQ(zelCommonThreadStart(*adapter), 0);
    }

    void TearDown() override
    {
        for (Probe* p : probes)
            osTimerFree(p->timer);
        AdapterBench::TearDown();
        self = nullptr;
    }

    Probe& probe(int id, bool periodic = false)
    {
        auto& p = owned.emplace_back(std::make_unique<Probe>());
        p->id = id;
        probes.push_back(p.get());
        EXPECT_EQ(osTimerInit(*adapter, p->timer, callback, periodic), 0);
        return *p;
    }

    int set(Probe& p, uint32_t ms, uint32_t arg2 = 0) { return osTimerSet(p.timer, ms, &p, arg2); }

    std::vector<int> order() const
    {
        std::vector<int> ids;
        for (const Fired& r : runs)
            ids.push_back(r.id);
        return ids;
    }

    static void callback(void* arg)
    {
        Probe& p = *static_cast<Probe*>(arg);
        Timers& t = *self;
        // Only the common thread may run a timer callback, at PASSIVE_LEVEL,
        // and never beside another one.
        EXPECT_EQ(static_cast<void*>(KeGetCurrentThread()), t.threads().common.object) << "timer " << p.id;
        EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL) << "timer " << p.id;
        // The halt changes the link state beside the running threads under the
        // deferred-call lock; a callback holds it too.
        EXPECT_TRUE(t.adapter->deferredCallUsbLock.heldByCaller()) << "timer " << p.id;
        EXPECT_EQ(t.running++, 0) << "timer " << p.id << " runs beside another";
        EXPECT_EQ(p.timer.state, TimerState::Running);
        t.runs.push_back({p.id, now() / ticksPerMs});
        if (p.busyUs)
            NdisMSleep(p.busyUs);
        if (p.then)
            p.then();
        --t.running;
    }

    static inline Timers* self = nullptr;
    std::vector<std::unique_ptr<Probe>> owned;
    std::vector<Probe*> probes;
    std::vector<Fired> runs;
    int running = 0;
};

TEST_F(Timers, CallbacksRunOnTheCommonThreadOneAtATimeInExpiryOrder)
{
    Probe& a = probe(1);
    Probe& b = probe(2);
    Probe& c = probe(3);
    a.busyUs = 50'000;  // b and c expire while a still runs
    ASSERT_EQ(set(c, 30), 0);
    ASSERT_EQ(set(a, 10), 0);
    ASSERT_EQ(set(b, 20), 0);
    EXPECT_EQ(a.timer.armedCount, 1);

    zelsim::advanceMs(100);
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].atMs, 10);
    EXPECT_EQ(runs[1].atMs, 60);  // held until a's callback returned
    EXPECT_EQ(runs[2].atMs, 60);
    for (Probe* p : {&a, &b, &c}) {
        EXPECT_EQ(p->timer.armedCount, 0) << p->id;
        EXPECT_EQ(p->timer.state, TimerState::Idle) << p->id;
    }
}

TEST_F(Timers, PeriodicTimerFiresAtItsPeriodUntilCancelled)
{
    Probe& p = probe(1, true);
    ASSERT_EQ(set(p, 100, 7), 0);
    zelsim::advanceMs(350);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[2].atMs, 300);
    EXPECT_EQ(p.timer.state, TimerState::Armed);
    EXPECT_EQ(p.timer.arg2, 7u);  // kept across re-arms
    EXPECT_EQ(p.timer.armedCount, 1);

    EXPECT_TRUE(osTimerCancel(p.timer));
    EXPECT_EQ(p.timer.armedCount, 0);
    EXPECT_EQ(p.timer.state, TimerState::Idle);
    EXPECT_EQ(p.timer.arg2, 0u);
    zelsim::advanceMs(500);
    EXPECT_EQ(runs.size(), 3u);
}

TEST_F(Timers, ArmingAnArmedTimerRestartsItsPeriodAndCountsOnce)
{
    Probe& p = probe(1);
    ASSERT_EQ(set(p, 100), 0);
    zelsim::advanceMs(60);
    ASSERT_EQ(set(p, 100), 0);
    EXPECT_EQ(p.timer.armedCount, 1);
    zelsim::advanceMs(300);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].atMs, 160);
    EXPECT_EQ(p.timer.armedCount, 0);
}

// An expiry already handed to the common thread is stale once its timer is
// armed again: only the new period runs, and the count of outstanding expiries
// stays true (the halt waits on it).
TEST_F(Timers, ReArmingATimerWhoseExpiryIsListedReplacesThatExpiry)
{
    Probe& busy = probe(1);
    Probe& p = probe(2);
    busy.busyUs = 50'000;
    ASSERT_EQ(set(busy, 10), 0);
    ASSERT_EQ(set(p, 20), 0);
    zelsim::advanceMs(30);  // p's expiry waits behind busy's callback
    ASSERT_EQ(p.timer.listSelf, &p.timer);
    ASSERT_EQ(set(p, 100), 0);
    EXPECT_EQ(p.timer.armedCount, 1);

    zelsim::advanceMs(200);
    EXPECT_EQ(order(), (std::vector<int>{1, 2}));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].atMs, 130);
    EXPECT_EQ(p.timer.armedCount, 0);
    EXPECT_EQ(p.timer.state, TimerState::Idle);
}

TEST_F(Timers, CancelTakesBackAnExpiryAlreadyHandedToTheCommonThread)
{
    Probe& busy = probe(1);
    Probe& p = probe(2);
    busy.busyUs = 50'000;
    ASSERT_EQ(set(busy, 10), 0);
    ASSERT_EQ(set(p, 20), 0);
    zelsim::advanceMs(30);
    ASSERT_EQ(p.timer.listSelf, &p.timer);  // listed, not run yet

    EXPECT_TRUE(osTimerCancel(p.timer));
    EXPECT_EQ(p.timer.armedCount, 0);
    EXPECT_EQ(p.timer.state, TimerState::Idle);
    zelsim::advanceMs(200);
    EXPECT_EQ(order(), (std::vector<int>{1}));
    EXPECT_FALSE(osTimerCancel(p.timer));  // nothing left to take back
}

// Inside its own callback a timer has no pending expiry: the cancel removes
// nothing, a one-shot timer ends idle and a periodic one is armed again (its
// second value cleared).
TEST_F(Timers, CancelInsideTheCallback)
{
    struct Case {
        bool periodic;
        TimerState after;
        size_t runsIn250Ms;
    };
    for (const Case c : {Case{false, TimerState::Idle, 1}, Case{true, TimerState::Armed, 2}}) {
        Probe& p = probe(c.periodic ? 2 : 1, c.periodic);
        bool removed = true;
        p.then = [&] { removed = osTimerCancel(p.timer); };
        runs.clear();
        ASSERT_EQ(set(p, 100, 9), 0);
        zelsim::advanceMs(250);
        EXPECT_FALSE(removed) << c.periodic;
        EXPECT_EQ(p.timer.state, c.after) << c.periodic;
        EXPECT_EQ(p.timer.arg2, 0u) << c.periodic;
        EXPECT_EQ(runs.size(), c.runsIn250Ms) << c.periodic;
        osTimerCancel(p.timer);
    }
}

TEST_F(Timers, ExpiriesAreDroppedWhileTheCommonThreadDoesNotRun)
{
    Probe& p = probe(1);
    ASSERT_EQ(zelCommonThreadStop(*adapter), 0);
    ASSERT_EQ(set(p, 10), 0);
    zelsim::advanceMs(50);
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(p.timer.armedCount, 0);
    EXPECT_EQ(p.timer.listSelf, nullptr);

    // Started again, it runs what expires from then on.
    ASSERT_EQ(zelCommonThreadStart(*adapter), 0);
    ASSERT_EQ(set(p, 10), 0);
    zelsim::advanceMs(50);
    EXPECT_EQ(runs.size(), 1u);
}

TEST_F(Timers, SetIsRefusedWhileTheAdapterMayNotRunTimers)
{
    struct Case {
        const char* what;
        Flags<AdapterState> flags;
        int result;
    };
    const auto mayRun = AdapterState::TimersMayRun | AdapterState::TimersInitialised;
    const Case cases[] = {
        {"running", mayRun, 0},
        {"stopped is only informative", mayRun | AdapterState::TimersStopped, 0},
        {"before the timers are initialised", Flags<AdapterState>{AdapterState::TimersMayRun}, -1},
        {"before start-up lets them run", Flags<AdapterState>{AdapterState::TimersInitialised}, -1},
        {"halting", mayRun | AdapterState::Halting, -1},
        {"shutting down", mayRun | AdapterState::ShuttingDown, -1},
    };
    for (const Case& c : cases) {
        Probe& p = probe(1);
        runs.clear();
        os->stateFlags = c.flags;
        EXPECT_EQ(set(p, 10), c.result) << c.what;
        os->stateFlags = mayRun;
        zelsim::advanceMs(20);
        EXPECT_EQ(runs.size(), c.result == 0 ? 1u : 0u) << c.what;
        EXPECT_EQ(p.timer.armedCount, 0) << c.what;
    }
}

TEST_F(Timers, ExpiryAfterTheTimersWereRemovedDoesNotCallBack)
{
    Probe& p = probe(1);
    ASSERT_EQ(set(p, 10), 0);
    os->stateFlags.clear(AdapterState::TimersInitialised);
    zelsim::advanceMs(20);
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(p.timer.armedCount, 0);
}

TEST_F(Timers, WaitForTimers)
{
    struct Case {
        const char* what;
        uint16_t minor;
        int armMs;  // 0: nothing armed
        int64_t waitsMs;
    };
    const Case cases[] = {
        {"nothing armed", 1, 0, 0},
        {"armed for long", 1, 10'000, 120},
        {"expiring during the wait", 1, 50, 60},
        {"NDIS 5.0 never waits", 0, 10'000, 0},
    };
    for (const Case& c : cases) {
        os->ndisMinor = c.minor;
        ASSERT_EQ(initNdisTimers(*adapter), 0);
        if (c.armMs) {
            ASSERT_EQ(osTimerSet(adapter->mlmeTimer, c.armMs, adapter, 0), 0);
        }
        const int64_t start = now();
        waitForTimers(*adapter);
        EXPECT_EQ((now() - start) / ticksPerMs, c.waitsMs) << c.what;
        stopNdisTimers(*adapter, true);
        os->stateFlags.set(AdapterState::TimersInitialised);
    }
}

TEST_F(Timers, AdapterTimersStartStopAndFreeWithoutLeaving)
{
    ASSERT_EQ(initNdisTimers(*adapter), 0);
    startNdisTimers(*adapter);
    zelsim::advanceMs(350);
    EXPECT_EQ(adapter->pollTimer.state, TimerState::Armed);  // periodic, every 100 ms
    EXPECT_EQ(adapterTimersArmed(*adapter), 1);

    stopNdisTimers(*adapter, false);
    EXPECT_EQ(adapterTimersArmed(*adapter), 0);
    EXPECT_TRUE(os->stateFlags.all(AdapterState::TimersStopped));
    EXPECT_EQ(osTimerSet(adapter->pollTimer, 100, adapter, 0), 0);  // cancelled, not removed

    stopNdisTimers(*adapter, true);
    EXPECT_EQ(adapter->pollTimer.ndisTimer, nullptr);
    EXPECT_EQ(osTimerSet(adapter->pollTimer, 100, adapter, 0), -1);
    zelsim::advanceMs(200);
}

// A timer whose NDIS timer object could not be had is never armed, and start-up
// hears of the failure.
TEST_F(Timers, FailedInitLeavesTheTimerUnarmable)
{
    zelsim::failNth(zelsim::Fault::Allocation, 2);  // the LEAP timer's object
    EXPECT_EQ(initNdisTimers(*adapter), -1);
    EXPECT_EQ(adapter->leapTimer.ndisTimer, nullptr);
    EXPECT_EQ(osTimerSet(adapter->leapTimer, 10, adapter, 0), -1);
    EXPECT_EQ(adapter->leapTimer.state, TimerState::Idle);
    EXPECT_EQ(adapter->leapTimer.armedCount, 0);
    EXPECT_EQ(osTimerSet(adapter->mlmeTimer, 10, adapter, 0), 0);
    zelsim::advanceMs(20);
    EXPECT_FALSE(osTimerCancel(adapter->leapTimer));
    stopNdisTimers(*adapter, true);
}

class OsServices : public zelsim::BenchTest {};

TEST_F(OsServices, StallBusyWaitsTheWholeTime)
{
    for (const uint32_t us : {0u, 1u, 49u, 50u, 51u, 120u, 1'000u}) {
        const int64_t start = now();
        osStallExecution(us);
        EXPECT_EQ(now() - start, static_cast<int64_t>(us) * 10) << us;
    }
}

TEST_F(OsServices, MemoryIsTaggedAndUpTimeIsInMilliseconds)
{
    void* p = osMemAlloc(40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(zelsim::liveAllocations(zelsim::poolTag("Qn3k")), 1u);
    osMemFree(p, 40);
    EXPECT_EQ(zelsim::liveAllocations(zelsim::poolTag("Qn3k")), 0u);
    zelsim::failNth(zelsim::Fault::Allocation, 1);
    EXPECT_EQ(osMemAlloc(40), nullptr);

    const uint32_t start = osGetSystemUpTime();
    zelsim::advanceMs(1'234);
    EXPECT_EQ(osGetSystemUpTime() - start, 1'234u);
}

} // namespace
} // namespace zel::test
