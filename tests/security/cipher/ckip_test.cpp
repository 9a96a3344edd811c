// CKIP and CMIC against a reference written from the algorithm: the per-frame key
// through an S-box computed from GF(2^8), RC4 and AES from Nettle, and MMH summed
// in 128-bit arithmetic and reduced modulo 2^32 + 15.

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <nettle/aes.h>
#include <nettle/arcfour.h>

#include "security/cipher/ckip.h"
#include "security/crypto/crc32.h"
#include "tests/security/cipher/memory_double.h"

namespace zel {
namespace {

using Bytes = std::vector<uint8_t>;

// Multiplies in GF(2^8) by shift and add: a is doubled each round and added, by XOR, where b has a
// bit set.
uint8_t gfMul(uint8_t a, uint8_t b)
{
    uint8_t p = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & 1)
            p ^= a;
        // The top bit must be read before the shift, since the cast drops it. 0x1B is the low byte
        // of the AES polynomial: 0x80 times 2 overflows and becomes 0x1B.
        const bool carry = a & 0x80;
        a = static_cast<uint8_t>(a << 1);
        if (carry)
            a ^= 0x1B;
        b >>= 1;
    }
    return p;
}

// The AES S-box from its definition: the inverse in GF(2^8), then the affine map.
uint8_t aesS(uint8_t x)
{
    // Zero has no inverse; the loop is skipped for it and inv stays 0, which gives S(0) = 0x63.
    uint8_t inv = 0;
    for (int c = 1; c < 256 && x; ++c)
        if (gfMul(x, static_cast<uint8_t>(c)) == 1)
            inv = static_cast<uint8_t>(c);
    uint8_t s = 0x63;
    for (int i = 0; i < 8; ++i) {
        // Each output bit is the XOR of five bits of the inverse. For x = 1 the inverse is 1,
        // which sets bits 0 to 4: 0x63 ^ 0x1F = 0x7C.
        const int bit = ((inv >> i) ^ (inv >> ((i + 4) % 8)) ^ (inv >> ((i + 5) % 8)) ^ (inv >> ((i + 6) % 8)) ^
                         (inv >> ((i + 7) % 8))) & 1;
        s ^= static_cast<uint8_t>(bit << i);
    }
    return s;
}

// Independent model of the cipher. The constructor fills the table that S() reads, and S() drives
// the per-frame key; the MMH key and MIC functions are static and need no table.
struct Reference {
    std::array<uint16_t, 256> t{};
    Reference()
    {
        for (int x = 0; x < 256; ++x) {
            const uint8_t s = aesS(static_cast<uint8_t>(x));
            // Twice the S-box value in the high byte, three times in the low one: for x = 0, S is
            // 0x63 and the entry 0xC6A5.
            t[x] = static_cast<uint16_t>(gfMul(s, 2) << 8 | gfMul(s, 3));
        }
    }
    // One table serves both halves: the entry for the high byte is swapped before the XOR. S(0) =
    // 0xA5C6 ^ 0xC6A5 = 0x6363.
    uint16_t S(uint16_t x) const
    {
        const uint16_t h = t[x >> 8];
        return static_cast<uint16_t>((h << 8 | h >> 8) ^ t[x & 0xFF]);
    }

    // Mixes key, direction bits and IV into a 16-byte RC4 key in two passes over eight 16-bit
    // words. The key words are little-endian, whereas the first two IV bytes are joined with the
    // high byte first.
    Bytes perFrameKey(const uint8_t* key16, uint8_t ds, const uint8_t* iv) const
    {
        uint16_t k[8], r[8];
        for (int i = 0; i < 8; ++i)
            k[i] = static_cast<uint16_t>(key16[2 * i] | key16[2 * i + 1] << 8);
        uint16_t g = static_cast<uint16_t>(ds << 8 | iv[2]);
        uint16_t x = static_cast<uint16_t>(iv[0] << 8 | iv[1]);
        // Forward pass: each word depends on the one before it through x, and g carries the
        // previous S-box output into the next XOR. The IV and direction thus reach every word.
        for (int i = 0; i < 8; ++i) {
            const uint16_t s = S(static_cast<uint16_t>(x ^ k[i]));
            r[i] = static_cast<uint16_t>(s ^ g);
            g = s;
            x = r[i];
        }
        auto rot = [](uint16_t v) { return static_cast<uint16_t>(v << 1 | v >> 15); };
        r[7] = static_cast<uint16_t>(rot(k[0]) + r[7]);
        // Backward pass, which has to run downwards because each word adds the already updated one
        // above it. r[0] is left alone, as the output does not use it.
        for (int i = 6; i >= 1; --i)
            r[i] = static_cast<uint16_t>(rot(r[i + 1]) + r[i]);
        // The key starts with the IV itself. Byte 3 is the high byte of r[1], byte 4 the low byte
        // of r[2], and so on up to the high byte of r[7].
        Bytes out{iv[0], iv[1], iv[2]};
        for (int b = 3; b < 16; ++b)
            out.push_back(static_cast<uint8_t>(r[b / 2] >> (8 * (b % 2))));
        return out;
    }

    // Encrypts the block numbers 0 to 99, each in the last byte of a zero block, into 100 x 16 =
    // 1,600 bytes, or 400 key words.
    static Bytes mmhKey(const uint8_t* key16)
    {
        aes128_ctx aes;
        aes128_set_encrypt_key(&aes, key16);
        Bytes out(1600);
        for (int i = 0; i < 100; ++i) {
            uint8_t block[16] = {};
            block[15] = static_cast<uint8_t>(i);
            aes128_encrypt(&aes, 16, &out[16 * i], block);
        }
        return out;
    }

    // The MIC over a message of whole bytes under a key of 32-bit big-endian words.
    static uint32_t mmh(const Bytes& message, const uint8_t* key)
    {
        // Up to 400 products of 64 bits each can exceed 64 bits in sum, so the wide type keeps the
        // carries until they are dropped explicitly below.
        unsigned __int128 sum = 0;
        for (size_t k = 0; 4 * k < message.size(); ++k) {
            uint32_t m = 0, w = 0;
            for (int b = 0; b < 4; ++b) {
                // A partial last word is filled with zeros on the right: a single byte 0xAB counts
                // as 0xAB000000. The key is read in whole words, so it must cover the message
                // length rounded up to four.
                m = m << 8 | (4 * k + b < message.size() ? message[4 * k + b] : 0);
                w = w << 8 | key[4 * k + b];
            }
            sum += static_cast<unsigned __int128>(m) * w;
        }
        const uint64_t s = static_cast<uint64_t>(sum);  // modulo 2^64
        const uint64_t p = (uint64_t{1} << 32) + 15;
        // The remainder can be as large as 2^32 + 14; the cast then keeps only its low 32 bits.
        return static_cast<uint32_t>(s % p);
    }

    // Builds the message as destination, source, big-endian length, then the MSDU without bytes 8
    // to 11, where the MIC itself goes. The sequence number from byte 12 on is covered. The
    // message is 10 bytes longer than the MSDU, which must have at least 12 bytes.
    static uint32_t cmic(const uint8_t* da, const uint8_t* sa, const Bytes& msdu, const uint8_t* key)
    {
        Bytes m(da, da + 6);
        m.insert(m.end(), sa, sa + 6);
        m.push_back(static_cast<uint8_t>(msdu.size() >> 8));
        m.push_back(static_cast<uint8_t>(msdu.size()));
        m.insert(m.end(), msdu.begin(), msdu.begin() + 8);
        m.insert(m.end(), msdu.begin() + 12, msdu.end());
        return mmh(m, key);
    }
};

const Reference& reference()
{
    // Built on first use and then shared, since each S-box entry takes a search over all 255
    // candidates.
    static const Reference r;
    return r;
}

uint32_t referenceCrc(const Bytes& bytes)
{
    uint32_t c = 0xFFFFFFFF;
    for (const uint8_t b : bytes) {
        c ^= b;
        // Bitwise CRC-32, lowest bit first; 0u - (c & 1) is all ones when the low bit is set and
        // zero otherwise, which selects the polynomial without a branch.
        for (int bit = 0; bit < 8; ++bit)
            c = (c >> 1) ^ (0xEDB88320 & (0u - (c & 1)));
    }
    return ~c;
}

// The first byte is widened to unsigned before the shift by 24, which could otherwise run into the
// sign bit of an int.
uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// First eight bytes of each test MSDU. The MIC follows at offset 8 and the sequence number at 12,
// both big-endian.
constexpr uint8_t snap[8] = {0xAA, 0xAA, 0x03, 0x00, 0x40, 0x96, 0x00, 0x02};

class Ckip : public ::testing::Test {
protected:
    void SetUp() override { cryptoTablesInit(); }
    void TearDown() override
    {
        ckipCtxFree(key);
        EXPECT_EQ(test::liveAllocations(), 0u);
        EXPECT_EQ(test::badFrees(), 0u);
    }

    // The key length is stored in bits, so 5 bytes become 40. A further call re-keys the entry and
    // keeps the key before it as the previous one.
    void install(const Bytes& bytes)
    {
        std::memcpy(key.key, bytes.data(), bytes.size());
        key.keyLength = static_cast<uint16_t>(bytes.size() * 8);
        key.cipher = CipherId::Ckip;
        ASSERT_EQ(ckipSetKey(key), 0);
    }
    // Valid only once install() has succeeded; before that there is no context to refer to.
    CKIP_CTX& ctx() { return *static_cast<CKIP_CTX*>(key.cipherContext); }

    // A To-DS data frame: header, IV, then an MSDU with the CMIC header of
    // `payload` bytes behind it, and room for the ICV.
    Bytes dataFrame(size_t payload, uint8_t seed = 1)
    {
        // 24 header, 4 IV, 16 CMIC header, payload, 4 ICV. The MSDU therefore starts at 28, its
        // MIC at 36, its sequence number at 40 and the payload at 44.
        Bytes f(24 + 4 + 16 + payload + 4);
        f[0] = 0x08;
        f[1] = 0x41;  // to DS, protected
        // Consecutive values make the three addresses differ, so a swapped source and destination
        // changes the MIC.
        for (int i = 0; i < 18; ++i)
            f[4 + i] = static_cast<uint8_t>(0x10 + i);
        f[24] = 0x12, f[25] = 0x34, f[26] = 0x56, f[27] = 0x00;
        std::memcpy(&f[28], snap, sizeof snap);
        for (size_t i = 0; i < payload; ++i)
            f[44 + i] = static_cast<uint8_t>(seed * 31 + i);
        return f;
    }

    KEY_ENTRY key{};
};

TEST_F(Ckip, ShortKeyIsRepeatedAndExpandedToTheMmhKey)
{
    install({1, 2, 3, 4, 5});
    // The five bytes repeat until 16 are filled, so the last one is the first key byte again. The
    // MMH key is derived from this repeated form.
    const uint8_t want[16] = {1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1};
    EXPECT_EQ(0, std::memcmp(ctx().key, want, 16));
    EXPECT_EQ(Bytes(ctx().mmhKey, ctx().mmhKey + 1600), Reference::mmhKey(want));
    EXPECT_EQ(ctx().keySet, 1);
    EXPECT_EQ(ctx().previousValid, 0);
    EXPECT_EQ(ctx().txSequence, 0u);
    EXPECT_EQ(ctx().rxSequence, 1u);
}

TEST_F(Ckip, EncryptsUnderThePermutedKeyAndDecryptsBack)
{
    const Bytes k{0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78, 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0};
    install(k);
    // To DS and from DS: the two bits go into the per-frame key, so the same IV gives a different
    // RC4 key for each direction.
    for (uint8_t ds : {uint8_t{0x41}, uint8_t{0x42}}) {
        Bytes f = dataFrame(40);
        f[1] = ds;
        const Bytes clear = f;
        // The length passed leaves out the four ICV bytes that encryption appends; decryption
        // below gets the full size.
        ASSERT_EQ(ckipEncrypt(key, f.data(), static_cast<uint32_t>(f.size() - 4)), 0);

        // RC4 of body and CRC under the reference per-frame key.
        const Bytes rc4Key = reference().perFrameKey(k.data(), ds & 3, &clear[24]);
        // The CRC is taken over the clear MSDU, added lowest byte first and encrypted along with
        // it.
        Bytes body(clear.begin() + 28, clear.end() - 4);
        const uint32_t crc = referenceCrc(body);
        for (int b = 0; b < 4; ++b)
            body.push_back(static_cast<uint8_t>(crc >> (8 * b)));
        arcfour_ctx rc4;
        arcfour_set_key(&rc4, rc4Key.size(), rc4Key.data());
        arcfour_crypt(&rc4, body.size(), body.data(), body.data());
        EXPECT_EQ(Bytes(f.begin() + 28, f.end()), body);

        ASSERT_EQ(ckipDecrypt(key, f.data(), static_cast<uint32_t>(f.size())), 0);
        EXPECT_EQ(Bytes(f.begin() + 28, f.end() - 4), Bytes(clear.begin() + 28, clear.end() - 4));
    }
}

TEST_F(Ckip, RefusesAFlippedBitAFrameTooShortAndAKeylessEntry)
{
    Bytes f = dataFrame(20);
    EXPECT_EQ(ckipEncrypt(key, f.data(), static_cast<uint32_t>(f.size() - 4)), -1);  // no key yet
    install({9, 8, 7, 6, 5});
    ASSERT_EQ(ckipEncrypt(key, f.data(), static_cast<uint32_t>(f.size() - 4)), 0);
    // RC4 is a stream cipher, so this flips the same bit of the decrypted MSDU, and the CRC no
    // longer matches.
    f[40] ^= 0x01;
    EXPECT_EQ(ckipDecrypt(key, f.data(), static_cast<uint32_t>(f.size())), -1);
    EXPECT_EQ(ckipDecrypt(key, f.data(), 30), -1);  // header and IV, no room for the ICV
    EXPECT_EQ(ckipDecrypt(key, f.data(), 10), -1);
}

TEST_F(Ckip, CmicMatchesTheReferenceAndAdvancesTheSequenceByTwo)
{
    install({0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0});
    std::mt19937 random(7);
    // These make messages of 26, 27, 29, 126 and 1,600 bytes: each possible remainder by four, and
    // one that uses the whole MMH key.
    for (const size_t payload : {size_t{0}, size_t{1}, size_t{3}, size_t{100}, size_t{1574}}) {
        Bytes f = dataFrame(payload, static_cast<uint8_t>(random()));
        const uint32_t before = ctx().txSequence;
        ASSERT_EQ(cmicAdd(key, f.data(), static_cast<uint32_t>(f.size() - 4)), 0) << payload;
        const Bytes msdu(f.begin() + 28, f.end() - 4);
        EXPECT_EQ(be32(&msdu[12]), before);
        // To DS: the destination is address 3, the source address 2.
        EXPECT_EQ(be32(&msdu[8]), Reference::cmic(&f[16], &f[10], msdu, ctx().mmhKey)) << payload;
        EXPECT_EQ(ctx().txSequence, before + 2);

        Bytes received = msdu;
        EXPECT_EQ(cmicCheck(key, received.data(), static_cast<uint32_t>(received.size()), &f[10], &f[16]), 0);
        EXPECT_EQ(ctx().rxSequence, before);
        // Without a payload the last byte belongs to the sequence number, which the MIC covers
        // too.
        received.back() ^= 0x80;
        EXPECT_EQ(cmicCheck(key, received.data(), static_cast<uint32_t>(received.size()), &f[10], &f[16]), -1);
    }
}

TEST_F(Ckip, CmicRefusesMsdusShorterThanItsHeaderOrLongerThanTheKeyCovers)
{
    install({1, 2, 3, 4, 5});
    Bytes f = dataFrame(1575);  // 1,591 bytes of MSDU: a message of 1,601
    EXPECT_EQ(cmicAdd(key, f.data(), static_cast<uint32_t>(f.size() - 4)), -1);
    // An MSDU of 15 bytes, one short of the 16-byte CMIC header.
    EXPECT_EQ(cmicAdd(key, f.data(), 24 + 4 + 15), -1);
    Bytes msdu(f.begin() + 28, f.end() - 4);
    EXPECT_EQ(cmicCheck(key, msdu.data(), static_cast<uint32_t>(msdu.size()), &f[10], &f[16]), -1);
    EXPECT_EQ(cmicCheck(key, msdu.data(), 15, &f[10], &f[16]), -1);
    EXPECT_EQ(cmicCheck(key, msdu.data(), 0, &f[10], &f[16]), -1);
    // Refused frames use up no sequence number.
    EXPECT_EQ(ctx().txSequence, 0u);
}

TEST_F(Ckip, AFrameOfThePreviousKeyStillChecksAfterARekeying)
{
    install({1, 2, 3, 4, 5});
    Bytes f = dataFrame(30);
    ASSERT_EQ(cmicAdd(key, f.data(), static_cast<uint32_t>(f.size() - 4)), 0);
    // Moves the first key into the previous slot and restarts the transmit sequence, while the
    // frame above still carries a MIC of the first key.
    install({5, 4, 3, 2, 1});
    EXPECT_EQ(ctx().previousValid, 1);
    EXPECT_EQ(ctx().txSequence, 0u);
    Bytes msdu(f.begin() + 28, f.end() - 4);
    EXPECT_EQ(cmicCheck(key, msdu.data(), static_cast<uint32_t>(msdu.size()), &f[10], &f[16]), 0);
    install({7, 7, 7, 7, 7});  // two re-keyings on, the first key is gone
    EXPECT_EQ(cmicCheck(key, msdu.data(), static_cast<uint32_t>(msdu.size()), &f[10], &f[16]), -1);
}

// Sums chosen through the MMH key: the first two key words 1, the rest 0, so the
// sum is the first two message words (from the destination and the source).
TEST_F(Ckip, MmhReducesSumsNearTheModulus)
{
    install({1, 2, 3, 4, 5});
    // Must follow install(), which fills the MMH key. Words are big-endian, so bytes 3 and 7 set
    // the first two words to 1.
    std::memset(ctx().mmhKey, 0, cmicKeyLength);
    ctx().mmhKey[3] = 1;
    ctx().mmhKey[7] = 1;
    struct Case {
        uint32_t w0, w1;
        uint32_t mic;
    } cases[] = {
        {0xFFFFFFFF, 0x00000006, 5},           // 2^32 + 5: below the modulus, no subtraction
        {0xFFFFFFFF, 0x00000001, 0},           // 2^32
        {0xFFFFFFFF, 0x00000011, 1},           // 2^32 + 16 = p + 1
        {0x12345678, 0x00000000, 0x12345678},  // below 2^32
    };
    for (const Case& c : cases) {
        // The second message word straddles both addresses: its upper half ends the destination,
        // its lower half starts the source.
        uint8_t da[6] = {uint8_t(c.w0 >> 24), uint8_t(c.w0 >> 16), uint8_t(c.w0 >> 8), uint8_t(c.w0),
                         uint8_t(c.w1 >> 24), uint8_t(c.w1 >> 16)};
        uint8_t sa[6] = {uint8_t(c.w1 >> 8), uint8_t(c.w1), 0, 0, 0, 0};
        Bytes msdu(snap, snap + 8);
        msdu.resize(16);
        // For a sum of 2^32 the expected MIC is 0, which the zeroed field already holds, so the
        // refusal can't be tested in that case.
        if (c.mic != 0) {
            ASSERT_EQ(cmicCheck(key, msdu.data(), 16, sa, da), -1);  // the MIC field is zero
        }
        for (int b = 0; b < 4; ++b)
            msdu[8 + b] = static_cast<uint8_t>(c.mic >> (24 - 8 * b));
        // cmicCheck takes the source before the destination; the reference takes them the other
        // way round.
        EXPECT_EQ(cmicCheck(key, msdu.data(), 16, sa, da), 0) << std::hex << c.mic;
        EXPECT_EQ(Reference::cmic(da, sa, msdu, ctx().mmhKey), c.mic);
    }
}

TEST_F(Ckip, FreeWipesTheContext)
{
    install({1, 2, 3, 4, 5});
    ckipCtxFree(key);
    EXPECT_EQ(key.cipherContext, nullptr);
    // Looks at the most recent free, so nothing else may be released between the call above and
    // this check.
    EXPECT_TRUE(test::lastFreeZeroed());
    ckipCtxFree(key);  // none left: nothing happens
}

TEST_F(Ckip, AllocationFailureIsReturnedToTheKeyTable)
{
    test::failNextAllocation();
    key.keyLength = 40;
    // 2 is distinct from the -1 of a refused frame, and the entry stays without a context, which
    // leaves teardown nothing to release.
    EXPECT_EQ(ckipSetKey(key), 2);
    EXPECT_EQ(key.cipherContext, nullptr);
}

} // namespace
} // namespace zel
