/*
 * Checks MD4, MD5, SHA-1 and the two HMACs against published answers. The vector tables hold
 * messages as text or hex and the expected digests as lowercase hex; the tests turn the inputs
 * into bytes, run the routine and compare toHex of its output with the table. Two more tests cover
 * what vectors cannot show: what a context holds once its digest is taken, and which result codes
 * SHA-1 gives after misuse. Contexts are local to a test, so no test depends on another having
 * run.
 */
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "security/crypto/hmac.h"
#include "security/crypto/md4.h"
#include "security/crypto/md5.h"
#include "security/crypto/sha1.h"
#include "tests/security/hex.h"

namespace zel {
namespace {

using test::bytesOf;
using test::hex;
using test::toHex;

// The test suites of RFC 1320 and RFC 1321 hash the same seven messages.
struct MdVector {
    std::string_view message;
    std::string_view md4;
    std::string_view md5;
};

// The lengths matter as much as the text. With 62 bytes, a 64-byte block has no room left for the
// 0x80 byte and the 8-byte length, so the padding spills into a second block; 80 bytes fill one
// block and leave a 16-byte tail. The empty message is padding alone.
constexpr MdVector mdVectors[] = {
    {"", "31d6cfe0d16ae931b73c59d7e0c089c0", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "bde52cb31de33e46245e05fbdbd6fb24", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "a448017aaf21d8525fc10ae87aa6729d", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "d9130a8164549fe818874806e1c7014b", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "e33b4ddc9c38f2199c3e7b164fcc0536", "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Digest, Md4AndMd5MatchTheirRfcSuites)
{
    for (const auto& v : mdVectors) {
        SCOPED_TRACE(v.message);
        const auto message = bytesOf(v.message);
        std::array<uint8_t, 16> digest{};
        md4Digest(message.data(), static_cast<uint32_t>(message.size()), digest);
        EXPECT_EQ(toHex(digest.data(), digest.size()), v.md4);
        // The digest is the first argument here but the last one in md4Digest. The array still
        // holds the MD4 result, so an md5Digest that wrote nothing would fail the next comparison.
        md5Digest(digest, message.data(), static_cast<uint32_t>(message.size()));
        EXPECT_EQ(toHex(digest.data(), digest.size()), v.md5);
    }
}

TEST(Digest, Md4FinalWipesTheContextAndOneShotTakesLongMessages)
{
    Md4Context ctx;
    md4Init(ctx);
    const auto message = bytesOf("abc");
    md4Update(ctx, message.data(), 3);
    std::array<uint8_t, 16> digest{};
    md4Final(digest, ctx);
    const Md4Context zero{};
    // The comparison covers the whole context, so message bytes left in its buffer would show as
    // well as a left-over hash state.
    EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0);

    // Longer than any fixed work buffer: the one-shot form hashes it like the
    // incremental one.
    std::vector<uint8_t> longMessage(1500, 0x5C);
    // 1500 bytes are 23 whole blocks of 64 and a tail of 28.
    std::array<uint8_t, 16> oneShot{};
    md4Digest(longMessage.data(), static_cast<uint32_t>(longMessage.size()), oneShot);
    // The context was wiped by md4Final, so it needs a new md4Init before it can hash again.
    md4Init(ctx);
    // 700 bytes are 10 blocks and 60 bytes over, so the second update starts with a partly filled
    // block and has to complete it with 4 bytes before it can go on in whole blocks.
    md4Update(ctx, longMessage.data(), 700);
    md4Update(ctx, longMessage.data() + 700, 800);
    md4Final(digest, ctx);
    EXPECT_EQ(oneShot, digest);
}

// FIPS 180 and RFC 3174: each message given as a part and a repeat count.
struct ShaVector {
    std::string_view part;
    uint32_t repeat;
    std::string_view digest;
};

// The 56-byte message is the shortest length whose padding needs a second block. The last vector
// is 10 times 64 bytes, which ends exactly on a block boundary, so its padding fills a block of
// its own.
constexpr ShaVector shaVectors[] = {
    {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"0123456701234567012345670123456701234567012345670123456701234567", 10,
     "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
};

TEST(Digest, Sha1MatchesFips180)
{
    for (const auto& v : shaVectors) {
        SCOPED_TRACE(v.part);
        const auto part = bytesOf(v.part);
        Sha1Context ctx;
        ASSERT_EQ(sha1Init(&ctx), Sha1Success);
        // The repeats go in as separate updates: the third vector makes a million calls of one
        // byte each, and the block buffer has to fill up across them.
        for (uint32_t k = 0; k < v.repeat; ++k)
            ASSERT_EQ(sha1Update(&ctx, part.data(), static_cast<uint32_t>(part.size())), Sha1Success);
        std::array<uint8_t, 20> digest{};
        ASSERT_EQ(sha1Final(&ctx, digest), Sha1Success);
        EXPECT_EQ(toHex(digest.data(), digest.size()), v.digest);
    }
}

TEST(Digest, Sha1ReportsMisuseWithItsResultCodes)
{
    const auto abc = bytesOf("abc");
    std::array<uint8_t, 20> digest{}, again{};
    EXPECT_EQ(sha1Init(nullptr), Sha1Null);
    EXPECT_EQ(sha1Update(nullptr, abc.data(), 3), Sha1Null);

    Sha1Context ctx;
    sha1Init(&ctx);
    EXPECT_EQ(sha1Update(&ctx, nullptr, 3), Sha1Null);
    // This update and the sha1Final after it must work, which shows that the refused null input
    // left the context usable.
    sha1Update(&ctx, abc.data(), 3);
    ASSERT_EQ(sha1Final(&ctx, digest), Sha1Success);
    // Taking the digest again copies it out again.
    ASSERT_EQ(sha1Final(&ctx, again), Sha1Success);
    EXPECT_EQ(digest, again);
    // Input after the digest corrupts the context for good.
    EXPECT_EQ(sha1Update(&ctx, abc.data(), 3), Sha1StateError);
    // The state error sticks: both calls keep returning it until sha1Init starts the context
    // afresh, as the next case does.
    EXPECT_EQ(sha1Final(&ctx, again), Sha1StateError);
    EXPECT_EQ(sha1Update(&ctx, abc.data(), 3), Sha1StateError);

    // Past 2^64 bits the message is too long.
    sha1Init(&ctx);
    // The two words form the bit count 0xFFFFFFFFFFFFFFF8, which is 2^64 - 8. One more byte brings
    // it to 2^64, which 64 bits cannot hold, so the first of the three bytes already overflows.
    // The expected code is the one a null pointer gets, and sha1Final repeats it.
    ctx.lengthLow = 0xFFFFFFF8;
    ctx.lengthHigh = 0xFFFFFFFF;
    EXPECT_EQ(sha1Update(&ctx, abc.data(), 3), Sha1Null);
    EXPECT_EQ(sha1Final(&ctx, digest), Sha1Null);
}

// RFC 2202: the same cases for both MACs, with keys of the digest's length where
// the RFC uses them.
struct HmacVector {
    std::string keyMd5;
    std::string keySha1;
    std::string data;  // hex
    // Both digests are compared as text with toHex output, so they must be lowercase and without
    // spaces.
    std::string md5;
    std::string sha1;
};

// These are hex digits, not letters: 160 of them make 80 bytes of 0xAA, more than the 64-byte
// block of both hashes.
const std::string aa80(160, 'a');
// Fifty bytes of 0xDD, written as 100 hex digits.
const std::string dd50 = [] {
    std::string s;
    for (int k = 0; k < 50; ++k)
        s += "dd";
    return s;
}();
const std::string cd50 = [] {
    std::string s;
    for (int k = 0; k < 50; ++k)
        s += "cd";
    return s;
}();

// Lets readable text stand in a table whose fields are hex: "Jefe" becomes "4a656665", which hex
// turns back into the same four bytes.
std::string hexOf(std::string_view text)
{
    return toHex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(Digest, HmacMatchesRfc2202)
{
    const std::string key25 = "0102030405060708090a0b0c0d0e0f10111213141516171819";
    const HmacVector vectors[] = {
        {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", hexOf("Hi There"),
         "9294727a3638bb1c13f48ef8158bfc9d", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {hexOf("Jefe"), hexOf("Jefe"), hexOf("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738",
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", dd50,
         "56be34521d144c88dbb8c733f0e8b3f6", "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {key25, key25, cd50, "697eaf0aca3a3aea3a75164746ffaa79", "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {"0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c", "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c", hexOf("Test With Truncation"),
         "56461ef2342edc00f9bab995690efd4c", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        // Keys longer than a block are hashed first.
        {aa80, aa80, hexOf("Test Using Larger Than Block-Size Key - Hash Key First"),
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd", "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {aa80, aa80, hexOf("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "6f630fad67cda0ee1fb1f562db3aa53e", "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const auto& v : vectors) {
        // No two rows share an MD5 result, so it identifies the failing case.
        SCOPED_TRACE(v.md5);
        const auto data = hex(v.data);
        const auto keyMd5 = hex(v.keyMd5);
        const auto keySha1 = hex(v.keySha1);
        std::array<uint8_t, 16> md5{};
        std::array<uint8_t, 20> sha1{};
        // Both MACs take the data before the key. The two pairs have the same types, so swapping
        // them would compile and only show as a wrong MAC.
        hmacMd5(data.data(), static_cast<uint32_t>(data.size()), keyMd5.data(), static_cast<uint32_t>(keyMd5.size()),
                md5);
        hmacSha1(data.data(), static_cast<uint32_t>(data.size()), keySha1.data(),
                 static_cast<uint32_t>(keySha1.size()), sha1);
        EXPECT_EQ(toHex(md5.data(), md5.size()), v.md5);
        EXPECT_EQ(toHex(sha1.data(), sha1.size()), v.sha1);
    }
}

} // namespace
} // namespace zel
