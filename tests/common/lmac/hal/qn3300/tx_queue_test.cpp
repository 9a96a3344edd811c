// The qn3300 transmit queues against the register file: which queue each type gets,
// what a reset programs for it, stopping a queue (also one that will not stop), the
// trigger level and the pending-interrupt hand-over.

#include <gtest/gtest.h>

#include <vector>

#include "src/common/lmac/hal/qn2200/tx_queue.h"
#include "src/common/lmac/hal/qn3300/tx_queue.h"
#include "tests/common/lmac/hal/qn3300/mac_rig.h"

namespace zel::test {
namespace {

constexpr uint32_t contention(uint32_t q) { return 0x1040 + 4 * q; }
constexpr uint32_t retry(uint32_t q) { return 0x1080 + 4 * q; }
constexpr uint32_t control(uint32_t q) { return 0x09c0 + 4 * q; }
constexpr uint32_t backoff(uint32_t q) { return 0x1100 + 4 * q; }
constexpr uint32_t readyTime(uint32_t q) { return 0x0900 + 4 * q; }
constexpr uint32_t queueStatus(uint32_t q) { return 0x0a00 + 4 * q; }
constexpr uint32_t txDisable = 0x0880;
constexpr uint32_t txEnable = 0x0840;

std::vector<uint32_t> setInterruptsCalls;
uint32_t recordSetInterrupts(HalState*, uint32_t mask)
{
    setInterruptsCalls.push_back(mask);
    return 0x1234;
}

class TxQueues : public MacBench {
protected:
    HalState* hal = nullptr;
    qn3300HalState* s = nullptr;
    void SetUp() override
    {
        MacBench::SetUp();
        hal = chip(qnmac::VC0);
        s = qn3300(hal);
        s->txQueueCount = 10;
        setInterruptsCalls.clear();
    }
    HalTxQueueInfo info(uint32_t subtype = 0, uint32_t flags = 0x0b) const
    {
        return {.subtype = subtype, .flags = flags, .aifs = halTxqDefault, .cwMin = halTxqDefault,
                .cwMax = halTxqDefault};
    }
};

TEST_F(TxQueues, EachTypeGetsItsQueueOnce)
{
    EXPECT_EQ(qn3300SetupTxQueue(hal, 2, nullptr), 9);
    EXPECT_EQ(qn3300SetupTxQueue(hal, 3, nullptr), 8);
    EXPECT_EQ(qn3300SetupTxQueue(hal, 4, nullptr), 7);
    EXPECT_EQ(qn3300SetupTxQueue(hal, 5, nullptr), 1);
    EXPECT_EQ(qn3300SetupTxQueue(hal, 1, nullptr), 0);
    EXPECT_EQ(qn3300SetupTxQueue(hal, 1, nullptr), 2);   // 1 went to the special queue
    for (const uint32_t type : {2u, 3u, 4u, 5u, 0u, 6u})
        EXPECT_EQ(qn3300SetupTxQueue(hal, type, nullptr), -1) << type;
    for (int32_t expected = 3; expected < 7; ++expected)
        EXPECT_EQ(qn3300SetupTxQueue(hal, 1, nullptr), expected);
    EXPECT_EQ(qn3300SetupTxQueue(hal, 1, nullptr), -1);
    EXPECT_TRUE(regs.writes().empty());   // nothing reaches the chip before a reset

    ASSERT_EQ(qn3300ReleaseTxQueue(hal, 4), 1u);
    EXPECT_EQ(qn3300SetupTxQueue(hal, 1, nullptr), 4);
    EXPECT_EQ(qn3300ReleaseTxQueue(hal, 10), 0u);
}

TEST_F(TxQueues, AFewQueuesLeaveTheFixedTypesWithout)
{
    s->txQueueCount = 2;
    EXPECT_EQ(qn3300SetupTxQueue(hal, 4, nullptr), -1);
    EXPECT_EQ(qn3300SetupTxQueue(hal, 3, nullptr), 0);
    EXPECT_EQ(qn3300SetupTxQueue(hal, 2, nullptr), 1);
    EXPECT_EQ(qn3300SetupTxQueue(hal, 1, nullptr), -1);
}

TEST_F(TxQueues, ResetProgramsADefaultDataQueueByChannel)
{
    regs.set(0x00ac, 0x883f0000);
    ASSERT_EQ(qn3300SetupTxQueue(hal, 1, nullptr), 0);
    ASSERT_EQ(qn3300SetupTxQueue(hal, 1, nullptr), 1);
    tune(hal, 2412, macchan::cck2GHz);
    ASSERT_EQ(qn3300ResetTxQueue(hal, 1), 1u);
    EXPECT_EQ(regs.peek(contention(1)), 2u << 20 | 1023u << 10 | 31u);
    EXPECT_EQ(regs.peek(retry(1)), 0x82000u | 10u);
    EXPECT_EQ(regs.peek(control(1)), 0x800u);
    EXPECT_EQ(regs.peek(backoff(1)), 0x1102u);
    EXPECT_EQ(regs.peek(0x10c0 + 4), 0u);
    EXPECT_TRUE(regs.writesTo(readyTime(1)).empty());
    // Flags 0x0b: transmit OK and error, descriptor and underrun interrupts.
    EXPECT_EQ(regs.peek(0x00a4), 0x2u | 0x2u << 16);
    EXPECT_EQ(regs.peek(0x00a8), 0x2u);
    EXPECT_EQ(regs.peek(0x00ac), 0x883f0002u);

    tune(hal, 5180, macchan::ofdm5GHz);
    ASSERT_EQ(qn3300ResetTxQueue(hal, 0), 1u);
    EXPECT_EQ(regs.peek(contention(0)), 2u << 20 | 1023u << 10 | 15u);

    // Released, the queue takes its interrupt bits along.
    ASSERT_EQ(qn3300ReleaseTxQueue(hal, 1), 1u);
    EXPECT_EQ(regs.peek(0x00a4), 0x1u | 0x1u << 16);
    EXPECT_EQ(regs.peek(0x00ac), 0x883f0001u);
}

TEST_F(TxQueues, ResetOfAnInactiveOrUnknownQueue)
{
    EXPECT_EQ(qn3300ResetTxQueue(hal, 3), 1u);
    EXPECT_EQ(qn3300ResetTxQueue(hal, 10), 0u);
    EXPECT_TRUE(regs.accesses().empty());
    HalTxQueueInfo out{};
    EXPECT_EQ(qn3300GetTxQueueProps(hal, 3, &out), 0u);
    const HalTxQueueInfo in = info();
    EXPECT_EQ(qn3300SetTxQueueProps(hal, 3, &in), 0u);
    EXPECT_EQ(qn3300SetTxQueueProps(hal, 11, &in), 0u);
}

TEST_F(TxQueues, BeaconAndContentAfterBeaconGating)
{
    const int32_t beacon = qn3300SetupTxQueue(hal, 2, nullptr);
    HalTxQueueInfo cabInfo = info();
    cabInfo.extra[halTxqWord::ReadyTime] = 100;
    const int32_t cab = qn3300SetupTxQueue(hal, 3, &cabInfo);
    ASSERT_EQ(beacon, 9);
    ASSERT_EQ(cab, 8);
    qn3300ResetTxQueue(hal, 9);
    qn3300ResetTxQueue(hal, 8);
    EXPECT_EQ(regs.peek(control(9)), 0x800u | 0xa2u);
    EXPECT_EQ(regs.peek(backoff(9)), 0x1102u | 0x250000u);
    EXPECT_EQ(regs.peek(control(8)), 0x800u | 0x62u);
    EXPECT_EQ(regs.peek(backoff(8)), 0x1102u | 0x40000u);
    EXPECT_EQ(regs.writesTo(readyTime(8)), (std::vector<uint32_t>{92u << 10 | 0x1000000u}));

    // Without a ready time the response times leave none, rather than a wrapped one.
    cabInfo.extra[halTxqWord::ReadyTime] = 0;
    ASSERT_EQ(qn3300SetTxQueueProps(hal, 8, &cabInfo), 1u);
    qn3300ResetTxQueue(hal, 8);
    EXPECT_EQ(regs.peek(readyTime(8)), 0x1000000u);
}

TEST_F(TxQueues, PropertiesReachTheirFields)
{
    ASSERT_EQ(qn3300SetupTxQueue(hal, 1, nullptr), 0);
    HalTxQueueInfo p = info(4, 0x01 | 0x04 | 0x10 | 0x40 | 0x80);
    p.aifs = 3;
    p.cwMin = 6;
    p.cwMax = 100;
    p.shortRetry = 20;
    p.extra[halTxqWord::CbrPeriod] = 0x1234567;
    p.extra[halTxqWord::CbrOverflowLimit] = 5;
    p.extra[halTxqWord::BurstTime] = 3000;
    p.extra[halTxqWord::ReadyTime] = 0x2000001;
    ASSERT_EQ(qn3300SetTxQueueProps(hal, 0, &p), 1u);
    HalTxQueueInfo back{};
    ASSERT_EQ(qn3300GetTxQueueProps(hal, 0, &back), 1u);
    EXPECT_EQ(back.cwMin, 7u);
    EXPECT_EQ(back.cwMax, 127u);
    EXPECT_EQ(back.shortRetry, 15u);

    ASSERT_EQ(qn3300ResetTxQueue(hal, 0), 1u);
    EXPECT_EQ(regs.peek(contention(0)), 3u << 20 | 127u << 10 | 7u);
    EXPECT_EQ(regs.peek(retry(0)), 0x82000u | 15u);
    EXPECT_EQ(regs.peek(0x08c0), 0x234567u | 5u << 24);
    EXPECT_EQ(regs.peek(readyTime(0)), 0x000001u | 0x1000000u);
    EXPECT_EQ(regs.peek(0x10c0), 3000u | 0x100000u);
    EXPECT_EQ(regs.peek(control(0)), 0x800u | 0x1u | 0x100u | 0x200u);
    // No back-off after a frame, fragment bursts, and the U-APSD lockout.
    EXPECT_EQ(regs.peek(backoff(0)), 0x1102u | 0x200000u | 0x200u | 0x240000u);
    EXPECT_EQ(regs.peek(0x00a4), 0x1u);
    EXPECT_EQ(regs.peek(0x00a8), 0x1u | 0x1u << 16);
}

TEST_F(TxQueues, StoppingAnIdleQueueTouchesNoQuietRegisters)
{
    EXPECT_EQ(qn3300StopTxDma(hal, 3), 1u);
    EXPECT_EQ(regs.writesTo(txDisable), (std::vector<uint32_t>{0x8, 0}));
    for (const uint32_t quiet : {0x8100u, 0x8238u, 0x8218u, 0x8240u, 0x8048u})
        EXPECT_TRUE(regs.writesTo(quiet).empty()) << std::hex << quiet;
}

TEST_F(TxQueues, AQueueIdleJustAfterTheLastPollHasStopped)
{
    // Idle once the 1,000 polls 100 us apart have looked, before the last look.
    regs.set(queueStatus(3), 1);
    regs.settle({txDisable, 0x8, false, queueStatus(3), 0x3, 0, 999'500});
    EXPECT_EQ(qn3300StopTxDma(hal, 3), 1u);
    EXPECT_TRUE(regs.writesTo(0x8048).empty());
}

TEST_F(TxQueues, QueueNumbersPastTheHardwareAreRefused)
{
    for (const uint32_t q : {10u, 32u, 40u}) {
        EXPECT_EQ(qn2200SetTxDP(hal, q, 0x1000), 0u) << q;
        EXPECT_EQ(qn2200NumTxPending(hal, q), 0u) << q;
        EXPECT_EQ(qn3300GetTxDP(hal, q), 0u) << q;
        EXPECT_EQ(qn3300StartTxDma(hal, q), 0u) << q;
        EXPECT_EQ(qn3300StopTxDma(hal, q), 0u) << q;
    }
    EXPECT_TRUE(regs.writes().empty());
}

TEST_F(TxQueues, AStuckQueueGetsAQuietPeriodAndIsReported)
{
    regs.set(queueStatus(2), 1);
    regs.set(0x8240, 0x3);
    EXPECT_EQ(qn3300StopTxDma(hal, 2), 0u);
    EXPECT_EQ(regs.writesTo(0x8100), (std::vector<uint32_t>{0xa0000}));
    EXPECT_EQ(regs.writesTo(0x8238), (std::vector<uint32_t>{100}));
    ASSERT_EQ(regs.writesTo(0x8218).size(), 1u);
    EXPECT_EQ(regs.writesTo(0x8240), (std::vector<uint32_t>{0x43, 0x3}));
    EXPECT_EQ(regs.writesTo(0x8048), (std::vector<uint32_t>{0x400000, 0}));
    EXPECT_EQ(regs.writesTo(txDisable), (std::vector<uint32_t>{0x4, 0}));
    EXPECT_EQ(regs.peek(txDisable), 0u);
}

TEST_F(TxQueues, TheQuietPeriodLetsAStuckQueueGo)
{
    regs.set(queueStatus(5), 2);
    // The frame leaves once the MAC is held quiet.
    regs.settle({0x8048, 0x400000, false, queueStatus(5), 0x3, 0, 1000});
    EXPECT_EQ(qn3300StopTxDma(hal, 5), 1u);
    EXPECT_EQ(regs.writesTo(0x8048), (std::vector<uint32_t>{0x400000, 0}));
    EXPECT_EQ(regs.peek(txDisable), 0u);
}

TEST_F(TxQueues, PendingCountsARunningQueueAsOne)
{
    struct Case {
        uint32_t status;
        uint32_t enable;
        uint32_t pending;
    };
    for (const Case c : {Case{0, 0, 0}, Case{0, 0x40, 1}, Case{3, 0, 3}, Case{0x6, 0x40, 2}, Case{0, 0x20, 0}}) {
        regs.set(queueStatus(6), c.status);
        regs.set(txEnable, c.enable);
        EXPECT_EQ(qn2200NumTxPending(hal, 6), c.pending) << c.status << " " << c.enable;
    }
    qn2200SetTxDP(hal, 6, 0x1000);
    EXPECT_EQ(qn3300GetTxDP(hal, 6), 0x1000u);
    qn3300StartTxDma(hal, 6);
    EXPECT_EQ(regs.writesTo(txEnable), (std::vector<uint32_t>{0x40}));
}

TEST_F(TxQueues, TriggerLevelStepsWithinItsRange)
{
    hal->methods.setInterrupts = recordSetInterrupts;
    s->interruptMask = 0x80000041;
    regs.set(0x0030, 0xc005 | 8u << 4);
    EXPECT_EQ(qn3300UpdateTxTrigLevel(hal, 1), 1u);
    EXPECT_EQ(regs.peek(0x0030), 0xc005u | 9u << 4);
    EXPECT_EQ(qn3300GetTxTrigLevel(hal), 9u);
    EXPECT_EQ(setInterruptsCalls, (std::vector<uint32_t>{0x41, 0x1234}));

    regs.set(0x0030, 1u << 4);
    EXPECT_EQ(qn3300UpdateTxTrigLevel(hal, 0), 0u);

    regs.set(0x0030, 63u << 4);
    EXPECT_EQ(qn3300UpdateTxTrigLevel(hal, 1), 0u);
    EXPECT_EQ(qn3300GetTxTrigLevel(hal), 63u);
    const size_t writes = regs.writes().size();
    EXPECT_EQ(qn3300UpdateTxTrigLevel(hal, 0), 0u);   // a stored 63 ends there
    EXPECT_EQ(regs.writes().size(), writes);
}

TEST_F(TxQueues, PendingInterruptsAreHandedOverOnce)
{
    s->txIntrQueueMask = 0x005;
    uint32_t mask = 0x3ff;
    qn3300GetTxIntrQueue(hal, &mask);
    EXPECT_EQ(mask, 0x005u);
    EXPECT_EQ(s->txIntrQueueMask, 0u);

    s->txIntrQueueMask = 0x006;
    mask = 0x004;
    qn3300GetTxIntrQueue(hal, &mask);
    EXPECT_EQ(mask, 0x004u);
    EXPECT_EQ(s->txIntrQueueMask, 0x002u);
}

TEST_F(TxQueues, GlobalTimeoutFitsSixteenBits)
{
    regs.set(0x0064, 0x00aa1234);
    EXPECT_TRUE(qn3300SetGlobalTxTimeout(hal, 25));
    EXPECT_EQ(regs.peek(0x0064), 0x00191234u);
    EXPECT_EQ(s->timeoutOverrides[3], 25u);
    EXPECT_FALSE(qn3300SetGlobalTxTimeout(hal, 0x10000));
    EXPECT_EQ(s->timeoutOverrides[3], 0xffffffffu);
    EXPECT_EQ(regs.peek(0x0064), 0x00191234u);
}

} // namespace
} // namespace zel::test
