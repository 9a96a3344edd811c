#include "security/crypto/md5.h"

#include <bit>

#include "security/crypto/md_buffer.h"

namespace zel {
namespace {

// T[i] = floor(2^32 * |sin(i + 1)|), as tabulated by RFC 1321.
constexpr uint32_t sineTable[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr uint8_t shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

constexpr uint32_t f(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
constexpr uint32_t g(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
constexpr uint32_t h(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
constexpr uint32_t i(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Message word of step k in round r: k, 5k + 1, 3k + 5 and 7k, modulo 16.
constexpr uint32_t wordIndex(uint32_t round, uint32_t k)
{
    constexpr uint32_t factor[4] = {1, 5, 3, 7};
    constexpr uint32_t offset[4] = {0, 1, 5, 0};
    return (factor[round] * k + offset[round]) % 16;
}

// One round of sixteen steps; the roles of the four words rotate after each step.
template <typename Mix>
void round(uint32_t (&v)[4], const uint32_t (&x)[16], uint32_t r, Mix mix)
{
    for (uint32_t k = 0; k < 16; ++k) {
        uint32_t& a = v[(16 - k) % 4];
        const uint32_t b = v[(17 - k) % 4];
        const uint32_t c = v[(18 - k) % 4];
        const uint32_t d = v[(19 - k) % 4];
        a = b + std::rotl(a + mix(b, c, d) + x[wordIndex(r, k)] + sineTable[16 * r + k], shifts[r][k % 4]);
    }
}

} // namespace

void md5Transform(uint32_t (&state)[4], const uint8_t* block)
{
    uint32_t x[16];
    for (uint32_t k = 0; k < 16; ++k)
        x[k] = crypto::loadLe32(block + 4 * k);
    uint32_t v[4] = {state[0], state[1], state[2], state[3]};
    round(v, x, 0, f);
    round(v, x, 1, g);
    round(v, x, 2, h);
    round(v, x, 3, i);
    for (uint32_t k = 0; k < 4; ++k)
        state[k] += v[k];
}

void md5Init(Md5Context& ctx)
{
    crypto::mdInitState(ctx.state, ctx.count);
}

void md5Update(Md5Context& ctx, const uint8_t* data, uint32_t length)
{
    crypto::mdUpdate(ctx, data, length, md5Transform);
}

void md5Final(std::span<uint8_t, md5DigestLength> digest, Md5Context& ctx)
{
    crypto::mdFinal(digest.data(), ctx, md5Transform);
}

void md5Digest(std::span<uint8_t, md5DigestLength> digest, const uint8_t* data, uint32_t length)
{
    Md5Context ctx;
    md5Init(ctx);
    md5Update(ctx, data, length);
    md5Final(digest, ctx);
}

} // namespace zel
