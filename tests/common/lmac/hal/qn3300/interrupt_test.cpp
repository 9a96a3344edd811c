// The interrupt methods against the register file: which causes they find, what
// they acknowledge, and the mask images they program.

#include <gtest/gtest.h>

#include "src/common/lmac/hal/qn3300/interrupt.h"
#include "tests/common/lmac/hal/qn3300/mac_rig.h"

namespace zel::test {
namespace {

constexpr uint32_t hostPending = 0x4038;
constexpr uint32_t syncCause = 0x4028;
constexpr uint32_t rtcStatus = 0x7044;
constexpr uint32_t primaryStatus = 0x0080;
constexpr uint32_t secondaryStatus = 0x008c;
constexpr uint32_t primaryStatusClear = 0x00c0;
constexpr uint32_t globalEnable = 0x0024;

class Interrupts : public MacBench {
protected:
    HalState* hal = nullptr;
    void SetUp() override
    {
        MacBench::SetUp();
        hal = chip(qnmac::V80);
    }
    // The host side says the MAC raised something, and the chip is awake.
    void macRaised(uint32_t primary, uint32_t clearOnRead)
    {
        regs.set(hostPending, 0x2);
        regs.set(rtcStatus, 0x2);
        regs.set(primaryStatus, primary);
        regs.set(primaryStatusClear, clearOnRead);
    }
};

TEST_F(Interrupts, PendingLooksAtTheHostCausesThenTheBusCauses)
{
    struct Case {
        uint32_t host;
        uint32_t sync;
        uint32_t pending;
    };
    for (const Case c : {Case{0x2, 0, 1}, Case{0xfffc0000, 0, 1}, Case{0xffffffff, 0, 0}, Case{0x1, 0x20, 1},
                         Case{0, 0x1, 0}, Case{0, 0xffffffff, 0}, Case{0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.host << " " << c.sync);
        regs.set(hostPending, c.host);
        regs.set(syncCause, c.sync);
        EXPECT_EQ(qn3300IsInterruptPending(hal), c.pending);
    }
}

TEST_F(Interrupts, GathersReceiveTransmitAndSecondaryCauses)
{
    // Receive (bit 0), transmit (bit 6) and the secondary causes (bit 23).
    macRaised(0x800000, 0x800041);
    regs.set(secondaryStatus, (1u << 24) | (1u << 29) | (1u << 26));
    regs.set(0x00c4, 0x00030001);
    regs.set(0x00c8, 0x00000200);
    uint32_t mask = 0;
    ASSERT_EQ(qn3300GetPendingInterrupts(hal, &mask), 1u);
    // Bits 21 and 22 from the secondary register's bits 24 and 29, 23 from its bit 26.
    EXPECT_EQ(mask, 0x800041u | 0x1 | 0x40 | 0x600000 | 0x800000);
    EXPECT_EQ(qn3300(hal)->txIntrQueueMask, 0x203u);
}

TEST_F(Interrupts, AStatusReadOfAllOnesReportsNothing)
{
    macRaised(0x1, 0xffffffff);
    uint32_t mask = 0x55;
    EXPECT_EQ(qn3300GetPendingInterrupts(hal, &mask), 0u);
    EXPECT_EQ(mask, 0u);
}

TEST_F(Interrupts, ABusErrorResetsTheHostSideAndIsAcknowledged)
{
    regs.set(syncCause, 0x1000 | 0x20);
    uint32_t mask = 0;
    ASSERT_EQ(qn3300GetPendingInterrupts(hal, &mask), 1u);
    EXPECT_EQ(mask, 0x40000000u);
    EXPECT_EQ(writesTo(0x4000), (std::vector<uint32_t>{0x100, 0}));
    EXPECT_EQ(writesTo(syncCause), (std::vector<uint32_t>{0x1020}));
    // A chip asleep does not have its MAC causes read.
    EXPECT_EQ(std::count(regs.reads().begin(), regs.reads().end(), primaryStatus), 0);
}

TEST_F(Interrupts, MasksAreRewrittenWithTheGlobalEnableOff)
{
    qn3300HalState* s = qn3300(hal);
    s->txQueueIntrMasks[0] = 1;
    s->txQueueIntrMasks[3] = 1;
    s->gpioIntrPinMask = 0x3;
    const uint32_t mask = 0x80000000 | 0x1000000 | 0x400000 | 0x40 | 0x1;
    EXPECT_EQ(qn3300SetInterrupts(hal, mask), 0u);
    // Without mitigation receive is bits 0-2; the generic timer bit rides along
    // only where the chip reports timers through 0x00d8.
    EXPECT_EQ(writesTo(0x00a0), (std::vector<uint32_t>{0x1 | 0x40 | 0x400 | 0x4 | 0x3 | 0x800000}));
    EXPECT_EQ(writesTo(0x00ac), (std::vector<uint32_t>{0x20000000}));
    EXPECT_EQ(writesTo(0x403c), (std::vector<uint32_t>{0x3u << 18 | 2}));
    EXPECT_EQ(writesTo(globalEnable), (std::vector<uint32_t>{1}));

    // Switching the global enable off: disabled first, never enabled again.
    EXPECT_EQ(qn3300SetInterrupts(hal, 0x1), mask);
    EXPECT_EQ(writesTo(globalEnable), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(regs.peek(globalEnable), 0u);
    EXPECT_EQ(writesTo(0x402c), (std::vector<uint32_t>{0x23f60, 0}));
    EXPECT_EQ(qn3300GetInterrupts(hal), 0x1u);
}

} // namespace
} // namespace zel::test
