/*
 * Compares the WEP encrypt and decrypt routines with a frame from the standard and with a
 * reference made of Nettle's RC4 and a bitwise CRC-32. The routines work in place: the caller
 * leaves wepIcvLength bytes free behind the body, encryption takes the body length alone, and
 * decryption takes the length with the ICV and returns 1 or 0. The tests therefore keep a clear
 * copy of the body to compare with.
 */
#include <array>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <nettle/arcfour.h>

#include "security/cipher/wep.h"
#include "security/crypto/crc32.h"
#include "tests/security/hex.h"

namespace zel {
namespace {

using test::hex;
using test::toHex;

// CRC-32 bit by bit, straight from the polynomial.
uint32_t referenceCrc(const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFF;
    for (size_t k = 0; k < n; ++k) {
        c ^= p[k];
        // Each step shifts out one bit, lowest first; 0u - (c & 1) turns that bit into a mask that
        // applies the reflected polynomial or leaves c alone.
        for (int bit = 0; bit < 8; ++bit)
            c = (c >> 1) ^ (0xEDB88320 & (0u - (c & 1)));
    }
    return ~c;
}

// WEP as the standard defines it: RC4 over the body followed by its CRC-32.
std::vector<uint8_t> referenceWep(const std::vector<uint8_t>& key, const uint8_t* body, size_t n)
{
    std::vector<uint8_t> out(body, body + n);
    const uint32_t icv = referenceCrc(body, n);
    // The ICV is appended low byte first, then runs through the same keystream as the body.
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<uint8_t>(icv >> (8 * k)));
    arcfour_ctx rc4;
    arcfour_set_key(&rc4, key.size(), key.data());
    arcfour_crypt(&rc4, out.size(), out.data(), out.data());
    return out;
}

class Wep : public ::testing::Test {
protected:
    void SetUp() override { cryptoTablesInit(); }
};

TEST_F(Wep, EncryptsTheStandardsWep40Frame)
{
    // IV fb 02 9e and key 30 31 32 33 34, repeated to the 16-byte form.
    const auto seed8 = hex("fb029e3031323334");
    std::array<uint8_t, 16> seed{};
    // Three IV bytes and five key bytes make eight, so two copies fill the 16-byte seed exactly.
    std::copy(seed8.begin(), seed8.end(), seed.begin());
    std::copy(seed8.begin(), seed8.end(), seed.begin() + 8);
    const auto clear = hex(
        "aaaa0300000008004500004e661a00008011be640a0001220affffff00890089003a000080a601100001000000000000"
        "204543454a454845434643455046454549454646434341434143414341434141410000200001");
    const std::string cipher =
        "f69c5806bd6ce84626bcbefb9474650aad1f7909b0f64d5f58a503a258b7ed22eb0ea64930d3a056a55742fcce141d48"
        "5f8aa836dea18df42c5380805ad0c61a5d6f58f41040b24b7d1a693856ed0d4398e7aee3bf0e2a2ca8f7";

    std::vector<uint8_t> body(clear);
    // Makes room for the ICV that rc4IcvEncrypt writes behind the body.
    body.resize(clear.size() + wepIcvLength);
    rc4IcvEncrypt(seed, body.data(), static_cast<uint16_t>(clear.size()));
    EXPECT_EQ(toHex(body), cipher);
    // The 8-byte key gives the same frame: RC4 repeats a short key anyway.
    EXPECT_EQ(toHex(referenceWep(seed8, clear.data(), clear.size())), cipher);

    EXPECT_EQ(rc4IcvDecrypt(seed, body.data(), static_cast<uint16_t>(body.size())), 1);
    // Cuts off the ICV, so that only the decrypted body is compared.
    body.resize(clear.size());
    EXPECT_EQ(body, clear);
}

// Word-wise and byte-wise phases meet at every alignment and length.
TEST_F(Wep, EveryLengthAndAlignmentMatchesTheByteWiseDefinition)
{
    std::mt19937 random(7);
    std::vector<uint8_t> key16(16), key19(19);
    for (auto& b : key16)
        b = static_cast<uint8_t>(random());
    for (auto& b : key19)
        b = static_cast<uint8_t>(random());

    // The lengths sit on and beside multiples of four, from an empty body and ones shorter than a
    // word up to 100 bytes.
    for (uint32_t length : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 31u, 100u}) {
        for (uint32_t offset = 0; offset < 4; ++offset) {
            SCOPED_TRACE(testing::Message() << "length " << length << " offset " << offset);
            std::vector<uint8_t> clear(length);
            for (auto& b : clear)
                b = static_cast<uint8_t>(random());
            for (const bool longKey : {false, true}) {
                // The offset shifts the start of the body through all four positions within a
                // word, and the 0xEE bytes at the end act as a guard zone.
                std::vector<uint8_t> storage(offset + length + wepIcvLength + 4, 0xEE);
                uint8_t* body = storage.data() + offset;
                std::copy(clear.begin(), clear.end(), body);
                if (longKey)
                    wep128Encrypt(std::span<const uint8_t, 19>{key19.data(), 19}, body, static_cast<uint16_t>(length));
                else
                    rc4IcvEncrypt(std::span<const uint8_t, 16>{key16.data(), 16}, body, static_cast<uint16_t>(length));
                // Computed from clear, since body already holds the ciphertext.
                const auto expected = referenceWep(longKey ? key19 : key16, clear.data(), length);
                ASSERT_EQ(std::vector<uint8_t>(body, body + length + wepIcvLength), expected);
                EXPECT_EQ(storage[offset + length + wepIcvLength], 0xEE);  // nothing written past the ICV

                const int ok = longKey ? wep128Decrypt(std::span<const uint8_t, 19>{key19.data(), 19}, body,
                                                       static_cast<uint16_t>(length + wepIcvLength))
                                       : rc4IcvDecrypt(std::span<const uint8_t, 16>{key16.data(), 16}, body,
                                                       static_cast<uint16_t>(length + wepIcvLength));
                EXPECT_EQ(ok, 1);
                EXPECT_EQ(std::vector<uint8_t>(body, body + length), clear);
            }
        }
    }
}

TEST_F(Wep, AnyFlippedBitFailsTheIcv)
{
    std::array<uint8_t, 16> key{};
    key.fill(0x42);
    std::vector<uint8_t> clear(13, 0x33);
    // 13 body bytes and 4 ICV bytes give 136 bits. A step of 5 is less than a byte, so no byte is
    // skipped, and it reaches every bit position in turn: bit 105, for example, is bit 1 of byte
    // 13, the first ICV byte.
    for (uint32_t bit = 0; bit < 8 * (clear.size() + wepIcvLength); bit += 5) {
        // A fresh body each round, because both encryption and decryption overwrite it.
        std::vector<uint8_t> body(clear);
        body.resize(clear.size() + wepIcvLength);
        rc4IcvEncrypt(key, body.data(), static_cast<uint16_t>(clear.size()));
        body[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
        EXPECT_EQ(rc4IcvDecrypt(key, body.data(), static_cast<uint16_t>(body.size())), 0) << "bit " << bit;
    }
    // Too short to hold an ICV at all.
    std::array<uint8_t, 3> tiny{};
    EXPECT_EQ(rc4IcvDecrypt(key, tiny.data(), 3), 0);
}

TEST_F(Wep, EmptyBodyCarriesTheEncryptionOfAZeroIcv)
{
    std::array<uint8_t, 16> key{};
    key.fill(0x17);
    std::array<uint8_t, 4> icv{};
    // The CRC-32 of no bytes is ~0xFFFFFFFF = 0, so what gets written is the keystream itself.
    rc4IcvEncrypt(key, icv.data(), 0);
    RC4_CTX rc4;
    rc4KeySetup16(rc4, key);
    const uint32_t keystream = rc4Keystream32(rc4);
    // The first keystream byte is the lowest of the word. icv[3] is cast before the shift because,
    // promoted to int, a value of 0x80 or more would reach the sign bit.
    EXPECT_EQ(icv[0] | icv[1] << 8 | icv[2] << 16 | static_cast<uint32_t>(icv[3]) << 24, keystream);
    EXPECT_EQ(rc4IcvDecrypt(key, icv.data(), 4), 1);
}

} // namespace
} // namespace zel
