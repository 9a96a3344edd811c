// The older family's transmit queues and descriptors where they differ from the
// qn3300 family: the retry and back-off words, the compression buffer, the quiet
// period only some MAC versions get, the trigger level's halving steps, and the
// 8-word descriptor's rate series and status.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "src/common/lmac/hal/qn2200/reset.h"
#include "src/common/lmac/hal/qn2200/state.h"
#include "src/common/lmac/hal/qn2200/tx_desc.h"
#include "src/common/lmac/hal/qn2200/tx_queue.h"
#include "src/common/lmac/hal/tx_desc.h"
#include "tests/common/lmac/hal/qn3300/mac_rig.h"

namespace zel::test {
namespace {

// The status words sit 4 bytes apart, so queue 1 reads at 0x0a04.
constexpr uint32_t queueStatus(uint32_t q) { return 0x0a00 + 4 * q; }

// Works on a state built by hand, with no attach: register context, a queue count of 10 and MAC
// version 9 are all that SetUp() fills in. A test that depends on another field, such as the power
// offset, has to set it itself.
class Legacy : public MacBench {
protected:
    // Points at the head inside the block that s owns, so the two are one allocation and
    // TearDown() frees it once, through s.
    HalState* hal = nullptr;
    qn2200HalState* s = nullptr;
    void SetUp() override
    {
        MacBench::SetUp();
        s = static_cast<qn2200HalState*>(zel_hal_malloc(nullptr, sizeof(qn2200HalState)));
        hal = &s->head;
        hal->regChannel = reinterpret_cast<WmiContext*>(&wmiHandle);
        s->txQueueCount = 10;
        version(9);
    }
    void TearDown() override
    {
        zel_hal_free(s);
        MacBench::TearDown();
    }
    void version(uint32_t macVersion) { hal->familyIdent.macVersion = macVersion; }
};

// A zeroed descriptor aligned for 32-bit words. The control words and the decoded status live in
// the same buffer, so status() hands out a reference that shows the result of the latest
// qn2200ProcTxDesc() call.
struct Desc {
    alignas(4) std::array<uint8_t, 160> bytes{};
    HalDesc* d() { return reinterpret_cast<HalDesc*>(bytes.data()); }
    uint32_t w(unsigned i) { return halTxWords(d()).word[i]; }
    void set(unsigned i, uint32_t v) { halTxWords(d()).word[i] = v; }
    HalTxStatus& status() { return halTxStatusOf(d()); }
};

// Setup picks the hardware queue from the type and returns its number: type 5 is refused with -1,
// type 4 gets queue 7, type 1 gets queue 0. Reset then turns the stored settings into register
// words.
TEST_F(Legacy, QueueProgrammingOfThisFamily)
{
    EXPECT_EQ(qn2200SetupTxQueue(hal, 5, nullptr), -1);
    EXPECT_EQ(qn2200SetupTxQueue(hal, 4, nullptr), 7);
    HalTxQueueInfo p{.flags = 0x0b, .aifs = 1, .cwMin = 31, .cwMax = 255, .shortRetry = 4, .longRetry = 7};
    p.extra[halTxqWord::CompressionBuffer] = 0x00c0ffee;
    ASSERT_EQ(qn2200SetupTxQueue(hal, 1, &p), 0);
    // A bit already in the register shows that the reset adds 0x100 to the word instead of
    // replacing it: 0x2000 becomes 0x2100.
    regs.set(0x1100, 0x2000);
    ASSERT_EQ(qn2200ResetTxQueue(hal, 0), 1u);
    // AIFS goes in from bit 20, the upper window from bit 10 and the lower one from bit 0.
    EXPECT_EQ(regs.peek(0x1040), 1u << 20 | 255u << 10 | 31u);
    // Short retries take the low bits and long retries start at bit 4, so 4 and 7 add 0x74 to the
    // constant part.
    EXPECT_EQ(regs.peek(0x1080), 0x82000u | 4u | 7u << 4);
    EXPECT_EQ(regs.peek(0x1100), 0x2100u);
    EXPECT_EQ(regs.peek(0x0b00), 80u);
    EXPECT_EQ(regs.peek(0x0b04), 0x00c0ffeeu);
    EXPECT_EQ(regs.peek(0x0b08), 9u);
    EXPECT_EQ(regs.peek(0x09c0), 0x1800u);

    // The special queue has no case of its own in this family.
    qn2200ResetTxQueue(hal, 7);
    // Registers are 4 bytes apart per queue, so queue 7 is at offset 28. It was set up above
    // without an info block.
    EXPECT_EQ(regs.peek(0x1100 + 28), 0x100u);
    EXPECT_EQ(regs.peek(0x09c0 + 28), 0x800u);
}

TEST_F(Legacy, QuietPeriodOnlyOnTheVersionsThatHaveIt)
{
    // A number past the hardware queues has no bit in the disable register.
    EXPECT_EQ(qn2200StopTxDma(hal, 32), 0u);
    EXPECT_TRUE(regs.writesTo(0x0880).empty());

    // The status stays non-zero through the whole stop on version 5, which has no quiet period to
    // fall back on, so the stop reports 0.
    regs.set(queueStatus(1), 1);
    version(5);
    EXPECT_EQ(qn2200StopTxDma(hal, 1), 0u);
    EXPECT_TRUE(regs.writesTo(0x80fc).empty());
    EXPECT_TRUE(regs.writesTo(0x8048).empty());
    // The queue's disable bit, 1 << 1, is taken back even though the stop did not succeed;
    // otherwise the queue would stay disabled.
    EXPECT_EQ(regs.writesTo(0x0880), (std::vector<uint32_t>{0x2, 0}));

    version(9);
    // Ties the status of queue 1 to bit 0x400000 of 0x8048, so the queue empties once the stop has
    // gone as far as setting that bit.
    regs.settle({0x8048, 0x400000, false, queueStatus(1), 0x3, 0, 100});
    // Freed by the quiet period, the queue has stopped.
    EXPECT_EQ(qn2200StopTxDma(hal, 1), 1u);
    EXPECT_EQ(regs.writesTo(0x8100), (std::vector<uint32_t>{0xa0064}));
    ASSERT_EQ(regs.writesTo(0x80fc).size(), 2u);
    // Bit 16 alone is compared: on in the first write, off again in the second. The rest of the
    // word is left open.
    EXPECT_EQ(regs.writesTo(0x80fc)[0] & 0x10000u, 0x10000u);
    EXPECT_EQ(regs.writesTo(0x80fc)[1] & 0x10000u, 0u);
    EXPECT_EQ(regs.writesTo(0x8048), (std::vector<uint32_t>{0x400000, 0}));
    // Read as a value and not from the write log, which still holds the writes of the version 5
    // stop.
    EXPECT_EQ(regs.peek(0x0880), 0u);
    EXPECT_EQ(regs.peek(queueStatus(1)), 0u);
}

// Raising adds half the distance to the target, rounded down. The numbers fit a target of 37: 1 +
// 36 / 2 = 19, 19 + 18 / 2 = 28, and 36 + 1 / 2 stays 36. A level already above it, 50, is not
// pulled down. Lowering takes one step, from 10 to 9, and stops at 1.
TEST_F(Legacy, TriggerLevelClimbsHalfwayTowardsItsTarget)
{
    struct Case {
        uint32_t from;
        uint32_t raise;
        uint32_t to;
    };
    for (const Case c : {Case{1, 1, 19}, Case{19, 1, 28}, Case{36, 1, 36}, Case{50, 1, 50}, Case{10, 0, 9},
                         Case{1, 0, 1}}) {
        // The level starts at bit 4. The 0x3 below it belongs to other settings and has to survive
        // the update.
        regs.set(0x0030, 0x3u | c.from << 4);
        // The return value tells whether the level moved, so a raise that rounds to nothing gives
        // 0.
        EXPECT_EQ(qn2200UpdateTxTrigLevel(hal, c.raise), c.to != c.from ? 1u : 0u) << c.from;
        EXPECT_EQ(regs.peek(0x0030), 0x3u | c.to << 4) << c.from;
    }
    EXPECT_EQ(qn2200GetTxTrigLevel(hal), 0u);
}

TEST_F(Legacy, RateScenarioAndTheProtectionRate)
{
    Desc first, last;
    qn2200Set11nTxDesc(hal, first.d(), 1400, 0, 10, 3, 1, haltx::IntrReq | haltx::Word2Bit14 | haltx::ExtensionOnly);
    EXPECT_EQ(first.w(2), 1400u | 10u << 16 | 1u << 29 | 1u << 30);
    EXPECT_EQ(first.w(3), 3u << 13);
    const HalRateSeries series[4] = {{.tries = 4, .rate = 0x1b}, {.tries = 3, .rate = 0x1a},
                                     {.tries = 2, .rate = 0x19}, {.tries = 1, .rate = 0x3f}};
    // Protection rate 0x01 is refused, but late: the protection flag in word 2 and the series
    // rates in word 5 are already written by then.
    qn2200Set11nRateScenario(hal, first.d(), last.d(), 0, 0x01, 500, series, 4, haltx::Rts);
    EXPECT_EQ(first.w(2) & 0x80400000u, 0x400000u);
    // Each rate has 5 bits. The last one, 0x3f, is cut to 0x1f so that it cannot spill into bit
    // 20, where the protection rate begins.
    EXPECT_EQ(first.w(5), 0x1bu | 0x1au << 5 | 0x19u << 10 | 0x1fu << 15);
    EXPECT_EQ(last.w(4), 0u);   // refused before the last descriptor was updated

    qn2200Set11nRateScenario(hal, first.d(), last.d(), 0, 0x0b, 500, series, 4, haltx::Rts);
    // The duration is in the low bits and the tries follow in 4-bit fields from bit 16, first
    // series lowest.
    EXPECT_EQ(first.w(4), 500u | 4u << 16 | 3u << 20 | 2u << 24 | 1u << 28);
    EXPECT_EQ(first.w(5) >> 20, 0x0bu);
    EXPECT_EQ(last.w(4), first.w(4));
    EXPECT_EQ(last.w(5), first.w(5));

    // A later segment keeps only the interrupt request of the first.
    Desc middle;
    // A leftover in the status word, which the fill has to clear before the descriptor is used
    // again.
    middle.set(6, 1);
    qn2200FillTxDesc(hal, middle.d(), 700, 0, 0, first.d());
    EXPECT_EQ(middle.w(2), 1u << 29);
    EXPECT_EQ(middle.w(3), 700u | 0x1000u);
    EXPECT_EQ(middle.w(6), 0u);
}

TEST_F(Legacy, StatusCountsTheTriesOfEarlierSeries)
{
    Desc a;
    // Bit 0 of word 7 marks completion. It is still clear in a zeroed descriptor, so there is no
    // status to decode.
    EXPECT_EQ(qn2200ProcTxDesc(hal, a.d()), uint32_t{HAL_EINPROGRESS});
    a.set(4, 4u << 16 | 3u << 20 | 2u << 24 | 5u << 28);
    a.set(5, 0x1bu | 0x1au << 5 | 0x19u << 10 | 0x0bu << 15);
    a.set(6, 0x1 | 0x2 | 0x4 | 1u << 4 | 2u << 8 | 3u << 12 | 0xbeefu << 16);
    // The final index, 3 from bit 21, selects the last series, so the reported rate comes from
    // bits 15 to 19 of word 5.
    a.set(7, 0x1 | 99u << 1 | 0xa5u << 13 | 3u << 21 | 1u << 24);
    ASSERT_EQ(qn2200ProcTxDesc(hal, a.d()), uint32_t{HAL_OK});
    const HalTxStatus& ts = a.status();
    EXPECT_EQ(ts.status, 0u);   // sent: the error bits do not count
    EXPECT_EQ(ts.sequence, 99u);
    EXPECT_EQ(ts.timestamp, 0xbeefu);
    EXPECT_EQ(ts.finalIndex, 3u);
    EXPECT_EQ(ts.rate, 0x0bu);
    EXPECT_EQ(ts.ackRssi, int8_t(0xa5));
    EXPECT_EQ(ts.shortRetries, 1u);
    // The 2 long retries of the final series plus the 4 + 3 + 2 tries used up by the series before
    // it.
    EXPECT_EQ(ts.longRetries, 11u);
    EXPECT_EQ(ts.virtualCollisions, 3u);
    EXPECT_EQ(ts.antenna, 2u);

    // With bit 0 clear the frame was not sent, and now the error bits are reported. The final
    // index is 0, so no earlier tries are added, and the clear bit 24 of word 7 gives antenna 1
    // instead of 2.
    a.set(6, 0x2 | 0x8);
    a.set(7, 0x1);
    ASSERT_EQ(qn2200ProcTxDesc(hal, a.d()), uint32_t{HAL_OK});
    EXPECT_EQ(ts.status, haltx::ErrRetryLimit | haltx::ErrFiltered);
    EXPECT_EQ(ts.longRetries, 0u);
    EXPECT_EQ(ts.antenna, 1u);
}

TEST_F(Legacy, SetupCarriesAntennaAndCompression)
{
    Desc a;
    // The requested power of 4 becomes 4 - 5 = -1, which would spill over the neighbouring bits of
    // word 2 if it were not held.
    s->txPowerOffset = -5;
    ASSERT_EQ(qn2200SetupTxDesc(hal, a.d(), 200, 24, 1, 4, 0x1b, 3, halTxKeyIndexNone, 2, haltx::Rts | haltx::NoAck,
                                0x0c, 80, 1, 2, 3),
              1u);
    // A power below the offset is held at 0.
    EXPECT_EQ(a.w(2), 200u | 0u << 16 | 2u << 25 | 1u << 22);
    EXPECT_EQ(a.w(3), 1u << 20 | 1u << 24 | 3u << 25 | 2u << 27 | 1u << 29);
    EXPECT_EQ(a.w(4), 80u | 3u << 16);
    EXPECT_EQ(a.w(5), 0x1bu | 0x0cu << 20);
    EXPECT_EQ(qn2200SetupXTxDesc(hal, a.d(), 0x1a, 2, 0, 0, 0x0b, 1), 1u);
    // The first rate and the protection rate from the setup are kept. The third series, given with
    // no tries, leaves its 5 bits at 0.
    EXPECT_EQ(a.w(5), 0x1bu | 0x1au << 5 | 0x0bu << 15 | 0x0cu << 20);
}

// The operating-mode bits both families' resets share: the role bits of 0x8004
// replaced, the ad hoc bit of 0x0014 set or cleared, an unknown mode left alone.
TEST_F(Legacy, OperatingModeBitsFollowTheRole)
{
    struct Case {
        uint32_t mode;
        uint32_t staId;
        uint32_t rxCommand;
    };
    const Case cases[] = {
        {0, 0x1002'0007, 0x21}, {1, 0x1000'0007, 0x01}, {8, 0x1000'0007, 0x01},
        {6, 0x1001'0007, 0x01}, {3, 0x0003'0007, 0x01},
    };
    for (const Case& c : cases) {
        // Starts with both role bits set and other bits beside them, so a role that fails to clear
        // the old bits, or that clears too much, shows up. Mode 3 has to leave the word exactly
        // like this.
        regs.set(0x8004, 0x0003'0007);
        regs.set(0x0014, 0x01);
        qn2200SetOperatingModeBits(hal, static_cast<HalOpMode>(c.mode));
        EXPECT_EQ(regs.peek(0x8004), c.staId) << "mode " << c.mode;
        EXPECT_EQ(regs.peek(0x0014), c.rxCommand) << "mode " << c.mode;
    }
    // The table starts with the ad hoc bit 0x20 clear, so clearing it is shown here.
    regs.set(0x0014, 0x21);
    qn2200SetOperatingModeBits(hal, HalOpMode::AccessPoint);
    EXPECT_EQ(regs.peek(0x0014), 0x01u);
}

} // namespace
} // namespace zel::test
