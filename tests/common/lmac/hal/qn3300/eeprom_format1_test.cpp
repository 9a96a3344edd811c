#include <gtest/gtest.h>

#include "src/common/lmac/hal/qn3300/eeprom.h"
#include "tests/common/lmac/hal/qn3300/chip_bench.h"

namespace zel::test {
namespace {

using zelsim::EepromBuilder;

class Qn3300Format1 : public ChipBench {
protected:
    HalState* attached(const EepromBuilder& board = EepromBuilder{})
    {
        chip(newEncoding(qnmac::VC0, 1, true), 0xd1, board.words());
        uint32_t status = 0;
        HalState* hal = attach(&status);
        EXPECT_NE(hal, nullptr) << status;
        return hal;
    }
    uint32_t field(uint32_t reg, unsigned index) { return (regs.peek(reg) >> (8 * index)) & 0x3f; }

    HalChannel channel{.frequency = 2412, .channelFlags = halchan::Band2GHz | halchan::Ofdm};
};

TEST_F(Qn3300Format1, ParametersFromTheImage)
{
    HalState* hal = attached(EepromBuilder{}.u8(91, 0x90).u8(30, 0x10).u8(89, 4));
    ASSERT_NE(hal, nullptr);
    struct Case {
        uint32_t id;
        uint32_t value;
    };
    const Case cases[] = {{2, 0x0003}, {3, 0x7f4a}, {4, 0x5b6c}, {5, 0x10}, {8, 2}, {14, 3},
                          {15, 1}, {28, 1}, {29, 4}, {30, 9}, {24, 0}, {99, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(qn3300EepromGetParam(hal, c.id), c.value) << c.id;
    uint32_t word = 0;
    EXPECT_EQ(qn3300EepromGetAntennaConfig(hal, &channel, 0, &word), HAL_OK);
    EXPECT_EQ(word, 0x220u);
    EXPECT_EQ(qn3300EepromGetAntennaConfig(hal, &channel, 1, &word), HAL_EINVAL);
    EXPECT_EQ(qn3300EepromAntennaInfo(hal, 0), 1);
    zel_hal_detach(hal);
}

TEST_F(Qn3300Format1, RatePowersTakeTheCtlLimit)
{
    HalState* hal = attached();
    ASSERT_NE(hal, nullptr);
    // CTL 0x10 matches the board's CCK (0x11) and OFDM (0x12) lists: at 2412 MHz
    // their edges allow 32 and 28 half-dB steps; MAC 0xC0 adds 10 when programming.
    ASSERT_EQ(qn3300EepromSetTxPower(hal, qn3300(hal)->eepromImage, &channel, 0x10, 0, 60, 63), HAL_OK);
    EXPECT_EQ(field(0xa234, 0), 32u + 10);   // CCK 1 Mb/s
    EXPECT_EQ(field(0x9934, 0), 28u + 10);   // OFDM 6 Mb/s
    EXPECT_EQ(field(0x9938, 3), 28u + 10);   // OFDM 54 Mb/s: 28 in the table
    // HT20 has no CTL of its own: from minor version 3 on it keeps OFDM's limit.
    EXPECT_EQ(field(0xa38c, 0), 28u + 10);
    EXPECT_EQ(regs.writesTo(0xa3cc).size(), 0u);  // not a 40 MHz channel
    EXPECT_EQ(hal->caps.txPowerSubId2, 28u);
    EXPECT_EQ(regs.writesTo(0xa280).size(), 1u);  // the PDADC table

    // A regulatory maximum below the tables wins.
    ASSERT_EQ(qn3300EepromSetTxPower(hal, qn3300(hal)->eepromImage, &channel, 0x10, 0, 20, 63), HAL_OK);
    EXPECT_EQ(field(0xa234, 0), 20u + 10);
    zel_hal_detach(hal);
}

TEST_F(Qn3300Format1, ChainMaskWithoutChain0StillReadsTheFirstEdges)
{
    HalState* hal = attached();
    ASSERT_NE(hal, nullptr);
    for (const uint8_t mask : {uint8_t{1}, uint8_t{0}, uint8_t{2}}) {
        qn3300(hal)->resetTxChainMask = mask;
        ASSERT_EQ(qn3300EepromSetTxPower(hal, qn3300(hal)->eepromImage, &channel, 0x10, 0, 60, 63), HAL_OK);
        EXPECT_EQ(field(0xa234, 0), 32u + 10) << int{mask};
    }
    zel_hal_detach(hal);
}

TEST_F(Qn3300Format1, GroupCtlTakesTheSmallestMatchingEdge)
{
    // Both lists match 0xE0 for CCK (0x11 & 7 | 0xE0 = 0xE1): the smaller edge wins.
    HalState* hal = attached(EepromBuilder{}.bytes(267, {0x11, 0x21}).bytes(287, {112, 0x40 | 26, 0xff, 0}));
    ASSERT_NE(hal, nullptr);
    ASSERT_EQ(qn3300EepromSetTxPower(hal, qn3300(hal)->eepromImage, &channel, 0xe0, 0, 60, 63), HAL_OK);
    EXPECT_EQ(field(0xa234, 0), 26u + 10);
    ASSERT_EQ(qn3300EepromSetTxPower(hal, qn3300(hal)->eepromImage, &channel, 0x10, 0, 60, 63), HAL_OK);
    EXPECT_EQ(field(0xa234, 0), 32u + 10);
    zel_hal_detach(hal);
}

TEST_F(Qn3300Format1, EmptyTargetTableFailsTheTransmitPower)
{
    HalState* hal = attached(EepromBuilder{}.u8(183, 0xff));
    ASSERT_NE(hal, nullptr);
    EXPECT_EQ(qn3300EepromSetTxPower(hal, qn3300(hal)->eepromImage, &channel, 0x10, 0, 60, 63), HAL_EIO);
    zel_hal_detach(hal);
}

TEST_F(Qn3300Format1, MinorVersion1BoardValues)
{
    HalState* hal = attached(EepromBuilder{}.version(0xe001).u8(63, 0x11));
    ASSERT_NE(hal, nullptr);
    regs.set(0x9824, 0xabcd);
    ASSERT_TRUE(qn3300EepromSetBoardValues(hal, &channel));
    EXPECT_EQ((regs.peek(0x9848) >> 7) & 0x7f, 23u);
    EXPECT_EQ((regs.peek(0x9848) >> 14) & 0x7f, 0x11u);
    EXPECT_EQ(regs.writesTo(0x9824).size(), 0u);
    EXPECT_EQ(regs.writesTo(0xa20c).size(), 0u);
    EXPECT_EQ(regs.peek(0x9960), 0x110u);
    EXPECT_EQ(regs.peek(0x9964), 0x220u);

    // Minor version 1 takes the overlap from the register and the HT40 increment 2.
    regs.set(0xa26c, 0x7);
    HalChannel ht40{.frequency = 2412, .channelFlags = halchan::Band2GHz | halchan::Ofdm | halchan::Ht40Above};
    ASSERT_EQ(qn3300EepromSetTxPower(hal, qn3300(hal)->eepromImage, &ht40, 0x10, 0, 60, 63), HAL_OK);
    EXPECT_EQ(regs.peek(0xa26c) & 0xf, 7u);
    // HT40 MCS 0: 30 from the table, 10 for the MAC, then the increment of 2.
    EXPECT_EQ(field(0xa3cc, 0), 30u + 10 + 2);
    // Up to minor version 2 each mode starts from 63: HT20 keeps its table's 32.
    EXPECT_EQ(field(0xa38c, 0), 32u + 10);
    zel_hal_detach(hal);
}

} // namespace
} // namespace zel::test
