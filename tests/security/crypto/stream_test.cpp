/*
 * Checks the RC4 routines against published keystreams and the WEP CRC-32 against standard values.
 * The RC4 tests get at the keystream by encrypting zeros or by drawing 32-bit words, and hold the
 * fixed-length and one-call forms against the general one. The CRC test prepares the global tables
 * before it computes anything, then takes the same text through crcOf by bytes and by words.
 */
#include <array>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "security/crypto/crc32.h"
#include "security/crypto/rc4.h"
#include "tests/security/hex.h"

namespace zel {
namespace {

using test::hex;
using test::toHex;

TEST(Rc4, MatchesRfc6229Keystreams)
{
    struct Vector {
        std::string_view key;
        uint32_t offset;
        std::string_view keystream;
    };
    constexpr Vector vectors[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
        {"833222772a", 0, "80ad97bdc973df8a2e879e92a497efda"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.key);
        const auto key = hex(v.key);
        RC4_CTX ctx;
        rc4KeySetup(ctx, key.data(), static_cast<uint32_t>(key.size()));
        // Keystream cannot be skipped, so it is generated from the start and only the last 16
        // bytes are compared: offset 240 takes 256 bytes.
        std::vector<uint8_t> stream(v.offset + 16, 0);
        rc4Crypt(ctx, stream.data(), static_cast<uint32_t>(stream.size()), stream.data());
        EXPECT_EQ(toHex(&stream[v.offset], 16), v.keystream);
    }
}

TEST(Rc4, FixedLengthScheduleAndWordKeystreamMatchTheGeneralOne)
{
    const auto key = hex("0102030405060708090a0b0c0d0e0f10");
    RC4_CTX general, fixed;
    rc4KeySetup(general, key.data(), 16);
    rc4KeySetup16(fixed, std::span<const uint8_t, 16>{key.data(), 16});
    std::array<uint8_t, 8> bytes{};
    rc4Crypt(general, bytes.data(), 8, bytes.data());
    // The first keystream byte is the low byte of the word.
    EXPECT_EQ(rc4Keystream32(fixed), 0x9accc79au);
    // The second word continues where the first stopped: bytes 60 9d 1e f7, lowest first.
    EXPECT_EQ(rc4Keystream32(fixed), 0xf71e9d60u);
    EXPECT_EQ(toHex(bytes.data(), 8), "9ac7cc9a609d1ef7");
}

TEST(Rc4, SetupCryptEncryptsWithAKeyOfItsOwnAndTakesAnEmptyKey)
{
    const auto key = test::bytesOf("Key");
    auto text = test::bytesOf("Plaintext");
    rc4SetupCrypt(text.data(), text.data(), static_cast<uint32_t>(text.size()), key.data(), 3);
    EXPECT_EQ(toHex(text), "bbf316e8d940af0ad3");

    // No key bytes: scheduled as zero bytes rather than read past the key.
    RC4_CTX empty, zero;
    // RC4 repeats its key over the 256 schedule steps, so one zero byte gives the same schedule as
    // a longer key of zeros.
    const uint8_t zeroByte = 0;
    rc4KeySetup(empty, nullptr, 0);
    rc4KeySetup(zero, &zeroByte, 1);
    EXPECT_EQ(rc4Keystream32(empty), rc4Keystream32(zero));
}

// Runs the register over the text and inverts it at the end. Word-wise, "123456789" takes two
// words and leaves the "9" to the byte loop, so both routines work on one register. The uint8_t
// casts keep a negative char from setting the higher bits.
uint32_t crcOf(std::string_view text, bool wordWise)
{
    uint32_t crc = wepCrcInitial;
    size_t k = 0;
    for (; wordWise && k + 4 <= text.size(); k += 4)
        crc = wepCrcWord(crc, static_cast<uint8_t>(text[k]) | static_cast<uint8_t>(text[k + 1]) << 8 |
                                  static_cast<uint8_t>(text[k + 2]) << 16 |
                                  static_cast<uint32_t>(static_cast<uint8_t>(text[k + 3])) << 24);
    for (; k < text.size(); ++k)
        crc = wepCrcByte(crc, static_cast<uint8_t>(text[k]));
    return ~crc;
}

TEST(Crc32, PreparedTablesGiveTheStandardCheckValueByteAndWordWise)
{
    cryptoTablesInit();
    const auto before = crc32Table;
    const auto rotatedBefore = crc32RotatedTables;
    cryptoTablesInit();  // a second preparation changes nothing
    EXPECT_EQ(crc32Table, before);
    EXPECT_EQ(crc32RotatedTables, rotatedBefore);

    EXPECT_EQ(crcOf("123456789", false), 0xCBF43926u);
    EXPECT_EQ(crcOf("123456789", true), 0xCBF43926u);
    // The residue is the register after data followed by its own CRC, low byte first, without the
    // final inversion. It is the same for all data, so a receiver can compare with this constant.
    EXPECT_EQ(wepCrcResidue(), 0xDEBB20E3u);
}

} // namespace
} // namespace zel
