// The older family's RF back ends: synthesizer words, bank layouts and fields,
// the power limits and the noise-floor adjustment, on the bench's older chip.

#include <gtest/gtest.h>

#include "src/common/lmac/hal/helpers.h"
#include "src/common/lmac/hal/qn2200/rf.h"
#include "src/common/lmac/hal/qn2200/tx_power.h"
#include "tests/common/lmac/hal/qn2200/older_board.h"

namespace zel::test {
namespace {

// Tests of the synthesizer and bank code build channel records directly, without the channel list.
// `bank` trusts the caller for the word count, as the back end returns a bare pointer.
class Rf : public OlderBoard {
protected:
    HalChannel channel(uint16_t frequency, uint32_t flags)
    {
        HalChannel c{};
        c.frequency = frequency;
        c.channelFlags = flags;
        return c;
    }
    std::span<const uint32_t> bank(uint32_t n, uint32_t words)
    {
        return {s->radio.bank(hal, n), words};
    }
};

TEST_F(Rf, BackEndASynthesizerRasters)
{
    ASSERT_NE(attach(7, 2), nullptr);
    // Packs, from the top, an 8-bit select, a 2-bit reference, a flag and a zero bit. For 2412 the
    // select 176 reversed is 13, so the data is 13 * 16 = 0xd0; the registers then get 0xd1 and
    // 0x10.
    const auto data = [](uint32_t select, uint32_t reference, uint32_t flag) {
        return ((select * 4 + reference) * 2 + flag) * 2;
    };
    // There is one case for each raster. On 5 GHz the select counts 5 MHz steps from 4800: 76 for
    // 5180 and 74 for 5170, which differ in their reference too. 4912 is off that grid and uses a
    // finer one with an offset of 2 MHz.
    struct Case {
        uint16_t frequency;
        uint32_t flags;
        uint32_t data;
        bool channel14;
    } cases[] = {
        {2412, 0xc0, data(halBitReverse(176, 8), 0, 0), false},
        {2484, 0xa0, data(halBitReverse(52 * 4, 8), 0, 1), true},
        {5180, 0x140, data(halBitReverse(76, 8), halBitReverse(3, 2), 0), false},
        {5170, 0x140, data(halBitReverse(74, 8), halBitReverse(2, 2), 0), false},
        {4912, 0x140, data(halBitReverse(((4912 - 2 - 4800) * 2) / 5 + 1, 8), 0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        const HalChannel ch = channel(c.frequency, c.flags);
        // The channel 14 bit is set before each case, so the other 2.4 GHz channel must clear it
        // and 2484 must keep it.
        regs.set(0xa204, 0x10);
        mark();
        ASSERT_TRUE(s->radio.setChannel(hal, &ch));
        EXPECT_EQ(regs.peek(0x989c), (c.data & 0xff) | 1);
        EXPECT_EQ(regs.peek(0x98d8), ((c.data | 0x1001) >> 8) & 0x7f);
        if (c.frequency < 4800) {
            EXPECT_EQ(regs.peek(0xa204) & 0x10, c.channel14 ? 0x10u : 0u);
        }
    }
    // 5001 fits none of the rasters, so it must be refused and not rounded to a neighbour.
    const HalChannel off = channel(5001, 0x140);
    EXPECT_FALSE(s->radio.setChannel(hal, &off));
}

TEST_F(Rf, BackEndAProgramsOnly24GHzBanks)
{
    ASSERT_NE(attach(7, 2), nullptr);
    const HalChannel a = channel(5180, 0x140);
    mark();
    // The refusal has to come before the first write, or the radio would be left with part of a
    // bank.
    EXPECT_FALSE(s->radio.setBanks(hal, &a, 1, 0));
    EXPECT_EQ(writeCount(), 0u);
    s->eeprom.ob11g = 5;
    s->eeprom.db11g = 3;
    // Set beforehand to show that a successful bank write clears the pending gain change.
    s->gainChangePending = 1;
    const HalChannel g = channel(2437, 0xc0);
    ASSERT_TRUE(s->radio.setBanks(hal, &g, 4, 0));
    // The two bias values differ, so swapped fields would show. They sit in bank 6 as 3-bit fields
    // at positions 168 and 165.
    EXPECT_EQ(qn2200ReadRfField(bank(6, 27), 3, 168, 0), 5u);
    EXPECT_EQ(qn2200ReadRfField(bank(6, 27), 3, 165, 0), 3u);
    EXPECT_EQ(s->gainChangePending, 0u);
    EXPECT_EQ(writesTo(0x98d4), std::vector<uint32_t>{32});
}

TEST_F(Rf, BackEndEServesBothBandsWithTheirOwnBias)
{
    ASSERT_NE(attach(9, 0, 0x62), nullptr);
    // Each bias gets its own value, so the number read back tells which EEPROM field was used.
    s->eeprom.ob1 = 1, s->eeprom.db1 = 2, s->eeprom.ob4 = 6, s->eeprom.db4 = 7;
    s->eeprom.ob11g = 4, s->eeprom.db11g = 5;
    const HalChannel low = channel(5180, 0x140);
    ASSERT_TRUE(s->radio.setBanks(hal, &low, 1, 0));
    EXPECT_EQ(qn2200ReadRfField(bank(6, 37), 3, 247, 0), 1u);
    EXPECT_EQ(qn2200ReadRfField(bank(6, 37), 3, 244, 0), 2u);
    const HalChannel high = channel(5745, 0x140);
    ASSERT_TRUE(s->radio.setBanks(hal, &high, 1, 0));
    // Both 5 GHz ranges share this field: the 1 written for 5180 must give way to the 6 for 5745.
    // The 2.4 GHz bias has a field of its own at 241.
    EXPECT_EQ(qn2200ReadRfField(bank(6, 37), 3, 247, 0), 6u);
    const HalChannel g = channel(2462, 0xc0);
    ASSERT_TRUE(s->radio.setBanks(hal, &g, 4, 0));
    EXPECT_EQ(qn2200ReadRfField(bank(6, 37), 3, 241, 0), 4u);
    EXPECT_EQ(qn2200ReadRfField(bank(6, 37), 3, 131, 3), halBitReverse(6, 3)) << "MAC 9 on 2.4 GHz";
    // The flags name 2.4 GHz but neither of the modulations used in the other tests, so there is
    // no bias to choose and the call fails.
    const HalChannel other = channel(2412, 0x10080);
    EXPECT_FALSE(s->radio.setBanks(hal, &other, 4, 0));
}

TEST_F(Rf, BackEndEWaenFollowsTheChip)
{
    ASSERT_NE(attach(10, 4, 0x62), nullptr);
    hal->params.block.pcieClockReq = 1;
    // The back end adds to this counter, so it must start at 0. The total is the sum of three
    // tables, 223 writes.
    uint32_t writes = 0;
    s->radio.writeIni(hal, 1, 1, &writes);
    EXPECT_EQ(regs.peek(0x4068), 16u) << "MAC 0x0a revision 4";
    EXPECT_EQ(writes, 30u + 129u + 64u);
}

TEST_F(Rf, BackEndCKeepsItsBanksInsideItsBuffer)
{
    ASSERT_NE(attach(7, 2), nullptr);
    // The chip attached with another back end, which has to let go of what it holds before this
    // one sets up its own banks.
    s->radio.detach(hal);
    uint32_t code = 0;
    ASSERT_TRUE(radioCAttach(hal, &code));
    const uint32_t words = s->bankBytes / 4;
    for (const uint32_t n : {0u, 1u, 2u, 3u, 6u}) {
        const uint32_t* at = s->radio.bank(hal, n);
        ASSERT_NE(at, nullptr);
        // The cast to unsigned turns a bank that starts before the buffer into a huge number, so
        // one comparison covers both ends.
        EXPECT_LT(static_cast<uint32_t>(at - s->bankBuffer), words);
    }
    // Bank 7 is checked to its end: its start plus 17 words must still fit.
    EXPECT_LE(static_cast<uint32_t>(s->radio.bank(hal, 7) - s->bankBuffer) + 17, words);
    s->eeprom.xpd[qn2200ModeA] = 1;
    s->eeprom.rxTxMargin[qn2200ModeA] = 0x2a;
    const HalChannel a = channel(5180, 0x140 | halchan::HalfRate);
    ASSERT_TRUE(s->radio.setBanks(hal, &a, 1, 0));

    // The synthesizer reaches the 2.4 GHz channels of its table and no others.
    const HalChannel c6 = channel(2437, 0xc0);
    EXPECT_TRUE(s->radio.setChannel(hal, &c6));
    const HalChannel below = channel(2312, 0xc0);
    EXPECT_FALSE(s->radio.setChannel(hal, &below));

    // The adjustment does not rise steadily with frequency: 5745 gets less than 5180 on one side
    // and 5800 on the other. On 2.4 GHz it is 0.
    struct {
        uint16_t frequency;
        int16_t adjust;
    } noise[] = {{5800, 6}, {5745, 4}, {5180, 5}, {2412, 0}};
    for (const auto& n : noise) {
        const HalChannel ch = channel(n.frequency, n.frequency > 5000 ? 0x140 : 0xc0);
        EXPECT_EQ(s->radio.noiseAdjust(hal, &ch), n.adjust) << n.frequency;
    }
    HalChannelSummary list[1] = {{.frequency = 2412, .channelFlags = 0xc0}};
    EXPECT_TRUE(s->radio.channelPowerLimits(hal, list, 1));
}

TEST_F(Rf, PowerLimitsComeFromTheBracketingPiers)
{
    ASSERT_NE(attach(7, 2), nullptr);
    giveCalibration();
    // 2448 lies halfway between the piers at 2412 and 2484. The 5 GHz entry starts with 9 in both
    // limits to show whether it was touched.
    HalChannelSummary list[] = {{.frequency = 2412, .channelFlags = 0xc0},
                                {.frequency = 2448, .channelFlags = 0xc0},
                                {.frequency = 5180, .channelFlags = 0x140, .maxTxPower = 9, .minTxPower = 9}};
    // One channel without piers makes the whole call return false, yet the other entries still get
    // their limits.
    EXPECT_FALSE(s->radio.channelPowerLimits(hal, list, 3)) << "back end A has no 5 GHz piers";
    // Gain 0 ends at 20 + 36, gain 1 starts at 60: the same on both piers.
    EXPECT_EQ(list[0].maxTxPower, 56);
    EXPECT_EQ(list[0].minTxPower, 60);
    EXPECT_EQ(list[1].maxTxPower, 56);
    EXPECT_EQ(list[2].maxTxPower, 9) << "left as it was";
}

// Layout-1 piers keep their points in the records of the mask's set gains, which
// need not be the first two.
TEST_F(Rf, BackEndDBuildsItsTableFromTheMasksOwnGains)
{
    struct {
        uint16_t low, high;
    } masks[] = {{0, 1}, {0, 3}, {1, 2}};
    for (const auto& m : masks) {
        SCOPED_TRACE(testing::Message() << "gains " << m.low << " and " << m.high);
        // Each round attaches afresh, so no bank or table from the previous mask can help the next
        // one pass.
        ASSERT_NE(attach(7, 2), nullptr);
        hal->familyIdent.radioRevision5GHz = 0x35;
        s->radio.detach(hal);
        uint32_t code = 0;
        ASSERT_TRUE(radioDAttach(hal, &code));
        // Comes from the HAL's allocator because the EEPROM state holds it from here on; the test
        // does not free it.
        auto* table = static_cast<qn2200Map1Table*>(zel_hal_malloc(nullptr, sizeof(qn2200Map1Table)));
        ASSERT_NE(table, nullptr);
        *table = {};
        s->eeprom.map1[qn2200ModeA] = table;
        table->count = 2;
        table->channels[0] = 5180;
        table->channels[1] = 5240;
        for (unsigned i = 0; i < 2; ++i) {
            qn2200Map1Pier& pier = table->piers[i];
            pier.channel = table->channels[i];
            pier.maxPower = 40;
            // The record's index is the gain number itself. For gains 1 and 2, record 0 stays
            // empty, and code that always read records 0 and 1 would miss the points.
            pier.gains[m.low] = {m.low, 4, {1, 11, 21, 31}, {10, 16, 22, 28}};
            pier.gains[m.high] = {m.high, 3, {20, 35, 63}, {30, 36, 44}};
        }
        const HalChannel a = channel(5180, 0x140);
        ASSERT_TRUE(s->radio.setPowerTable(hal, &a, 0, 0, nullptr));
        // The offset is the negated first power, so entry i stands for power 10 + i: 28 is entry
        // 18, 30 is entry 20 and 44 is entry 34.
        EXPECT_EQ(s->txPowerOffset, -10) << "the table starts at the low gain's first power";
        EXPECT_EQ(s->powerTable[0], 1) << "the low gain's first pcdac";
        EXPECT_EQ(s->powerTable[18], 31) << "the low gain's last point";
        // Bit 0x40 marks entries of the high gain: 0x40 | 20 = 84, and the last point gives 0x40 |
        // 63 = 127.
        EXPECT_EQ(s->powerTable[20], 0x40 | 20) << "past the low gain, the high gain's first pcdac";
        EXPECT_EQ(s->powerTable[34], 0x40 | 63) << "the high gain's last point";

        HalChannelSummary list[] = {{.frequency = 5200, .channelFlags = 0x140}};
        EXPECT_TRUE(s->radio.channelPowerLimits(hal, list, 1));
        // The upper limit is the pier's own maximum of 40, although the high gain's curve runs on
        // to 44.
        EXPECT_EQ(list[0].maxTxPower, 40);
        EXPECT_EQ(list[0].minTxPower, 10);
        zel_hal_detach(hal);
        // TearDown detaches any `hal` that is not null, so it must not find the one already
        // detached.
        hal = nullptr;
    }
}

TEST_F(Rf, BracketingIndexes)
{
    const uint16_t list[] = {2412, 2437, 2462};
    struct {
        // A target between two entries gets both neighbours, an exact match gets its own index
        // twice, and one beyond either end gets that end twice.
        uint32_t target, lower, upper;
    } cases[] = {{2450, 1, 2}, {2437, 1, 1}, {2400, 0, 0}, {2462, 2, 2}, {2500, 2, 2}};
    for (const auto& c : cases) {
        // 9 is no valid index, so a result that was never written cannot pass.
        uint32_t lo = 9, hi = 9;
        ASSERT_TRUE(qn2200FindBracketingIndexes(list, c.target, &lo, &hi));
        EXPECT_EQ(lo, c.lower) << c.target;
        EXPECT_EQ(hi, c.upper) << c.target;
    }
    uint32_t lo = 0, hi = 0;
    // An empty list has no index to give, so the call must fail without reading an element.
    EXPECT_FALSE(qn2200FindBracketingIndexes({}, 2412, &lo, &hi));
}

} // namespace
} // namespace zel::test
