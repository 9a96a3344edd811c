// The older family's transmit power: bracketing, conformance edges and target
// interpolation, the rate powers against the limit and scale, the power offset
// and the CCK adjustment, and the RF gain ladder.

#include <gtest/gtest.h>

#include "src/common/lmac/hal/helpers.h"
#include "src/common/lmac/hal/qn2200/tx_power.h"
#include "tests/common/lmac/hal/qn2200/older_board.h"

namespace zel::test {
namespace {

using TxPower = OlderBoard;

TEST(LegacyBracketing, ValuesAroundATarget)
{
    const uint16_t list[] = {2412, 2437, 2462};
    struct {
        uint32_t target;
        uint16_t lower, upper;
    } cases[] = {{2400, 2412, 2412}, {2437, 2437, 2437}, {2450, 2437, 2462}, {2500, 2462, 2462}};
    for (const auto& c : cases) {
        uint16_t lo = 0, hi = 0;
        ASSERT_TRUE(qn2200FindBracketingValues(c.target, list, &lo, &hi));
        EXPECT_EQ(lo, c.lower);
        EXPECT_EQ(hi, c.upper);
    }
    uint16_t lo = 7, hi = 7;
    EXPECT_FALSE(qn2200FindBracketingValues(2412, {}, &lo, &hi)) << "an empty list has nothing to bracket";
    EXPECT_EQ(lo, 7);
}

TEST(LegacyBracketing, ConformanceEdgesAndTargets)
{
    const qn2200CtlEdge row[8] = {{2412, 30, 1}, {2442, 34, 0}, {2472, 36, 1}};
    EXPECT_EQ(qn2200CtlEdgePower(row, 2442), 34) << "on an edge";
    EXPECT_EQ(qn2200CtlEdgePower(row, 2430), 30) << "below a flagged edge";
    EXPECT_EQ(qn2200CtlEdgePower(row, 2450), 63) << "below an edge without its flag";
    const qn2200CtlEdge none[8] = {};
    EXPECT_EQ(qn2200CtlEdgePower(none, 2412), 63) << "an empty row limits nothing";

    const qn2200TargetPower targets[] = {{20, 24, 28, 32, 2412}, {30, 34, 38, 42, 2472}};
    const qn2200TargetPower mid = qn2200TargetPowerInterp(targets, 2442);
    EXPECT_EQ(mid.power6to24, 37);
    EXPECT_EQ(mid.power54, 25);
    const qn2200TargetPower empty = qn2200TargetPowerInterp({}, 2442);
    EXPECT_EQ(empty.power6to24, 0);
}

TEST_F(TxPower, ANegativeOffsetLowersThePowerInsteadOfWrappingIt)
{
    ASSERT_NE(attach(7, 2), nullptr);
    giveChannels();
    giveCalibration();
    ASSERT_EQ(reset(olderchan::g2412), 1u) << status;
    // The PDADC table starts with the upper gain at 60 quarter dB, so the offset is -30.
    EXPECT_EQ(s->txPowerOffset, -30);
    mark();
    ASSERT_EQ(halSetTxPowerLimit(hal, 0, 0), 1u);
    EXPECT_EQ(hal->caps.txPowerLimit, 0) << "kept as asked";
    EXPECT_EQ(writesTo(0x9934), std::vector<uint32_t>{0}) << "applied as 1 half dB, less the offset: 0, not 63";
}

TEST_F(TxPower, ThePowerScaleReducesEveryRateAtTheFullLimit)
{
    ASSERT_NE(attach(7, 2), nullptr);
    giveChannels();
    giveCalibration();
    ASSERT_EQ(reset(olderchan::g2412), 1u);
    ASSERT_EQ(halSetTxPowerLimit(hal, 63, 0), 1u);
    const int32_t full = s->largestRatePower;
    hal->caps.txPowerScale = 2;
    ASSERT_EQ(halSetTxPowerLimit(hal, 63, 0), 1u);
    EXPECT_EQ(s->largestRatePower, std::max(full - 12, 0));
}

TEST_F(TxPower, TheCckAdjustmentStaysInsideThePowerTable)
{
    ASSERT_NE(attach(7, 2), nullptr);
    giveChannels();
    giveCalibration();
    ASSERT_EQ(reset(olderchan::g2412), 1u);
    hal->familyIdent.phyRevision = 0x41;
    for (const uint16_t delta : {uint16_t{0}, uint16_t{0xffff}}) {
        s->eeprom.cckOfdmGainDelta = delta;
        s->eeprom.cckOfdmPowerDelta = 200;   // an offset past the table's start
        ASSERT_EQ(halSetTxPowerLimit(hal, 63, 0), 1u);
        for (unsigned k = 8; k <= 14; ++k)
            EXPECT_LE(s->rateEntries[k], 63u);
    }
}

TEST_F(TxPower, TheNewerRadiosLadderMovesOnAStrongReading)
{
    ASSERT_NE(attach(7, 2, 0x51), nullptr);
    ASSERT_EQ(s->ladder.currentRow, 1u);
    struct {
        uint32_t measured;
        uint32_t row;
        uint32_t state;
    } cases[] = {{110, 1, 0}, {90, 0, 2}};
    for (const auto& c : cases) {
        s->ladder.currentRow = 1;
        s->rfGainState = Qn2200RfGain::Pending;
        regs.set(0x9930, c.measured << 25);
        EXPECT_EQ(halGetRfGainState(hal), c.state) << c.measured;
        EXPECT_EQ(s->ladder.currentRow, c.row);
    }
    EXPECT_EQ(s->ladder.working, 78u) << "90 + 2 x (0 - 6)";
    EXPECT_EQ(s->iqState, Qn2200Iq::None);

    s->ladder.enabled = 0;
    s->rfGainState = Qn2200RfGain::ChangeNeeded;
    EXPECT_EQ(halGetRfGainState(hal), 0u);
}

TEST_F(TxPower, TheNewerRadiosCorrectionCanRaiseTheReading)
{
    // MAC 0x0e with the newer radio runs back end D, whose bank 7 holds the correction fields.
    ASSERT_NE(attach(14, 2, 0x51), nullptr) << status;
    ASSERT_EQ(s->ladder.currentRow, 1u);
    // The correction on with its field 0: at row 1 (first value 2) it is 2 x 0 - 5, so a reading
    // of 51 counts as 56, past the high limit of 55 that the flag brings, and the row moves.
    uint32_t* b7 = s->radio.bank(hal, 7);
    ASSERT_NE(b7, nullptr);
    const std::span<uint32_t> bank7{b7, static_cast<size_t>(s->bankBuffer + s->bankBytes / 4 - b7)};
    qn2200ModifyRfBuffer(bank7, 1, 1, 36, 0);
    qn2200ModifyRfBuffer(bank7, 0, 4, 32, 0);
    s->rfGainState = Qn2200RfGain::Pending;
    regs.set(0x9930, 51u << 25);
    EXPECT_EQ(halGetRfGainState(hal), 2u);
    EXPECT_EQ(s->ladder.measured, 56u);
    EXPECT_EQ(s->ladder.currentRow, 0u);
}

} // namespace
} // namespace zel::test
