#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/ndis/config/config_files.h"
#include "src/ndis/config/registry_table.h"
#include "src/ndis/config/text.h"

namespace zel {
namespace {

std::span<const uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(HexText, BytesTwoDigitsEachStopAtTheFirstNonDigit)
{
    struct Case {
        const char* text;
        bool ok;
        std::vector<uint8_t> bytes;  // what is written, when ok
    };
    const Case cases[] = {
        {"", true, {}},
        {"0aFf", true, {0x0a, 0xff}},
        {"0a1", true, {0x0a}},        // an odd last digit is dropped
        {"0aZ", false, {}},           // an odd last character that is no digit is not
        {"0aZ1", false, {}},
        {"0a1b2c3d", true, {0x0a, 0x1b}},  // no more than the output holds
    };
    for (const Case& c : cases) {
        uint8_t out[2] = {0xEE, 0xEE};
        EXPECT_EQ(hexStringToBytesA(c.text, out), c.ok) << c.text;
        if (c.ok) {
            for (size_t i = 0; i < c.bytes.size(); ++i)
                EXPECT_EQ(out[i], c.bytes[i]) << c.text;
        }
    }
}

TEST(HexText, KeyTakesExactlyItsByteCount)
{
    KEY_ENTRY slot{};
    ASSERT_TRUE(hexStringToKey("0123456789abcdefFFFF", slot, 5, 8));  // digits past 16 are ignored
    EXPECT_EQ(slot.keyLength, 5);
    EXPECT_EQ(slot.key[0], 0x01);
    EXPECT_EQ(slot.key[7], 0xef);
    EXPECT_EQ(slot.key[8], 0x00);

    EXPECT_FALSE(hexStringToKey("0123456789abcdef", slot, 13, 16));  // 32 digits are needed
    EXPECT_EQ(slot.keyLength, 0);

    slot.keyLength = 5;
    EXPECT_FALSE(hexStringToKey("01234567x9abcdef", slot, 5, 8));
    EXPECT_EQ(slot.keyLength, 0);
}

TEST(HexText, MacNeedsTwelveDigits)
{
    uint8_t mac[macAddressLength] = {};
    EXPECT_TRUE(hexStringToMac("00904C0a0B0c", mac));
    EXPECT_EQ(mac[0], 0x00);
    EXPECT_EQ(mac[2], 0x4C);
    EXPECT_EQ(mac[5], 0x0c);
    EXPECT_FALSE(hexStringToMac("00904C0a0B0", mac));
    EXPECT_FALSE(hexStringToMac("00904C0a0B0g", mac));
}

TEST(HexText, RegisterOverrideLine)
{
    struct Case {
        const char* line;
        bool ok;
        uint32_t reg, value;
    };
    const Case cases[] = {
        {"0x1234 0x5678", true, 0x1234, 0x5678},
        {"reg=0XA0, value=0xb0;", true, 0xA0, 0xB0},
        {"# 0x1 0x2", false, 0, 0},
        {" # 0x1 0x2", true, 0x1, 0x2},  // only a first "#" marks a comment
        {"0x123456789 0x1", true, 0x12345678, 0x1},  // eight digits at most; the ninth is junk
        {"0x 0x5 0x6", false, 0, 0},  // a prefix without digits ends the line
        {"0x10", false, 0, 0},
        {"10 20", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t reg = 0, value = 0;
        EXPECT_EQ(regOverrideLineParse(c.line, reg, value), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(reg, c.reg) << c.line;
            EXPECT_EQ(value, c.value) << c.line;
        }
    }
}

TEST(HexText, UlongEndsBehindItsDigits)
{
    uint32_t value = 0;
    size_t end = 0;
    ASSERT_TRUE(hexStringToUlong("fA9,", value, end));
    EXPECT_EQ(value, 0xFA9u);
    EXPECT_EQ(end, 3u);
    EXPECT_FALSE(hexStringToUlong(",1", value, end));
}

TEST(HexText, StringHelpers)
{
    char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    osStrNCpy(buffer, "ab", 5);  // stops after the NUL, no padding
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(buffer[3], 'x');
    osStrNCpy(buffer, "abcdef", 3);
    EXPECT_EQ(std::string(buffer, 4), "abcx");
    osStrCpy(buffer, "zel");
    EXPECT_EQ(osStrLen(buffer), 3u);
}

class RegOverrideText : public ::testing::Test {
protected:
    bool parse(const std::string& text) { return parseAdditiveRegArray(bytesOf(text), array); }
    ADD_REG_ARRAY array{};
};

TEST_F(RegOverrideText, CommentsAndTextAroundTheNumbers)
{
    EXPECT_TRUE(parse("0x1234 0x5678\r\n# 0x1 0x2\r\nwrite 0xA0 := 0xB0 please\r\n"));
    ASSERT_EQ(array.count, 2u);
    EXPECT_EQ(array.pairs[0].reg, 0x1234u);
    EXPECT_EQ(array.pairs[0].value, 0x5678u);
    EXPECT_EQ(array.pairs[1].reg, 0xA0u);
    EXPECT_EQ(array.pairs[1].value, 0xB0u);
    EXPECT_EQ(array.skippedLines, 1u);
}

TEST_F(RegOverrideText, LineEndsAndTheEndOfText)
{
    const std::string text = std::string("0x1 0x2\n0x3 0x4\r0x5 0x6\n\n\r\n0x7 0x8") + '\0' + "0x9 0xA\n";
    EXPECT_TRUE(parse(text));
    ASSERT_EQ(array.count, 4u);  // nothing after the NUL
    EXPECT_EQ(array.pairs[3].reg, 0x7u);
    EXPECT_EQ(array.pairs[3].value, 0x8u);
}

TEST_F(RegOverrideText, LongLineIsReadOnInPieces)
{
    // 100 characters, the pair past the 79th: the second piece yields it.
    std::string line(regOverridePieceLength + 2, ' ');
    line += "0x11 0x22";
    line.resize(100, ' ');
    EXPECT_TRUE(parse(line + "\n"));
    ASSERT_EQ(array.count, 1u);
    EXPECT_EQ(array.pairs[0].reg, 0x11u);
    EXPECT_EQ(array.skippedLines, 1u);

    // A pair cut by the piece boundary is lost, as the file format has it.
    array = {};
    std::string split(regOverridePieceLength - 3, ' ');
    EXPECT_FALSE(parse(split + "0x1234 0x5\n"));
}

TEST_F(RegOverrideText, AtMostTheCapacityOfPairs)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "0x" + std::to_string(i) + " 0x1\n";
    EXPECT_TRUE(parse(text));
    EXPECT_EQ(array.count, addRegPairCapacity);
    EXPECT_EQ(array.pairs[addRegPairCapacity - 1].reg, 0x128u);
}

TEST_F(RegOverrideText, EmptyOrPairlessText)
{
    EXPECT_FALSE(parse(""));
    EXPECT_FALSE(parse(std::string(1, '\0') + "0x1 0x2"));
    EXPECT_FALSE(parse("no numbers here\n0x5\n"));
    EXPECT_EQ(array.count, 0u);
}

TEST(ExtendedFlagsText, FirstFourCharacters)
{
    struct Case {
        std::string text;
        ExtendedFlags flags;
    };
    const Case cases[] = {
        {"21a1", {2, 1, -1, 1}},
        {"4100", {4, 1, 0, 0}},
        {"9", {-1, -1, -1, -1}},
        {"5112\r\n", {-1, 1, 1, -1}},
        {"", {-1, -1, -1, -1}},
        {"01", {0, 1, -1, -1}},  // past the end counts as absent
    };
    for (const Case& c : cases) {
        const ExtendedFlags flags = parseExtendedFlags(bytesOf(c.text));
        EXPECT_EQ(flags.linkPowerMode, c.flags.linkPowerMode) << c.text;
        EXPECT_EQ(flags.oemLinkLed, c.flags.oemLinkLed) << c.text;
        EXPECT_EQ(flags.ledPolarity, c.flags.ledPolarity) << c.text;
        EXPECT_EQ(flags.radioProperty, c.flags.radioProperty) << c.text;
    }
}

} // namespace
} // namespace zel
