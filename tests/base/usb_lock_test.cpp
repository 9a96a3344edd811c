// The USB lock: an event-mutex whose waiter gives up after 20 seconds, names itself
// on the kernel debugger and carries on as if it held the lock.

#include <gtest/gtest.h>

#include <string>

#include "base/lock.h"
#include "sim/kernel/bench_fixture.h"

namespace zel {
namespace {

class UsbLockTest : public zelsim::BenchTest {};

TEST_F(UsbLockTest, AWaiterGivesUpAfterTwentySecondsAndNamesItself)
{
    UsbLock lock;
    lock.init();
    ASSERT_TRUE(lock.acquire(ZEL_HERE));

    zelsim::expectLockTimeouts(1);
    const int64_t start = zelsim::now();
    bool acquired = true;
    int line = 0;
    ASSERT_TRUE(zelsim::runOnNdisThread([&] {
        line = __LINE__ + 1;
        acquired = lock.acquire(CallSite{"zelHalt", line});
        lock.release();  // a waiter that timed out still releases what it "holds"
    }));
    EXPECT_FALSE(acquired);
    EXPECT_EQ(zelsim::now() - start, 20'000 * zelsim::ticksPerMs);
    ASSERT_FALSE(zelsim::debugLines().empty());
    EXPECT_EQ(zelsim::debugLines().back(), "zelHalt_" + std::to_string(line) + ": USB lock time out !");
}

TEST_F(UsbLockTest, AGuardReleasesOnEveryPath)
{
    UsbLock lock;
    lock.init();
    auto holdAndLeave = [&](bool early) {
        const UsbLockGuard held{lock, ZEL_HERE};
        if (early)
            return 1;
        return 2;
    };
    EXPECT_EQ(holdAndLeave(true), 1);
    EXPECT_EQ(holdAndLeave(false), 2);
    // Free again: a second party gets it at once, without waiting out the time-out.
    const int64_t start = zelsim::now();
    ASSERT_TRUE(zelsim::runOnNdisThread([&] {
        const UsbLockGuard held{lock, ZEL_HERE};
    }));
    EXPECT_EQ(zelsim::now(), start);
    EXPECT_TRUE(zelsim::debugLines().empty());
}

TEST_F(UsbLockTest, TakingALockOneHoldsIsReported)
{
    UsbLock lock;
    lock.init();
    lock.acquire(ZEL_HERE);
    zelsim::expectLockTimeouts(1);
    lock.acquire(ZEL_HERE);
    expectFinding("event-mutex-recursion");
    lock.release();
}

} // namespace
} // namespace zel
