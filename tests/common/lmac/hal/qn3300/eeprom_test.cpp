/*
 * Exercises the EEPROM layer against a simulated register file, from checksums and MAC writes to
 * timeouts, failed reads and spur lookup. The fixture programs a board image and attaches a HAL to
 * it; the tests then call the layer directly or through hal->ext and hal->priv. Results are read
 * back from regs.eeprom(), where the 376-byte image starts at word 64. Each test detaches its HAL
 * at the end, and the MAC test also does so before it loads a second chip.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "src/common/lmac/hal/qn3300/eeprom.h"
#include "tests/common/lmac/hal/qn3300/chip_bench.h"

namespace zel::test {
namespace {

using zelsim::EepromBuilder;

class Qn3300Eeprom : public ChipBench {
protected:
    HalState* attached(const EepromBuilder& board = EepromBuilder{})
    {
        chip(newEncoding(qnmac::VC0, 1, true), 0xd1, board.words());
        uint32_t status = 0;
        HalState* hal = attach(&status);
        // EXPECT, because ASSERT needs a void function; callers must therefore check for null
        // themselves.
        EXPECT_NE(hal, nullptr) << status;
        return hal;
    }
};

// Handed to eepromRequest as raw memory, so field order and sizes are part of the interface.
// Direction 0 reads and 1 writes; kind 0 is the 6-byte MAC address, kind 1 a 10-byte block.
struct Record {
    uint16_t kind;
    uint16_t length;
    uint32_t direction;
    uint16_t data[8];
};

TEST_F(Qn3300Eeprom, LengthBeyondTheSpanIsCheckedOverTheSpan)
{
    // The image's length word claims more than the format holds.
    HalState* hal = attached(EepromBuilder{}.length(0xffff));
    ASSERT_NE(hal, nullptr);
    EXPECT_EQ(qn3300EepromChecksumXor({qn3300(hal)->eepromImage, 376}, 0xffff, 376), 0xffff);

    // A new checksum is taken over the same bounded span.
    ASSERT_TRUE(qn3300EepromSetParam(hal, qnparam::RegDomain1, 0x3a));
    EXPECT_EQ(regs.eeprom()[68], 0x3a);
    std::vector<uint8_t> image(376);
    // 188 words make the 376 bytes, low byte first: word 68, changed above, supplies bytes 8 and
    // 9.
    for (size_t i = 0; i < 188; ++i) {
        image[2 * i] = static_cast<uint8_t>(regs.eeprom()[64 + i]);
        image[2 * i + 1] = static_cast<uint8_t>(regs.eeprom()[64 + i] >> 8);
    }
    EXPECT_EQ(qn3300EepromChecksumXor(image, 0xffff, 376), 0xffff);
    zel_hal_detach(hal);
}

TEST_F(Qn3300Eeprom, RequestsCheckTheirLength)
{
    HalState* hal = attached();
    ASSERT_NE(hal, nullptr);
    struct Case {
        uint16_t kind;
        uint32_t direction;
        uint16_t length;
        uint32_t status;
        uint16_t lengthAfter;
    };
    // A MAC read accepts 8 bytes where 6 are needed, but a write of 8 is refused. HAL_ESIZE puts
    // the needed size in length, so 4 becomes 6; HAL_ENOTSUPP leaves length alone.
    const Case cases[] = {
        {0, 0, 4, HAL_ESIZE, 6},  {0, 0, 8, HAL_OK, 8},    {0, 1, 8, HAL_ESIZE, 6},
        {1, 0, 2, HAL_ESIZE, 10}, {1, 0, 10, HAL_OK, 10}, {1, 1, 12, HAL_ESIZE, 10},
        {2, 0, 8, HAL_ENOTSUPP, 8}, {0, 2, 8, HAL_ENOTSUPP, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << "/" << c.direction << "/" << c.length);
        Record r{c.kind, c.length, c.direction, {}};
        EXPECT_EQ(hal->ext.eepromRequest(hal, 0, &r, 0), c.status);
        EXPECT_EQ(r.length, c.lengthAfter);
    }
    Record mac{0, 8, 0, {}};
    ASSERT_EQ(hal->ext.eepromRequest(hal, 0, &mac, 0), HAL_OK);
    EXPECT_EQ(std::memcmp(mac.data, "\x00\x03\x7f\x4a\x5b\x6c", 6), 0);
    EXPECT_EQ(mac.data[3], 0);  // only 6 bytes
    zel_hal_detach(hal);
}

TEST_F(Qn3300Eeprom, MacWriteUpdatesImageWordsAndChecksum)
{
    HalState* hal = attached();
    ASSERT_NE(hal, nullptr);
    Record r{0, 6, 1, {}};
    std::memcpy(r.data, "\x02\x11\x22\x33\x44\x55", 6);
    ASSERT_EQ(hal->ext.eepromRequest(hal, 0, &r, 0), HAL_OK);
    // Bytes pair up low first: 02 11 becomes 0x1102 and 44 55 becomes 0x5544.
    EXPECT_EQ(regs.eeprom()[70], 0x1102);
    EXPECT_EQ(regs.eeprom()[72], 0x5544);
    // What the EEPROM now holds attaches again with the new address.
    const auto written = regs.eeprom();
    zel_hal_detach(hal);
    chip(newEncoding(qnmac::VC0, 1, true), 0xd1, written);
    uint32_t status = 0;
    hal = attach(&status);
    ASSERT_NE(hal, nullptr) << status;
    EXPECT_EQ(qn3300(hal)->macAddress[0], 0x02);
    zel_hal_detach(hal);
}

TEST_F(Qn3300Eeprom, WriteThatStaysBusyFailsAndRestoresProtection)
{
    HalState* hal = attached();
    ASSERT_NE(hal, nullptr);
    regs.setEepromWriteTicks(-1);
    const int64_t start = zelsim::now();
    EXPECT_FALSE(qn3300EepromWrite(hal, 80, 0x1234));
    EXPECT_GE(zelsim::now() - start, 50'000 * 10);   // 50,000 polls 1 us apart
    EXPECT_NE(regs.peek(0x4048) & 0x8, 0u);          // protection back on

    // Block writes report the failure as the MAC write does.
    Record block{1, 10, 1, {1, 2, 3, 4, 5}};
    EXPECT_EQ(hal->ext.eepromRequest(hal, 0, &block, 0), HAL_EEWRITE);
    Record mac{0, 6, 1, {0x0302, 0x0504, 0x0706}};
    EXPECT_EQ(hal->ext.eepromRequest(hal, 0, &mac, 0), HAL_EEWRITE);

    // No reattach is needed after the timeouts: once writes finish again, the same HAL succeeds.
    regs.setEepromWriteTicks(100);
    EXPECT_TRUE(qn3300EepromWrite(hal, 80, 0x1234));
    EXPECT_EQ(regs.eeprom()[80], 0x1234);
    zel_hal_detach(hal);
}

TEST_F(Qn3300Eeprom, FailedReadIsNotAWord)
{
    HalState* hal = attached();
    ASSERT_NE(hal, nullptr);
    // Word n is read at 0x2000 + 4n. One read of word 70 fails, and the caller's 0x77 must survive
    // it.
    regs.failReads(0x2000 + 4 * 70, 1);
    uint16_t word = 0x77;
    EXPECT_FALSE(qn3300EepromRead(hal, 70, &word));
    EXPECT_EQ(word, 0x77);
    EXPECT_TRUE(qn3300EepromRead(hal, 70, &word));
    EXPECT_EQ(word, 0x0300);
    zel_hal_detach(hal);
}

TEST_F(Qn3300Eeprom, SpurChannelBySpurMode)
{
    HalState* hal = attached(EepromBuilder{}.le16(104, 2437));
    ASSERT_NE(hal, nullptr);
    // Index 1 differs between the two sources, so the result shows which was used: mode 1 takes
    // 2442 from params, mode 2 takes 2437 from the image.
    hal->params.spur2GHz[1] = 2442;
    const uint32_t modes[] = {0, 1, 2};
    const uint16_t expected[] = {halSpurNone, 2442, 2437};
    for (unsigned i = 0; i < 3; ++i) {
        hal->params.spurMode = modes[i];
        EXPECT_EQ(hal->priv.getSpurChannel(hal, 1, 1), expected[i]);
    }
    EXPECT_EQ(hal->priv.getSpurChannel(hal, 5, 1), halSpurNone);
    zel_hal_detach(hal);
}

} // namespace
} // namespace zel::test
