/*
 * Checks the two-chain 2.4 GHz EEPROM layout: its parameters, its board values and the transmit
 * power it yields. The tests change bytes of a board image, attach a chip with it and read the
 * registers back, chain 1's lying 0x1000 above chain 0's. The chain mask is set by hand after the
 * attach, as the power calculation depends on it. The last test leaves the chip aside and
 * exercises the shift of a PDADC table on a plain array.
 */
#include <gtest/gtest.h>

#include <array>

#include "src/common/lmac/hal/qn3300/eeprom.h"
#include "src/common/lmac/hal/qn3300/eeprom_power.h"
#include "tests/common/lmac/hal/qn3300/chip_bench.h"

namespace zel::test {
namespace {

using zelsim::EepromBuilder;
using zelsim::EepromLayout;
namespace e2 = zelsim::eeprom2;

EepromBuilder twoChain() { return EepromBuilder{EepromLayout::TwoChain}; }

class Qn3300Format2 : public ChipBench {
protected:
    HalState* attached(const EepromBuilder& board = twoChain())
    {
        chip(newEncoding(qnmac::V180, 1, true), 0xd1, board.words());
        uint32_t status = 0;
        HalState* hal = attach(&status);
        EXPECT_NE(hal, nullptr) << status;
        // The mask starts with chain 0 alone; tests that want more chains overwrite it before
        // programming the power.
        if (hal != nullptr)
            qn3300(hal)->resetTxChainMask = 1;
        return hal;
    }
    // Extracts one of the four six-bit rate powers in a register, one to a byte.
    uint32_t field(uint32_t reg, unsigned index) { return (regs.peek(reg) >> (8 * index)) & 0x3f; }
    // A regulatory value of 60 leaves the board's tables in charge; a lower one, such as 30, lets
    // a test see the antenna gain and chain reductions.
    uint32_t txPower(HalState* hal, HalChannel& ch, uint16_t regulatory = 60)
    {
        return qn3300EepromSetTxPower(hal, qn3300(hal)->eepromImage, &ch, 0x10, 0, regulatory, 63);
    }

    HalChannel channel{.frequency = 2412, .channelFlags = halchan::Band2GHz | halchan::Ofdm};
};

TEST_F(Qn3300Format2, ParametersFromTheImage)
{
    // Byte 30 feeds two parameters: 0x1a gives 0x10 for parameter 5 and 0xa for parameter 24. Byte
    // 33 is signed, so 0xfe reads as -2.
    HalState* hal = attached(twoChain().u8(30, 0x1a).u8(31, 1).u8(33, 0xfe).u8(34, 7));
    ASSERT_NE(hal, nullptr);
    struct Case {
        uint32_t id;
        uint32_t value;
    };
    const Case cases[] = {{1, static_cast<uint32_t>(-3)}, {2, 0x0003}, {4, 0x5b6c}, {5, 0x10}, {14, 3},
                          {15, 3}, {19, 1}, {24, 0xa}, {25, static_cast<uint32_t>(-2)}, {26, 7},
                          {28, 1}, {12, 0}, {29, 0}, {99, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(qn3300EepromGetParam(hal, c.id), c.value) << c.id;
    uint32_t word = 0;
    EXPECT_EQ(qn3300EepromGetAntennaConfig(hal, &channel, 0, &word), HAL_OK);
    EXPECT_EQ(word, 0x2220u);
    EXPECT_EQ(qn3300EepromGetAntennaConfig(hal, &channel, 1, &word), HAL_EINVAL);
    EXPECT_EQ(qn3300GetSpurChannel(hal, 5, 1), halSpurNone);
    zel_hal_detach(hal);

    // Parameters 25 and 26 appear with minor versions 2 and 3.
    hal = attached(twoChain().version(0xe001).u8(33, 0xfe).u8(34, 7));
    ASSERT_NE(hal, nullptr);
    EXPECT_EQ(qn3300EepromGetParam(hal, 25), 0u);
    EXPECT_EQ(qn3300EepromGetParam(hal, 26), 0u);
    zel_hal_detach(hal);
}

TEST_F(Qn3300Format2, BoardValuesProgramBothChains)
{
    // The four bytes are two pairs, one value per chain in each: 40 and 41 go to bits 7-13, 9 and
    // 10 to bits 14-20 of each chain's register.
    HalState* hal = attached(twoChain().bytes(e2::modal + 15, {40, 41, 9, 10}).u8(e2::modal + 41, 77));
    ASSERT_NE(hal, nullptr);
    // Starting from all ones shows which bits the write replaces: the fields must lose their old
    // ones while bits 0-13 keep theirs.
    regs.set(0x7808, 0xffffffff);
    ASSERT_TRUE(qn3300EepromSetBoardValues(hal, &channel));
    EXPECT_EQ(regs.peek(0x9960), 0x110u);
    EXPECT_EQ(regs.peek(0xa960), 0x120u);
    EXPECT_EQ(regs.peek(0x9964), 0x2220u);
    EXPECT_EQ((regs.peek(0x9848) >> 7) & 0x7f, 40u);
    EXPECT_EQ((regs.peek(0xa848) >> 7) & 0x7f, 41u);
    EXPECT_EQ((regs.peek(0xa848) >> 14) & 0x7f, 10u);
    // Fields 6, 5, 4, 3, 2 from bit 14 up, field 1 at bit 29; bits 0-13 kept.
    EXPECT_EQ(regs.peek(0x7808), 0x3fffu | 6u << 14 | 5u << 17 | 4u << 20 | 3u << 23 | 2u << 26 | 1u << 29);

    HalChannel ht40{.frequency = 2412, .channelFlags = halchan::Band2GHz | halchan::Ofdm | halchan::Ht40Above};
    ASSERT_TRUE(qn3300EepromSetBoardValues(hal, &ht40));
    // On a 40 MHz channel the byte at offset 41 of the header, 77 here, is what arrives in bits
    // 7-13 of 0x9844.
    EXPECT_EQ((regs.peek(0x9844) >> 7) & 0x7f, 77u);
    zel_hal_detach(hal);
}

// The reduction for extra chains is taken off the programmed power and added back to the reported
// one, so the report stays at 26 for one, two and three chains while the register value falls from
// 36 to 30 and 26.
TEST_F(Qn3300Format2, SecondChainLowersThePowerAndRaisesTheReport)
{
    HalState* hal = attached();
    ASSERT_NE(hal, nullptr);
    // Regulatory 30 less the larger antenna gain (4) leaves 26; MAC 0x180 adds 10.
    ASSERT_EQ(txPower(hal, channel, 30), HAL_OK);
    EXPECT_EQ(field(0xa234, 0), 26u + 10);
    EXPECT_EQ(hal->caps.txPowerSubId2, 26u);

    // Two chains: 6 off the scaled power, the two-chain CTL list, and 6 back in the report.
    qn3300(hal)->resetTxChainMask = 3;
    ASSERT_EQ(txPower(hal, channel, 30), HAL_OK);
    EXPECT_EQ(field(0xa234, 0), 20u + 10);
    EXPECT_EQ(hal->caps.txPowerSubId2, 26u);
    // Without the regulatory limit the two-chain CTL list rules: 0x5a = 26.
    ASSERT_EQ(txPower(hal, channel), HAL_OK);
    EXPECT_EQ(field(0xa234, 0), 26u + 10);

    // Three chains take 10 off and read the last list the layout has.
    qn3300(hal)->resetTxChainMask = 7;
    ASSERT_EQ(txPower(hal, channel, 30), HAL_OK);
    EXPECT_EQ(field(0xa234, 0), 16u + 10);
    EXPECT_EQ(hal->caps.txPowerSubId2, 26u);
    zel_hal_detach(hal);
}

// In open loop no gain boundaries and no PDADC table are written; each chain gets the calibrated
// power of its pier and has bits 24-25 of its control register set.
TEST_F(Qn3300Format2, OpenLoopWritesThePierPowerOnly)
{
    HalState* hal = attached(twoChain().u8(e2::openLoop, 1));
    ASSERT_NE(hal, nullptr);
    qn3300(hal)->resetTxChainMask = 3;
    ASSERT_EQ(txPower(hal, channel), HAL_OK);
    EXPECT_EQ(regs.writesTo(0xa26c).size(), 0u);
    EXPECT_EQ(regs.writesTo(0xa280).size(), 0u);
    EXPECT_EQ(regs.writesTo(0xb280).size(), 0u);
    EXPECT_EQ(regs.peek(0xa270) & 0x3000000, 0x3000000u);
    EXPECT_EQ(regs.peek(0xb270) & 0x3000000, 0x3000000u);
    EXPECT_EQ((regs.peek(0xa398) >> 16) & 0xff, 20u);    // pier 0 of chain 0
    EXPECT_EQ((regs.peek(0xb398) >> 16) & 0xff, 21u);    // and of chain 1

    // 2442 MHz lies between piers 1 (22) and 2 (34): their mean.
    HalChannel between{.frequency = 2442, .channelFlags = halchan::Band2GHz | halchan::Ofdm};
    ASSERT_EQ(txPower(hal, between), HAL_OK);
    // (22 + 34) / 2 = 28, in bits 16-23 like the pier powers above.
    EXPECT_EQ((regs.peek(0xa398) >> 16) & 0xff, 28u);
    zel_hal_detach(hal);
}

// The counterpart of the open-loop case: one boundary register, one PDADC table for each chain,
// and no pier power in 0xa398.
TEST_F(Qn3300Format2, ClosedLoopWritesBoundariesAndBothTables)
{
    HalState* hal = attached();
    ASSERT_NE(hal, nullptr);
    qn3300(hal)->resetTxChainMask = 3;
    ASSERT_EQ(txPower(hal, channel), HAL_OK);
    EXPECT_EQ(regs.writesTo(0xa26c).size(), 1u);
    EXPECT_EQ(regs.writesTo(0xa280).size(), 1u);
    EXPECT_EQ(regs.writesTo(0xb280).size(), 1u);
    EXPECT_EQ(regs.writesTo(0xa398).size(), 0u);
    // Two gains (2 and 1): count 1 and the values in bits 16-19.
    EXPECT_EQ((regs.peek(0xa258) >> 14) & 0xff, 1u | 2u << 2 | 1u << 4);
    // Gain 0 spans 20-52 half dB over intercepts 20, 28, .. 52 with readings 10,
    // 40, .. 130: ten entries below its minimum (0 .. 0, 3), then 10, 17, 25, 32.
    EXPECT_EQ(regs.peek(0xa280 + 8), 0x110a0300u);
    // Four entries share a register, the lowest in the low byte, so the word at offset 8 holds
    // entries 8-11 as 0, 3, 10, 17. Readings climb 30 per 8 half-dB steps, or 7.5 per entry, which
    // truncates to 25, 32, 40, 47 for entries 12-15.
    EXPECT_EQ(regs.peek(0xa280 + 12), 0x2f282019u);
    // The overlap of 5 takes the low four bits, followed by four six-bit gain boundaries; the two
    // unused gains repeat the last boundary, 26.
    EXPECT_EQ(regs.peek(0xa26c), 5u | 18u << 4 | 26u << 10 | 26u << 16 | 26u << 22);
    zel_hal_detach(hal);
}

// Images whose tables end before their first entry: a status, never a walk outside.
TEST_F(Qn3300Format2, TablesWithoutEntriesFailTheTransmitPower)
{
    struct Case {
        const char* what;
        size_t offset;
        bool openLoop;
    };
    // The first two rows damage the same byte; the open-loop flag decides which of the two pier
    // searches has to cope with it.
    const Case cases[] = {
        {"no closed-loop pier", e2::pierBins, false},
        {"no open-loop pier", e2::pierBins, true},
        {"no CCK target", e2::targetCck, false},
        {"no HT20 target", e2::targetHt20, false},
    };
    for (const Case& c : cases) {
        HalState* hal = attached(twoChain().u8(c.offset, 0xff).u8(e2::openLoop, c.openLoop ? 1 : 0));
        ASSERT_NE(hal, nullptr) << c.what;
        EXPECT_EQ(txPower(hal, channel), HAL_EIO) << c.what;
        zel_hal_detach(hal);
    }
}

// The offset counts from -5, so the shift is 2 * (offset + 5): -3 moves the table by 4 and 0 by
// 10.
TEST(PdadcShift, MovesByTwiceTheOffsetAndRepeatsTheLastEntry)
{
    auto ramp = [] {
        std::array<uint8_t, qn3300PdadcEntries> v{};
        // With each entry equal to its index, a shifted value tells which entry it came from.
        for (unsigned i = 0; i < v.size(); ++i)
            v[i] = static_cast<uint8_t>(i);
        return v;
    };
    struct Case {
        int8_t offset;
        unsigned first;     // entry 0 after the shift
        unsigned last;      // entries from 128 - shift on
    };
    // Offsets below -5 would give a negative shift and leave the table alone. 127 would give 264,
    // which is held to 127, so entry 0 receives the old last entry.
    const Case cases[] = {{-5, 0, 127}, {-6, 0, 127}, {-128, 0, 127}, {-3, 4, 124}, {0, 10, 118}, {127, 127, 1}};
    for (const Case& c : cases) {
        auto v = ramp();
        qn3300PdadcShift(v, c.offset);
        EXPECT_EQ(v[0], c.first) << int{c.offset};
        EXPECT_EQ(v[127], c.last) << int{c.offset};
    }
    auto v = ramp();
    qn3300PdadcShift(v, -3);
    // With a shift of 4, entries 0-123 take the old 4-127. The tail repeats the old entry 124, not
    // the 127 that now stands just before it.
    for (unsigned j = 124; j < 128; ++j)
        EXPECT_EQ(v[j], 124u);
    EXPECT_EQ(v[123], 127u);
}

} // namespace
} // namespace zel::test
