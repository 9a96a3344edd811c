/*
 * Checks how the HAL reads the dual-band EEPROM layout and turns it into register values. Each
 * test builds a board image, changes a few bytes, attaches a chip carrying it, and then reads
 * parameters back or programs board values and transmit power and inspects the register file. The
 * register file and its write log live as long as the fixture, so tests that attach several times
 * compare write counts before and after a step. Every state attached here is detached by the test
 * that asked for it.
 */
#include <gtest/gtest.h>

#include "src/common/lmac/hal/qn3300/eeprom.h"
#include "src/common/lmac/hal/qn3300/eeprom_format0.h"
#include "tests/common/lmac/hal/qn3300/chip_bench.h"

namespace zel::test {
namespace {

using zelsim::EepromBuilder;
using zelsim::EepromLayout;
namespace e0 = zelsim::eeprom0;

EepromBuilder dualBand() { return EepromBuilder{EepromLayout::DualBand}; }

// Two channels, one per band, go with the helpers so that a test can show which band's header and
// tables were used.
class Qn3300Format0 : public ChipBench {
protected:
    HalState* attached(const EepromBuilder& board = dualBand(), uint32_t macVersion = qnmac::V80,
                       uint32_t revision = 1, const HalParams* blockParams = nullptr)
    {
        chip(newEncoding(macVersion, revision, true), 0xd1, board.words());
        uint32_t status = 0;
        HalState* hal = attach(&status, 0x23, blockParams);
        // A fatal assertion cannot be used in a function that returns a value, so a failed attach
        // is reported here and null is returned; callers assert on the pointer before using it.
        EXPECT_NE(hal, nullptr) << status;
        if (hal != nullptr)
            qn3300(hal)->resetTxChainMask = 1;
        return hal;
    }
    // Rate powers sit four to a register, one per byte and six bits wide: index 0 is bits 0-5 and
    // index 3 is bits 24-29.
    uint32_t field(uint32_t reg, unsigned index) { return (regs.peek(reg) >> (8 * index)) & 0x3f; }
    uint32_t txPower(HalState* hal, HalChannel& ch)
    {
        // The regulatory limit of 60 lies above the board's own limits, so the tables and the CTL
        // lists decide the result.
        return qn3300EepromSetTxPower(hal, qn3300(hal)->eepromImage, &ch, 0x10, 0, 60, 63);
    }

    HalChannel ch5{.frequency = 5300, .channelFlags = halchan::Ofdm};
    HalChannel ch2{.frequency = 2412, .channelFlags = halchan::Band2GHz | halchan::Ofdm};
};

TEST_F(Qn3300Format0, ParametersFromTheImage)
{
    // The flag 0x80 goes into the 2.4 GHz header alone, which is why antenna configuration 1 is
    // accepted for ch2 below and refused for ch5.
    HalState* hal = attached(dualBand().u8(36, 9).u8(39, 4).u8(42, 6).u8(e0::modal2 + e0::modalFlags, 0x80));
    ASSERT_NE(hal, nullptr);
    struct Case {
        uint32_t id;
        uint32_t value;
    };
    // Signed parameters come back through an unsigned return value, so -5 is expected as
    // 0xfffffffb. Id 99 stands for an unknown parameter, which reads 0.
    const Case cases[] = {{0, 0x40}, {1, 0x41}, {2, 0x0003}, {10, 3}, {11, 4}, {12, 3}, {14, 0x16}, {15, 7},
                          {19, 1},   {21, 4},   {23, 6},      {27, static_cast<uint32_t>(-5)}, {99, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(qn3300EepromGetParam(hal, c.id), c.value) << c.id;

    // The common antenna word of the channel's band; its high half only for a
    // board with a second configuration.
    uint32_t word = 0;
    EXPECT_EQ(qn3300EepromGetAntennaConfig(hal, &ch5, 0, &word), HAL_OK);
    EXPECT_EQ(word, 0x2220u);
    EXPECT_EQ(qn3300EepromGetAntennaConfig(hal, &ch5, 1, &word), HAL_EINVAL);
    EXPECT_EQ(qn3300EepromGetAntennaConfig(hal, &ch2, 1, &word), HAL_OK);
    EXPECT_EQ(word, 0x3u);
    EXPECT_EQ(qn3300EepromAntennaInfo(hal, 0), 1);
    EXPECT_EQ(qn3300EepromAntennaInfo(hal, 1), 2);
    zel_hal_detach(hal);

    // Below minor version 19 the later parameters read their defaults.
    hal = attached(dualBand().version(0xe012).u8(36, 9).u8(41, 3));
    ASSERT_NE(hal, nullptr);
    EXPECT_EQ(qn3300EepromGetParam(hal, 19), 0u);
    EXPECT_EQ(qn3300EepromGetParam(hal, 27), static_cast<uint32_t>(-5));
    zel_hal_detach(hal);
}

TEST_F(Qn3300Format0, EachBandReadsItsOwnHeaderAndTables)
{
    HalState* hal = attached();
    ASSERT_NE(hal, nullptr);
    ASSERT_TRUE(qn3300EepromSetBoardValues(hal, &ch5));
    EXPECT_EQ(regs.peek(0x9960), 0x110u);
    ASSERT_EQ(txPower(hal, ch5), HAL_OK);
    // 5300 MHz: the 11A list of CTL 0x10 allows 20 of the table's 30; MAC 0x80 adds 10.
    EXPECT_EQ(field(0x9934, 0), 20u + 10);
    EXPECT_EQ(field(0xa234, 0), 10u);          // no CCK on 5 GHz
    EXPECT_EQ(hal->caps.txPowerSubId2, 20u);

    ASSERT_TRUE(qn3300EepromSetBoardValues(hal, &ch2));
    EXPECT_EQ(regs.peek(0x9960), 0x111u);
    ASSERT_EQ(txPower(hal, ch2), HAL_OK);
    EXPECT_EQ(field(0xa234, 0), 32u + 10);     // CCK list 0x11
    EXPECT_EQ(field(0x9934, 0), 28u + 10);     // OFDM list 0x12
    // Power decrease for two (3) and three (5) chains.
    EXPECT_EQ(regs.peek(0xa3c8), 5u << 6 | 3u);
    zel_hal_detach(hal);
}

// The per-chain registers are 0x1000 apart: 0x9960, 0xa960 and 0xb960. MAC 0x80 gets no write at
// the third address, while 0x40 gets one.
TEST_F(Qn3300Format0, ChainsTheMacVersionHas)
{
    struct Case {
        uint32_t mac;
        size_t chainWrites;
    };
    for (const Case c : {Case{qnmac::V80, 0}, Case{qnmac::V40, 1}}) {
        HalState* hal = attached(dualBand(), c.mac);
        ASSERT_NE(hal, nullptr);
        // The log still holds the writes of the previous round, so the difference is what counts.
        const size_t before = regs.writesTo(0xb960).size();
        ASSERT_TRUE(qn3300EepromSetBoardValues(hal, &ch5));
        EXPECT_EQ(regs.peek(0xa960), 0x120u) << c.mac;
        EXPECT_EQ(regs.writesTo(0xb960).size() - before, c.chainWrites) << c.mac;
        zel_hal_detach(hal);
    }
}

TEST_F(Qn3300Format0, LaterRevisionFieldsFollowMinorAndRevision)
{
    struct Case {
        uint16_t version;
        uint32_t revision;
        bool writesA204;
    };
    // Minor version 18 fails on the version, and 0xe013 (minor 19) with revision 0 fails on the
    // revision; the write needs both conditions.
    const Case cases[] = {{0xe012, 1, false}, {0xe013, 1, true}, {0xe013, 0, false}};
    for (const Case& c : cases) {
        HalState* hal = attached(dualBand().version(c.version).u8(e0::modal5 + 71, 2), qnmac::V80, c.revision);
        ASSERT_NE(hal, nullptr);
        const size_t before = regs.writesTo(0xa204).size();
        ASSERT_TRUE(qn3300EepromSetBoardValues(hal, &ch5));
        EXPECT_EQ(regs.writesTo(0xa204).size() > before, c.writesA204) << std::hex << c.version << " " << c.revision;
        // The value is checked just where a write is expected, because the register keeps what an
        // earlier round left in it.
        if (c.writesA204) {
            EXPECT_EQ((regs.peek(0xa204) >> 2) & 3, 2u);
        }
        zel_hal_detach(hal);
    }
}

// The forced bias level changes what is programmed, yet the checksum must still describe the image
// as stored on the board.
TEST_F(Qn3300Format0, BiasOverrideKeepsTheEepromChecksum)
{
    const EepromBuilder board = dualBand();
    const std::vector<uint8_t> stored = board.image();
    HalParams block{};
    // Bit 8 switches the override on and the low bits give the level: 0x103 forces level 3, which
    // shows up in bits 30-31 of 0x7894.
    block.forceBias = 0x103;
    HalState* hal = attached(board, qnmac::V80, 1, &block);
    ASSERT_NE(hal, nullptr);
    ASSERT_TRUE(qn3300EepromSetBoardValues(hal, &ch5));
    EXPECT_EQ(regs.peek(0x7894) >> 30, 3u);
    // The stored checksum is the little-endian 16-bit word at byte 2 of the image.
    const auto checksum = static_cast<uint16_t>(stored[2] | stored[3] << 8);
    EXPECT_EQ(qn3300Eeprom0ChecksumUpdate(hal), checksum);
    // The override is back in place afterwards.
    ASSERT_TRUE(qn3300EepromSetBoardValues(hal, &ch5));
    EXPECT_EQ(regs.peek(0x7894) >> 30, 3u);
    zel_hal_detach(hal);

    // Without bit 8 the EEPROM's level stands.
    block.forceBias = 0x03;
    hal = attached(board, qnmac::V80, 1, &block);
    ASSERT_NE(hal, nullptr);
    ASSERT_TRUE(qn3300EepromSetBoardValues(hal, &ch5));
    EXPECT_EQ(regs.peek(0x7894) >> 30, 2u);
    zel_hal_detach(hal);
}

TEST_F(Qn3300Format0, ArrayPatchTakesTheBiasLevelOfTheFrequency)
{
    // Bias level 0xFF: entries {bin 100, level 1}, {110, 2}, {150, 3}.
    const size_t bias = e0::modal2 + e0::modalBiasLevel;
    // Each entry packs the level into its top two bits and the frequency bin below them. A 2.4 GHz
    // bin is the frequency less 2300, so 0x8000 | 110 means level 2 from 2410 MHz.
    HalState* hal = attached(dualBand().u8(bias, 0xff).le16(e0::modal2 + 72, 0x4000 | 100).le16(e0::modal2 + 74, 0x8000 | 110).le16(e0::modal2 + 76, 0xc000 | 150),
                             qnmac::V40);
    ASSERT_NE(hal, nullptr);
    qn3300HalState* s = qn3300(hal);
    // The patch has to land in the state's own copy of the table, and the active array must point
    // at that copy for the patched value to be the one programmed.
    ASSERT_EQ(s->iniArrays[qnini::Converter].rows, s->converterCopy);
    // A row is two words with the value in the second, so row 7's value is word 15. The reference
    // lets each pass of the loop see the newest patch.
    uint32_t& row7 = s->converterCopy[7 * 2 + 1];
    struct Case {
        uint16_t frequency;
        uint32_t level;
    };
    // The last entry at or below the channel applies: 2412 is bin 112, past 110 but short of 150,
    // so level 2; 2472 is bin 172, so level 3; 2405 is bin 105, so level 1.
    for (const Case c : {Case{2412, 2}, Case{2472, 3}, Case{2405, 1}}) {
        HalChannel ch{.frequency = c.frequency, .channelFlags = halchan::Band2GHz | halchan::Ofdm};
        qn3300EepromPatchIniArrays(hal, &ch);
        EXPECT_EQ((row7 >> 3) & 3, c.level) << c.frequency;
    }
    // On 5 GHz the band's own level (2) goes to row 6.
    qn3300EepromPatchIniArrays(hal, &ch5);
    EXPECT_EQ((s->converterCopy[6 * 2 + 1] >> 6) & 3, 2u);
    zel_hal_detach(hal);
}

// The hook returns the value to write for a register. Byte 31 of the image reaches bit 22 only
// when both the device id (0x29) and the register (0x7894) match; otherwise the value passed in
// comes back unchanged.
TEST_F(Qn3300Format0, ValueHookCopiesTheBoardBit)
{
    HalState* hal = attached(dualBand().u8(31, 1));
    ASSERT_NE(hal, nullptr);
    const uint8_t* image = qn3300(hal)->eepromImage;
    hal->familyIdent.deviceId = 0x29;
    EXPECT_EQ(qn3300EepromIniValueHook(hal, image, 0x7894, 0), 1u << 22);
    EXPECT_EQ(qn3300EepromIniValueHook(hal, image, 0x7898, 0), 0u);
    hal->familyIdent.deviceId = 0x23;
    EXPECT_EQ(qn3300EepromIniValueHook(hal, image, 0x7894, 0), 0u);
    zel_hal_detach(hal);
}

// Images whose tables end before their first entry: a status, never a walk outside.
TEST_F(Qn3300Format0, TablesWithoutEntriesFailTheTransmitPower)
{
    struct Case {
        const char* what;
        size_t offset;
        bool band2;
    };
    // band2 picks the channel whose band reads the damaged table; on the other band the damage
    // would go unnoticed.
    const Case cases[] = {
        {"no 5 GHz pier", e0::pierBins5, false},
        {"no 2.4 GHz pier", e0::pierBins2, true},
        {"no 5 GHz OFDM target", e0::targetOfdm5, false},
        {"no CCK target", e0::targetCck, true},
    };
    for (const Case& c : cases) {
        // 0xff in place of the first bin is the end marker, so the table holds no entries.
        HalState* hal = attached(dualBand().u8(c.offset, 0xff));
        ASSERT_NE(hal, nullptr) << c.what;
        qn3300(hal)->resetTxChainMask = 7;
        EXPECT_EQ(txPower(hal, c.band2 ? ch2 : ch5), HAL_EIO) << c.what;
        zel_hal_detach(hal);
    }
}

} // namespace
} // namespace zel::test
