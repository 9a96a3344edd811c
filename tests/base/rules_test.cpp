// The checked rules: a routine that says it runs under a lock or at an IRQL
// checks it, and the bench's verifier fails a run in which the rule was broken.

#include <gtest/gtest.h>

#include "base/rules.h"
#include "sim/kernel/bench_fixture.h"

namespace zel {
namespace {

class Rules : public zelsim::BenchTest {};

TEST_F(Rules, AHeldLockIsTheHoldersOnly)
{
    UsbLock usb;
    usb.init();
    SpinLock spin;
    spin.init();

    assertHeld(usb, ZEL_HERE);
    assertHeld(spin, ZEL_HERE);
    EXPECT_EQ(expectFinding("assertion").size(), 2u);

    {
        const UsbLockGuard held{usb, ZEL_HERE};
        assertHeld(usb, ZEL_HERE);
        // Another thread does not hold it because this one does.
        ASSERT_TRUE(zelsim::runOnNdisThread([&] { assertHeld(usb, ZEL_HERE); }, DISPATCH_LEVEL));
        EXPECT_EQ(expectFinding("assertion").size(), 1u);
    }
    {
        const SpinLockGuard held{spin};
        assertHeld(spin, ZEL_HERE);
    }
    assertHeld(usb, ZEL_HERE);  // released again
    expectFinding("assertion");
    spin.free();
}

TEST_F(Rules, IrqlRulesFollowTheCallersLevel)
{
    struct Case {
        KIRQL irql;
        unsigned passiveFindings;
        unsigned dispatchFindings;
    };
    for (const Case c : {Case{PASSIVE_LEVEL, 0, 0}, Case{APC_LEVEL, 1, 0}, Case{DISPATCH_LEVEL, 1, 0}}) {
        SCOPED_TRACE(int{c.irql});
        ASSERT_TRUE(zelsim::runOnNdisThread([] { assertPassiveLevel(ZEL_HERE); }, c.irql));
        EXPECT_EQ(zelsim::takeFindings("assertion").size(), c.passiveFindings);
        ASSERT_TRUE(zelsim::runOnNdisThread([] { assertAtMostDispatchLevel(ZEL_HERE); }, c.irql));
        EXPECT_EQ(zelsim::takeFindings("assertion").size(), c.dispatchFindings);
    }
}

// A USB lock waits, so taking one above PASSIVE_LEVEL breaks its rule before the
// wait does.
TEST_F(Rules, AUsbLockIsTakenAtPassiveLevel)
{
    UsbLock lock;
    lock.init();
    ASSERT_TRUE(zelsim::runOnNdisThread(
        [&] {
            lock.acquire(ZEL_HERE);
            lock.release();
        },
        APC_LEVEL));
    const auto findings = expectFinding("assertion");
    ASSERT_FALSE(findings.empty());
    EXPECT_NE(findings[0].detail.find("PASSIVE_LEVEL"), std::string::npos);
}

} // namespace
} // namespace zel
