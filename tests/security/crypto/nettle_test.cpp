// Every primitive against Nettle on random inputs: lengths that cross block
// boundaries, updates split at random points, keys of every allowed length.

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/blowfish.h>
#include <nettle/des.h>
#include <nettle/hmac.h>
#include <nettle/md4.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>

#include "security/crypto/aes.h"
#include "security/crypto/blowfish.h"
#include "security/crypto/des.h"
#include "security/crypto/hmac.h"
#include "security/crypto/md4.h"
#include "security/crypto/md5.h"
#include "security/crypto/rc4.h"
#include "security/crypto/sha1.h"

namespace zel {
namespace {

// Inputs per test; the Blowfish test runs a third of them.
constexpr uint32_t rounds = 300;
// A fixed seed makes each run draw the same inputs, so a round number in a failure message is
// enough to find the case again. The standard fixes the output of mt19937 but not that of
// uniform_int_distribution, so lengths may differ between standard libraries.
constexpr uint32_t seed = 0x5eed1234;

// GoogleTest builds a new fixture for each test, so the generator starts from the seed each time
// and a test's inputs do not depend on which tests ran before it. Within a test the order of draws
// matters: adding one changes all the inputs after it.
class AgainstNettle : public ::testing::Test {
protected:
    std::mt19937 random{seed};

    // Gives 0 to n - 1. n must be at least 1: for 0 the upper bound wraps to 0xFFFFFFFF and the
    // result can be any 32-bit value.
    uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); }

    // Uses one draw per byte and keeps its low eight bits. For n = 0 the vector is empty and its
    // data() may be null, so the routines that get such input must cope with a null pointer of
    // length 0.
    std::vector<uint8_t> bytes(size_t n)
    {
        std::vector<uint8_t> v(n);
        for (auto& b : v)
            b = static_cast<uint8_t>(random());
        return v;
    }
};

TEST_F(AgainstNettle, Rc4)
{
    for (uint32_t round = 0; round < rounds; ++round) {
        // The 1 keeps empty keys out and makes the largest allowed size reachable, since below
        // stops one short of its argument.
        const auto key = bytes(1 + below(ARCFOUR_MAX_KEY_SIZE));
        const auto clear = bytes(below(600));
        SCOPED_TRACE(testing::Message() << "round " << round << " key " << key.size() << " data " << clear.size());
        arcfour_ctx reference;
        arcfour_set_key(&reference, key.size(), key.data());
        std::vector<uint8_t> expected(clear.size());
        arcfour_crypt(&reference, clear.size(), expected.data(), clear.data());

        RC4_CTX ctx;
        rc4KeySetup(ctx, key.data(), static_cast<uint32_t>(key.size()));
        // A copy, because rc4Crypt overwrites its input here while clear has to stay as drawn.
        std::vector<uint8_t> out(clear);
        rc4Crypt(ctx, out.data(), static_cast<uint32_t>(out.size()), out.data());  // in place
        EXPECT_EQ(out, expected);
    }
}

TEST_F(AgainstNettle, Rc4FixedLengthSchedules)
{
    for (uint32_t round = 0; round < rounds; ++round) {
        // Odd rounds take the 19-byte schedule, even rounds the 16-byte one, 150 of each.
        const uint32_t length = round % 2 ? rc4Wep128KeyLength : rc4PacketKeyLength;
        const auto key = bytes(length);
        arcfour_ctx reference;
        arcfour_set_key(&reference, key.size(), key.data());
        // RC4 XORs its keystream into the data, so encrypting zeros leaves the bare keystream.
        std::array<uint8_t, 64> expected{};
        arcfour_crypt(&reference, expected.size(), expected.data(), expected.data());

        RC4_CTX ctx;
        if (length == rc4PacketKeyLength)
            rc4KeySetup16(ctx, std::span<const uint8_t, 16>{key.data(), 16});
        else
            rc4KeySetup19(ctx, std::span<const uint8_t, 19>{key.data(), 19});
        for (uint32_t k = 0; k < expected.size(); k += 4) {
            // Little-endian: the first keystream byte is the lowest, so 01 02 03 04 becomes
            // 0x04030201. The cast on the top byte keeps a value of 0x80 or more from being
            // shifted into the sign bit of an int.
            const uint32_t word = expected[k] | expected[k + 1] << 8 | expected[k + 2] << 16 |
                                  static_cast<uint32_t>(expected[k + 3]) << 24;
            ASSERT_EQ(rc4Keystream32(ctx), word) << "round " << round << " word " << k / 4;
        }
    }
}

// Feeds data to an update routine in random pieces.
template <typename Update>
void inPieces(std::mt19937& random, const std::vector<uint8_t>& data, Update update)
{
    // Each piece has at least one byte, so the loop ends, and the last piece stops exactly at the
    // end of the data. For empty data update is never called, and the digest is that of a context
    // that was only initialised. The sizes come from the caller's generator and so shift its later
    // draws.
    size_t done = 0;
    while (done < data.size()) {
        const size_t n = std::uniform_int_distribution<size_t>(1, data.size() - done)(random);
        update(data.data() + done, static_cast<uint32_t>(n));
        done += n;
    }
}

TEST_F(AgainstNettle, Digests)
{
    for (uint32_t round = 0; round < rounds; ++round) {
        // 0 to 399 bytes: from the empty message to six whole 64-byte blocks and a tail.
        const auto data = bytes(below(400));
        SCOPED_TRACE(testing::Message() << "round " << round << " length " << data.size());

        std::array<uint8_t, 16> expected16{}, got16{};
        md4_ctx n4;
        md4_init(&n4);
        md4_update(&n4, data.size(), data.data());
        md4_digest(&n4, 16, expected16.data());
        Md4Context c4;
        md4Init(c4);
        inPieces(random, data, [&](const uint8_t* p, uint32_t n) { md4Update(c4, p, n); });
        md4Final(got16, c4);
        EXPECT_EQ(got16, expected16);

        // The two 16-byte arrays are shared with MD4 above; both sides overwrite them before the
        // next comparison.
        md5_ctx n5;
        md5_init(&n5);
        md5_update(&n5, data.size(), data.data());
        md5_digest(&n5, 16, expected16.data());
        Md5Context c5;
        md5Init(c5);
        inPieces(random, data, [&](const uint8_t* p, uint32_t n) { md5Update(c5, p, n); });
        md5Final(got16, c5);
        EXPECT_EQ(got16, expected16);

        std::array<uint8_t, 20> expected20{}, got20{};
        sha1_ctx n1;
        sha1_init(&n1);
        sha1_update(&n1, data.size(), data.data());
        sha1_digest(&n1, 20, expected20.data());
        Sha1Context c1;
        sha1Init(&c1);
        // A failed ASSERT returns from the lambda only, so inPieces carries on with the next
        // piece; the failure is still recorded against the test.
        inPieces(random, data, [&](const uint8_t* p, uint32_t n) { ASSERT_EQ(sha1Update(&c1, p, n), Sha1Success); });
        ASSERT_EQ(sha1Final(&c1, got20), Sha1Success);
        EXPECT_EQ(got20, expected20);
    }
}

TEST_F(AgainstNettle, Hmacs)
{
    for (uint32_t round = 0; round < rounds; ++round) {
        // 0 to 149 bytes, on both sides of the 64-byte block: shorter keys are padded with zeros,
        // longer ones are hashed first.
        const auto key = bytes(below(150));
        const auto text = bytes(below(300));
        SCOPED_TRACE(testing::Message() << "round " << round << " key " << key.size() << " text " << text.size());

        std::array<uint8_t, 16> expected16{}, got16{};
        hmac_md5_ctx m;
        hmac_md5_set_key(&m, key.size(), key.data());
        hmac_md5_update(&m, text.size(), text.data());
        hmac_md5_digest(&m, 16, expected16.data());
        hmacMd5(text.data(), static_cast<uint32_t>(text.size()), key.data(), static_cast<uint32_t>(key.size()), got16);
        EXPECT_EQ(got16, expected16);

        std::array<uint8_t, 20> expected20{}, got20{};
        hmac_sha1_ctx s;
        hmac_sha1_set_key(&s, key.size(), key.data());
        hmac_sha1_update(&s, text.size(), text.data());
        hmac_sha1_digest(&s, 20, expected20.data());
        hmacSha1(text.data(), static_cast<uint32_t>(text.size()), key.data(), static_cast<uint32_t>(key.size()), got20);
        EXPECT_EQ(got20, expected20);
    }
}

TEST_F(AgainstNettle, Des)
{
    for (uint32_t round = 0; round < rounds; ++round) {
        auto key = bytes(8);
        const auto clear = bytes(8);
        des_ctx reference;
        // This also skips the 7-byte half of the round.
        if (!des_set_key(&reference, key.data()))
            continue;  // one of the weak keys, which Nettle refuses
        std::array<uint8_t, 8> expected{};
        des_encrypt(&reference, 8, expected.data(), clear.data());

        DesKeySchedule schedule;
        desSetKey(std::span<const uint8_t, 8>{key.data(), 8}, schedule);
        std::array<uint8_t, 8> block{};
        // desEncryptBlock works in place, so it gets a copy and clear remains for the second half.
        std::memcpy(block.data(), clear.data(), 8);
        desEncryptBlock(block, schedule);
        EXPECT_EQ(block, expected) << "round " << round;

        // The 7-byte form is the 8-byte one over the spread key: parity bits do
        // not take part in DES.
        const auto shortKey = bytes(7);
        uint8_t spread[8];
        // The seven bytes form one 56-bit number, first byte on top. Each step cuts seven bits
        // from the top down, with shifts 49, 42 and so on to 0, and moves them above the parity
        // bit. A key starting FF 00 gives 0x7F << 1 = 0xFE, then 0x40 << 1 = 0x80, because the
        // last bit of FF leads the second group.
        uint64_t bits = 0;
        for (const uint8_t b : shortKey)
            bits = bits << 8 | b;
        for (int k = 0; k < 8; ++k)
            spread[k] = static_cast<uint8_t>(((bits >> (49 - 7 * k)) & 0x7F) << 1);
        des_fix_parity(8, spread, spread);
        // The spread key can be weak too, so the reference may refuse it as it may the first key.
        if (!des_set_key(&reference, spread))
            continue;
        des_encrypt(&reference, 8, expected.data(), clear.data());
        desEncrypt7(std::span<const uint8_t, 7>{shortKey.data(), 7}, std::span<const uint8_t, 8>{clear.data(), 8},
                    block);
        EXPECT_EQ(block, expected) << "round " << round;
    }
}

TEST_F(AgainstNettle, Blowfish)
{
    // One context serves all the keys, so blowfishInit has to rebuild it completely; anything left
    // from the previous key would show as a mismatch.
    auto ctx = std::make_unique<BLOWFISH_CTX>();
    for (uint32_t round = 0; round < rounds / 3; ++round) {
        // The + 1 makes the maximum length reachable, because below excludes its argument.
        const auto key = bytes(BLOWFISH_MIN_KEY_SIZE + below(BLOWFISH_MAX_KEY_SIZE - BLOWFISH_MIN_KEY_SIZE + 1));
        const auto clear = bytes(8);
        blowfish_ctx reference;
        if (!blowfish_set_key(&reference, key.size(), key.data()))
            continue;  // weak key
        std::array<uint8_t, 8> expected{};
        blowfish_encrypt(&reference, 8, expected.data(), clear.data());

        blowfishInit(*ctx, key.data(), static_cast<uint32_t>(key.size()));
        // Blowfish treats the block as two big-endian words: 01 02 03 04 becomes 0x01020304.
        // blowfishEncrypt replaces both halves in place.
        uint32_t left = static_cast<uint32_t>(clear[0] << 24 | clear[1] << 16 | clear[2] << 8 | clear[3]);
        uint32_t right = static_cast<uint32_t>(clear[4] << 24 | clear[5] << 16 | clear[6] << 8 | clear[7]);
        blowfishEncrypt(*ctx, left, right);
        const uint32_t expectedLeft =
            static_cast<uint32_t>(expected[0] << 24 | expected[1] << 16 | expected[2] << 8 | expected[3]);
        const uint32_t expectedRight =
            static_cast<uint32_t>(expected[4] << 24 | expected[5] << 16 | expected[6] << 8 | expected[7]);
        EXPECT_EQ(left, expectedLeft) << "round " << round;
        EXPECT_EQ(right, expectedRight) << "round " << round;
    }
}

TEST_F(AgainstNettle, Aes)
{
    for (uint32_t round = 0; round < rounds; ++round) {
        // Cycles through 128, 192 and 256 bits, 100 rounds each.
        const uint32_t bits = 128 + 64 * (round % 3);
        const auto key = bytes(bits / 8);
        const auto clear = bytes(16);
        // back is Nettle's decryption of clear itself, not of the ciphertext. Decryption is thus
        // checked on its own, and matching errors in both directions cannot cancel out as they
        // could in a round trip.
        std::array<uint8_t, 16> expected{}, back{};
        // Nettle has a separate context type for each key size; default is the 256-bit case.
        switch (bits) {
        case 128: {
            aes128_ctx e, d;
            aes128_set_encrypt_key(&e, key.data());
            aes128_encrypt(&e, 16, expected.data(), clear.data());
            aes128_set_decrypt_key(&d, key.data());
            aes128_decrypt(&d, 16, back.data(), clear.data());
            break;
        }
        case 192: {
            aes192_ctx e, d;
            aes192_set_encrypt_key(&e, key.data());
            aes192_encrypt(&e, 16, expected.data(), clear.data());
            aes192_set_decrypt_key(&d, key.data());
            aes192_decrypt(&d, 16, back.data(), clear.data());
            break;
        }
        default: {
            aes256_ctx e, d;
            aes256_set_encrypt_key(&e, key.data());
            aes256_encrypt(&e, 16, expected.data(), clear.data());
            aes256_set_decrypt_key(&d, key.data());
            aes256_decrypt(&d, 16, back.data(), clear.data());
            break;
        }
        }
        // Sized for the longest key and used for both directions.
        uint32_t schedule[aesMaxScheduleWords];
        std::array<uint8_t, 16> out{};
        // The return value is kept, since both block routines need it with the schedule.
        const uint32_t r = aesKeyExpand(schedule, key.data(), bits);
        aesEncryptBlock(schedule, r, AesConstBlock{clear.data(), 16}, out);
        EXPECT_EQ(out, expected) << "round " << round;
        // Overwrites the encryption schedule, so it has to come after aesEncryptBlock.
        aesKeyExpandDecrypt(schedule, key.data(), bits);
        aesDecryptBlock(schedule, r, AesConstBlock{clear.data(), 16}, out);
        EXPECT_EQ(out, back) << "round " << round;
    }
}

} // namespace
} // namespace zel
