/*
 * Checks TKIP key mixing and the Michael MIC against the vectors of IEEE 802.11i. The mixing test
 * feeds the TTAK computed by phase 1 into phase 2, as a sender would. The Michael routines write
 * their 8-byte result straight behind the message, so each test gives its buffer that much extra
 * room. The last test has no published answer: it holds michaelMic with a header and priority
 * against michaelBare over the same bytes put together by hand.
 */
#include <array>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "security/crypto/michael.h"
#include "security/crypto/tkip_mix.h"
#include "tests/security/hex.h"

namespace zel {
namespace {

using test::hex;
using test::toHex;

// The TKIP mixing test vectors of IEEE 802.11i.
TEST(TkipMix, PhasesMatchTheStandardsVectors)
{
    struct Vector {
        std::string_view tk;
        std::string_view ta;
        uint32_t iv32;
        uint16_t iv16;
        // Phase 1 does not take iv16, so vectors that differ only in iv16 share their TTAK.
        std::array<uint16_t, 5> ttak;
        // The first three bytes are the WEP IV: high byte of iv16, seed byte, low byte. For 0x058C
        // they are 05 25 8c, where 0x25 is (0x05 | 0x20) & 0x7F.
        std::string_view packetKey;
    };
    const Vector vectors[] = {
        {"000102030405060708090a0b0c0d0e0f", "102233445566", 0x00000000, 0x0000,
         {0x3DD2, 0x016E, 0x76F4, 0x8697, 0xB2E8}, "00200033ea8d2f60ca6d1374234a660b"},
        {"000102030405060708090a0b0c0d0e0f", "102233445566", 0x00000000, 0x0001,
         {0x3DD2, 0x016E, 0x76F4, 0x8697, 0xB2E8}, "00200190ffdc314389a9d9d074fd20aa"},
        // IV16 wraps: the transmitter moves on to the next IV32, and the TTAK with it.
        {"63893b250840b8ae0bd0fa7e61d2783e", "64f2eaeddc25", 0x20DCFD43, 0xFFFF,
         {0x7C67, 0x49D7, 0x9724, 0xB5E9, 0xB4F1}, "ff7fff93810fc6e58f5dd3262515 44ce"},
        {"63893b250840b8ae0bd0fa7e61d2783e", "64f2eaeddc25", 0x20DCFD44, 0x0000,
         {0x5A5D, 0x73A8, 0xA859, 0x2EC1, 0xDC8B}, "00200049 8ca471fcfbfaa16e3610f005"},
        {"983a16ef4facb351aa9ecc271d7309e2", "509c4b1727d9", 0xF0A410FC, 0x058C,
         {0xF2DF, 0xEBB1, 0x88D3, 0x5923, 0xA07C}, "05258cf4d85152f4d9af1a64f1d07021"},
        {"983a16ef4facb351aa9ecc271d7309e2", "509c4b1727d9", 0xF0A410FC, 0x058D,
         {0xF2DF, 0xEBB1, 0x88D3, 0x5923, 0xA07C}, "05258d09f81543b76a596fc2c6738b30"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.packetKey);
        const auto tk = hex(v.tk);
        const auto ta = hex(v.ta);
        std::array<uint16_t, 5> ttak{};
        tkipPhase1Mix(ttak, std::span<const uint8_t, 16>{tk.data(), 16}, std::span<const uint8_t, 6>{ta.data(), 6},
                      v.iv32);
        EXPECT_EQ(ttak, v.ttak);
        std::array<uint8_t, 16> packetKey{};
        // Takes the computed TTAK, not the one in the table, so an error in phase 1 also shows in
        // the packet key.
        tkipPhase2Mix(packetKey, std::span<const uint8_t, 16>{tk.data(), 16}, ttak, v.iv16);
        // The expected key goes through hex and back because some entries contain spaces, which
        // would break a plain text comparison.
        EXPECT_EQ(toHex(packetKey.data(), 16), toHex(hex(v.packetKey)));
    }
    // (0xFF | 0x20) & 0x7F is 0x7F: the top bit is cleared even when the high byte of IV16 has it
    // set.
    EXPECT_EQ(tkipWepSeed(0xFF00), 0x7F);
}

// Michael over bare messages (no header, no priority word), each key the MIC of
// the vector before: the chain of IEEE 802.11i.
TEST(Michael, MatchesTheStandardsChainOfVectors)
{
    struct Vector {
        std::string_view key;
        std::string_view message;
        std::string_view mic;
    };
    // The message lengths 0, 1, 2, 3, 4 and 7 cover each remainder of a division by four, and so
    // each way the last word can be filled up.
    constexpr Vector vectors[] = {
        {"0000000000000000", "", "82925c1ca1d130b8"},
        {"82925c1ca1d130b8", "M", "434721ca40639b3f"},
        {"434721ca40639b3f", "Mi", "e8f9becae97e5d29"},
        {"e8f9becae97e5d29", "Mic", "90038fc6cf13c1db"},
        {"90038fc6cf13c1db", "Mich", "d55e100510128986"},
        {"d55e100510128986", "Michael", "0a942b124ecaa546"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.message);
        const auto key = hex(v.key);
        std::vector<uint8_t> buffer(v.message.begin(), v.message.end());
        const uint32_t length = static_cast<uint32_t>(buffer.size());
        // The filler is not zero, so MIC bytes that were never written would stand out.
        buffer.resize(length + michaelMicLength, 0xEE);
        const uint32_t result =
            michaelBare(std::span<const uint8_t, 8>{key.data(), 8}, buffer.data(), length);
        EXPECT_EQ(toHex(&buffer[length], 8), v.mic);
        // The result counts the padding, though the MIC stands directly behind the message.
        // Michael adds one marker byte and at least four zeros, up to a multiple of four: length 3
        // gives 8 + 8 = 16, length 4 gives 12 + 8 = 20.
        EXPECT_EQ(result, ((length + 5 + 3) & ~3u) + michaelMicLength);
    }
}

// With a header and a priority, the MIC is that of the bare message header ||
// priority word || data: a TID is cut to four bits unless the priority is overridden.
TEST(Michael, HeaderAndPriorityAreWordsInFrontOfTheData)
{
    const auto key = hex("0011223344556677");
    const auto header = hex("a1a2a3a4a5a6 b1b2b3b4b5b6");
    const auto data = test::bytesOf("payload");
    // Each call works on a fresh copy, because the MIC is written behind the data. The name
    // override is allowed for a parameter, as the word is special only after a member function's
    // declarator and in similar places.
    const auto micOf = [&](const uint8_t* priority, uint8_t override) {
        std::vector<uint8_t> buffer(data);
        buffer.resize(data.size() + 8);
        michaelMic(std::span<const uint8_t, 8>{key.data(), 8}, buffer.data(), static_cast<uint32_t>(data.size()),
                   header.data(), 12, priority, override);
        return toHex(&buffer[data.size()], 8);
    };
    // Builds by hand what michaelMic should cover: 12 header bytes, the priority as the first byte
    // of a word with three zeros, then 7 data bytes, 23 in all.
    const auto bareMicOf = [&](uint8_t priorityByte) {
        std::vector<uint8_t> buffer(header);
        buffer.insert(buffer.end(), {priorityByte, 0, 0, 0});
        buffer.insert(buffer.end(), data.begin(), data.end());
        const uint32_t length = static_cast<uint32_t>(buffer.size());
        buffer.resize(length + 8);
        michaelBare(std::span<const uint8_t, 8>{key.data(), 8}, buffer.data(), length);
        return toHex(&buffer[length], 8);
    };
    // The high half shows whether the cut takes place: 0xA5 & 0x0F is 0x05, while the override
    // keeps 0xA5.
    const uint8_t tidWithHighBits = 0xA5;
    EXPECT_EQ(micOf(&tidWithHighBits, 0), bareMicOf(0x05));
    EXPECT_EQ(micOf(&tidWithHighBits, 1), bareMicOf(0xA5));
    // Makes sure that the priority reaches the MIC at all: 5 and 0 must give different results.
    EXPECT_NE(micOf(&tidWithHighBits, 0), micOf(nullptr, 0));
    // No priority is priority 0, and its word is still part of the input.
    EXPECT_EQ(micOf(nullptr, 0), bareMicOf(0x00));
}

} // namespace
} // namespace zel
