/*
 * Runs DES, Blowfish and AES against published vectors and checks the 16-byte XOR helpers at
 * several alignments. Vectors are hex strings that each test decodes, encrypts and turns back into
 * hex to compare. Blowfish and AES blocks are also decrypted again, whereas DES is tested in the
 * encrypt direction only, once directly and once through the MS-CHAP response, which also brings
 * in MD4.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "security/crypto/aes.h"
#include "security/crypto/blowfish.h"
#include "security/crypto/des.h"
#include "security/crypto/md4.h"
#include "tests/security/hex.h"

namespace zel {
namespace {

using test::hex;
using test::toHex;

// One block in hex; the key length varies with the cipher, and for AES it has to agree with
// AesVector::bits.
struct BlockVector {
    std::string_view key;
    std::string_view clear;
    std::string_view cipher;
};

TEST(Des, EncryptsFips81AndTextbookBlocks)
{
    constexpr BlockVector vectors[] = {
        // FIPS 81, ECB mode: "Now is the time for all ".
        {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
        {"0123456789abcdef", "68652074696d6520", "6a271787ab8883f9"},
        {"0123456789abcdef", "666f7220616c6c20", "893d51ec4b563b53"},
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.clear);
        const auto key = hex(v.key);
        // A mutable copy, since desEncryptBlock overwrites the block it is given.
        auto block = hex(v.clear);
        DesKeySchedule schedule;
        desSetKey(std::span<const uint8_t, 8>{key.data(), 8}, schedule);
        desEncryptBlock(std::span<uint8_t, 8>{block.data(), 8}, schedule);
        EXPECT_EQ(toHex(block), v.cipher);
    }
}

// The MS-CHAP response: the MD4 of the Unicode password, zero-padded to 21 bytes,
// as three 7-byte DES keys over the challenge.
TEST(Des, Encrypt7ReproducesTheMsChapExamples)
{
    struct ChapVector {
        std::string_view unicodePassword;
        std::string_view challenge;
        std::string_view passwordHash;
        std::string_view response;
    };
    constexpr ChapVector vectors[] = {
        {"4d00790050007700", "102db5df085d3041", "fc156af7edcd6c0edde3337d427f4eac",
         "4e9d3c8f9cfd385d5bf4d3246791956ca4c351ab409a3d61"},
        {"63006c00690065006e0074005000610073007300", "d02e4386bce91226", "44ebba8d5312b8d611474411f56989ae",
         "82309ecd8d708b5ea08faa3981cd83544233114a3d85d6df"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.response);
        const auto password = hex(v.unicodePassword);
        const auto challenge = hex(v.challenge);
        // Zeroed at the start because MD4 fills only the first 16 bytes; the other five are the
        // padding.
        std::array<uint8_t, 21> paddedHash{};
        md4Digest(password.data(), static_cast<uint32_t>(password.size()),
                  std::span<uint8_t, 16>{paddedHash.data(), 16});
        // Checking the hash by itself tells an MD4 error from a DES one.
        EXPECT_EQ(toHex(paddedHash.data(), 16), v.passwordHash);
        std::array<uint8_t, 24> response{};
        // Key k starts at byte 7k and its output at byte 8k. The third key covers bytes 14 to 20,
        // so it is the last two hash bytes followed by five zeros.
        for (uint32_t k = 0; k < 3; ++k)
            desEncrypt7(std::span<const uint8_t, 7>{&paddedHash[7 * k], 7},
                        std::span<const uint8_t, 8>{challenge.data(), 8}, std::span<uint8_t, 8>{&response[8 * k], 8});
        EXPECT_EQ(toHex(response.data(), response.size()), v.response);
    }
}

TEST(Blowfish, MatchesSchneiersVectorsAndDecryptsWhatItEncrypts)
{
    constexpr BlockVector vectors[] = {
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
        {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
        {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
        // Longer keys cycle through all 18 words of P.
        {"f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677", "fedcba9876543210", "05044b62fa52d080"},
    };
    // A Blowfish context holds 18 P words and four tables of 256 words, over 4 KB, so it lives on
    // the heap. It is shared by all vectors, so blowfishInit has to leave no trace of the previous
    // key.
    auto ctx = std::make_unique<BLOWFISH_CTX>();
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.key);
        const auto key = hex(v.key);
        const auto clear = hex(v.clear);
        blowfishInit(*ctx, key.data(), static_cast<uint32_t>(key.size()));
        // Blowfish halves are read high byte first: the block 0123456789abcdef becomes 0x01234567
        // and 0x89abcdef.
        const uint32_t left0 = static_cast<uint32_t>(clear[0] << 24 | clear[1] << 16 | clear[2] << 8 | clear[3]);
        const uint32_t right0 = static_cast<uint32_t>(clear[4] << 24 | clear[5] << 16 | clear[6] << 8 | clear[7]);
        // Encryption and decryption change these two in place, so left0 and right0 keep the clear
        // values for the final comparison.
        uint32_t left = left0, right = right0;
        blowfishEncrypt(*ctx, left, right);
        // Sixteen hex digits and the terminating null; %08x keeps leading zeros, without which a
        // vector such as 0aceab0f would not match.
        char text[17];
        snprintf(text, sizeof text, "%08x%08x", left, right);
        EXPECT_EQ(std::string_view{text}, v.cipher);
        blowfishDecrypt(*ctx, left, right);
        EXPECT_EQ(left, left0);
        EXPECT_EQ(right, right0);
    }
}

TEST(Aes, MatchesFips197ForEveryKeyLength)
{
    // The round count follows from the key length as bits / 32 + 6, which gives 10, 12 and 14.
    struct AesVector {
        uint32_t bits;
        uint32_t rounds;
        BlockVector block;
    };
    const AesVector vectors[] = {
        {128, 10,
         {"2b3f4c92420bce57e3989dce43c2c7c5", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"}},
        {128, 10,
         {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"}},
        {192, 12, {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
                   "dda97ca4864cdfe06eaf70a0ec0d7191"}},
        {256, 14,
         {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
          "8ea2b7ca516745bfeafc49904b496089"}},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.block.key);
        const auto key = hex(v.block.key);
        const auto clear = hex(v.block.clear);
        uint32_t encryptKeys[aesMaxScheduleWords], decryptKeys[aesMaxScheduleWords];
        // The key expansions return the number of rounds. A wrong count ends the test here, before
        // the schedules are used with it.
        ASSERT_EQ(aesKeyExpand(encryptKeys, key.data(), v.bits), v.rounds);
        // Decryption has its own schedule, built from the same key by a separate function.
        ASSERT_EQ(aesKeyExpandDecrypt(decryptKeys, key.data(), v.bits), v.rounds);
        std::array<uint8_t, 16> block{};
        std::copy(clear.begin(), clear.end(), block.begin());
        aesEncryptBlock(encryptKeys, v.rounds, block, block);  // in place
        EXPECT_EQ(toHex(block.data(), 16), v.block.cipher);
        // Works on the ciphertext left in block by the previous call, so this is a round trip as
        // well as an in-place test.
        aesDecryptBlock(decryptKeys, v.rounds, block, block);
        EXPECT_EQ(toHex(block.data(), 16), v.block.clear);
    }

    // FIPS 197 appendix A.1: the last word of the AES-128 schedule.
    uint32_t schedule[aes128KeyWords];
    aesKeyExpand(schedule, hex("2b3f4c92420bce57e3989dce43c2c7c5").data(), 128);
    // AES-128 has 4 * (10 + 1) = 44 schedule words, so the last is at index 43. The words hold
    // their first byte in the high bits.
    EXPECT_EQ(schedule[43], 0xb6630ca6u);
    // 64 is not an AES key length, and the result is 0 rounds. The key buffer holds a single byte,
    // so the length has to be refused before the key is read.
    EXPECT_EQ(aesKeyExpand(schedule, hex("00").data(), 64), 0u);
}

TEST(Aes, XorsBlocksAtAnyAlignment)
{
    std::array<uint8_t, 40> storage{};
    // Seven is odd, so these 40 bytes are all different, and a read or write at the wrong place
    // changes the result.
    for (uint32_t k = 0; k < storage.size(); ++k)
        storage[k] = static_cast<uint8_t>(k * 7 + 1);
    const std::array<uint8_t, 16> source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (uint32_t offset = 0; offset < 4; ++offset) {
        auto copy = storage;
        // Starting at offset + 1 runs through every position within a word and leaves at least one
        // byte on each side of the block to check for stray writes.
        AesBlock destination{&copy[offset + 1], 16};
        xorBlock16(destination, source);
        for (uint32_t k = 0; k < 16; ++k)
            EXPECT_EQ(copy[offset + 1 + k], storage[offset + 1 + k] ^ source[k]);
        EXPECT_EQ(copy[offset], storage[offset]);
        EXPECT_EQ(copy[offset + 17], storage[offset + 17]);

        std::array<uint8_t, 16> out{};
        // The three-operand form reads its first input at offsets 0 to 3 and leaves storage
        // unchanged for the next round.
        xorBlock16To(out, AesConstBlock{&storage[offset], 16}, source);
        for (uint32_t k = 0; k < 16; ++k)
            EXPECT_EQ(out[k], storage[offset + k] ^ source[k]);
    }
}

} // namespace
} // namespace zel
