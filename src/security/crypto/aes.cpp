#include "security/crypto/aes.h"

#include <bit>

#include "security/crypto/aes_tables.h"
#include "security/crypto/byte_order.h"

namespace zel {
namespace {

using crypto::aesInverseSbox;
using crypto::aesSbox;
using crypto::gfDouble;
using crypto::gfMultiply;

using WordTable = std::array<uint32_t, 256>;

constexpr uint32_t word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return static_cast<uint32_t>(b0) << 24 | static_cast<uint32_t>(b1) << 16 | static_cast<uint32_t>(b2) << 8 | b3;
}

// Round tables: SubBytes and one column of MixColumns in one look-up; table n is
// table 0 rotated right by 8n bits.
constexpr WordTable makeEncryptTable(int n)
{
    WordTable t{};
    for (uint32_t x = 0; x < 256; ++x) {
        const uint8_t s = aesSbox[x];
        t[x] = std::rotr(word(gfDouble(s), s, s, static_cast<uint8_t>(gfDouble(s) ^ s)), 8 * n);
    }
    return t;
}

constexpr WordTable makeDecryptTable(int n)
{
    WordTable t{};
    for (uint32_t x = 0; x < 256; ++x) {
        const uint8_t s = aesInverseSbox[x];
        t[x] = std::rotr(word(gfMultiply(s, 0x0E), gfMultiply(s, 0x09), gfMultiply(s, 0x0D), gfMultiply(s, 0x0B)),
                         8 * n);
    }
    return t;
}

// The last round has no MixColumns: the substituted byte in every position.
constexpr WordTable makeLastRoundTable(const crypto::ByteTable& box)
{
    WordTable t{};
    for (uint32_t x = 0; x < 256; ++x)
        t[x] = word(box[x], box[x], box[x], box[x]);
    return t;
}

constexpr WordTable te0 = makeEncryptTable(0), te1 = makeEncryptTable(1), te2 = makeEncryptTable(2),
                    te3 = makeEncryptTable(3), te4 = makeLastRoundTable(aesSbox);
constexpr WordTable td0 = makeDecryptTable(0), td1 = makeDecryptTable(1), td2 = makeDecryptTable(2),
                    td3 = makeDecryptTable(3), td4 = makeLastRoundTable(aesInverseSbox);

static_assert(te0[0] == 0xC66363A5 && td0[0] == 0x51F4A750);

constexpr uint32_t roundConstant[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                        0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000};

constexpr uint32_t byte0 = 0xFF000000, byte1 = 0x00FF0000, byte2 = 0x0000FF00, byte3 = 0x000000FF;

inline uint32_t b0(uint32_t w) { return w >> 24; }
inline uint32_t b1(uint32_t w) { return (w >> 16) & 0xFF; }
inline uint32_t b2(uint32_t w) { return (w >> 8) & 0xFF; }
inline uint32_t b3(uint32_t w) { return w & 0xFF; }

uint32_t subWord(uint32_t w)
{
    return (te4[b0(w)] & byte0) ^ (te4[b1(w)] & byte1) ^ (te4[b2(w)] & byte2) ^ (te4[b3(w)] & byte3);
}

uint32_t roundsFor(uint32_t keyBits)
{
    switch (keyBits) {
    case 128: return 10;
    case 192: return 12;
    case 256: return 14;
    default: return 0;
    }
}

} // namespace

uint32_t aesKeyExpand(uint32_t* roundKeys, const uint8_t* key, uint32_t keyBits)
{
    const uint32_t rounds = roundsFor(keyBits);
    if (rounds == 0)
        return 0;
    const uint32_t keyWords = keyBits / 32;
    for (uint32_t i = 0; i < keyWords; ++i)
        roundKeys[i] = crypto::loadBe32(key + 4 * i);
    for (uint32_t i = keyWords; i < 4 * (rounds + 1); ++i) {
        uint32_t temp = roundKeys[i - 1];
        if (i % keyWords == 0)
            temp = subWord(std::rotl(temp, 8)) ^ roundConstant[i / keyWords - 1];
        else if (keyWords > 6 && i % keyWords == 4)
            temp = subWord(temp);
        roundKeys[i] = roundKeys[i - keyWords] ^ temp;
    }
    return rounds;
}

uint32_t aesKeyExpandDecrypt(uint32_t* roundKeys, const uint8_t* key, uint32_t keyBits)
{
    const uint32_t rounds = aesKeyExpand(roundKeys, key, keyBits);
    // Round keys in reverse order...
    for (uint32_t i = 0, j = 4 * rounds; i < j; i += 4, j -= 4)
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t t = roundKeys[i + k];
            roundKeys[i + k] = roundKeys[j + k];
            roundKeys[j + k] = t;
        }
    // ...and InvMixColumns applied to all but the first and the last.
    for (uint32_t i = 4; i < 4 * rounds; ++i) {
        const uint32_t w = roundKeys[i];
        roundKeys[i] = td0[b3(te4[b0(w)])] ^ td1[b3(te4[b1(w)])] ^ td2[b3(te4[b2(w)])] ^ td3[b3(te4[b3(w)])];
    }
    return rounds;
}

void aesEncryptBlock(const uint32_t* rk, uint32_t rounds, AesConstBlock in, AesBlock out)
{
    uint32_t s0 = crypto::loadBe32(&in[0]) ^ rk[0];
    uint32_t s1 = crypto::loadBe32(&in[4]) ^ rk[1];
    uint32_t s2 = crypto::loadBe32(&in[8]) ^ rk[2];
    uint32_t s3 = crypto::loadBe32(&in[12]) ^ rk[3];
    for (uint32_t r = 1; r < rounds; ++r) {
        rk += 4;
        const uint32_t t0 = te0[b0(s0)] ^ te1[b1(s1)] ^ te2[b2(s2)] ^ te3[b3(s3)] ^ rk[0];
        const uint32_t t1 = te0[b0(s1)] ^ te1[b1(s2)] ^ te2[b2(s3)] ^ te3[b3(s0)] ^ rk[1];
        const uint32_t t2 = te0[b0(s2)] ^ te1[b1(s3)] ^ te2[b2(s0)] ^ te3[b3(s1)] ^ rk[2];
        const uint32_t t3 = te0[b0(s3)] ^ te1[b1(s0)] ^ te2[b2(s1)] ^ te3[b3(s2)] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t key) {
        return (te4[b0(a)] & byte0) ^ (te4[b1(b)] & byte1) ^ (te4[b2(c)] & byte2) ^ (te4[b3(d)] & byte3) ^ key;
    };
    crypto::storeBe32(&out[0], last(s0, s1, s2, s3, rk[0]));
    crypto::storeBe32(&out[4], last(s1, s2, s3, s0, rk[1]));
    crypto::storeBe32(&out[8], last(s2, s3, s0, s1, rk[2]));
    crypto::storeBe32(&out[12], last(s3, s0, s1, s2, rk[3]));
}

void aesDecryptBlock(const uint32_t* rk, uint32_t rounds, AesConstBlock in, AesBlock out)
{
    uint32_t s0 = crypto::loadBe32(&in[0]) ^ rk[0];
    uint32_t s1 = crypto::loadBe32(&in[4]) ^ rk[1];
    uint32_t s2 = crypto::loadBe32(&in[8]) ^ rk[2];
    uint32_t s3 = crypto::loadBe32(&in[12]) ^ rk[3];
    for (uint32_t r = 1; r < rounds; ++r) {
        rk += 4;
        const uint32_t t0 = td0[b0(s0)] ^ td1[b1(s3)] ^ td2[b2(s2)] ^ td3[b3(s1)] ^ rk[0];
        const uint32_t t1 = td0[b0(s1)] ^ td1[b1(s0)] ^ td2[b2(s3)] ^ td3[b3(s2)] ^ rk[1];
        const uint32_t t2 = td0[b0(s2)] ^ td1[b1(s1)] ^ td2[b2(s0)] ^ td3[b3(s3)] ^ rk[2];
        const uint32_t t3 = td0[b0(s3)] ^ td1[b1(s2)] ^ td2[b2(s1)] ^ td3[b3(s0)] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t key) {
        return (td4[b0(a)] & byte0) ^ (td4[b1(b)] & byte1) ^ (td4[b2(c)] & byte2) ^ (td4[b3(d)] & byte3) ^ key;
    };
    crypto::storeBe32(&out[0], last(s0, s3, s2, s1, rk[0]));
    crypto::storeBe32(&out[4], last(s1, s0, s3, s2, rk[1]));
    crypto::storeBe32(&out[8], last(s2, s1, s0, s3, rk[2]));
    crypto::storeBe32(&out[12], last(s3, s2, s1, s0, rk[3]));
}

void xorBlock16(AesBlock destination, AesConstBlock source)
{
    for (uint32_t k = 0; k < aesBlockLength; k += 4)
        crypto::storeLe32(&destination[k], crypto::loadLe32(&destination[k]) ^ crypto::loadLe32(&source[k]));
}

void xorBlock16To(AesBlock destination, AesConstBlock a, AesConstBlock b)
{
    for (uint32_t k = 0; k < aesBlockLength; k += 4)
        crypto::storeLe32(&destination[k], crypto::loadLe32(&a[k]) ^ crypto::loadLe32(&b[k]));
}

} // namespace zel
