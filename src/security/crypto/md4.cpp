#include "security/crypto/md4.h"

#include <bit>
#include <cstring>

#include "security/crypto/md_buffer.h"

namespace zel {
namespace {

constexpr uint32_t md4Round2Constant = 0x5A827999;
constexpr uint32_t md4Round3Constant = 0x6ED9EBA1;

constexpr uint8_t round2Order[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
constexpr uint8_t round3Order[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
constexpr uint8_t round1Shift[4] = {3, 7, 11, 19};
constexpr uint8_t round2Shift[4] = {3, 5, 9, 13};
constexpr uint8_t round3Shift[4] = {3, 9, 11, 15};

constexpr uint32_t f(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
constexpr uint32_t g(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); }
constexpr uint32_t h(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }

// Every step updates one of the four words and then the roles rotate: the word
// just written becomes the "b" of the next step.
template <typename Mix>
void steps(uint32_t (&v)[4], const uint32_t (&x)[16], const uint8_t* order, const uint8_t* shift, uint32_t add, Mix mix)
{
    for (uint32_t k = 0; k < 16; ++k) {
        uint32_t& a = v[(16 - k) % 4];
        const uint32_t b = v[(17 - k) % 4];
        const uint32_t c = v[(18 - k) % 4];
        const uint32_t d = v[(19 - k) % 4];
        a = std::rotl(a + mix(b, c, d) + x[order[k]] + add, shift[k % 4]);
    }
}

} // namespace

void md4Transform(uint32_t (&state)[4], const uint8_t* block)
{
    constexpr uint8_t inOrder[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    uint32_t x[16];
    for (uint32_t k = 0; k < 16; ++k)
        x[k] = crypto::loadLe32(block + 4 * k);
    uint32_t v[4] = {state[0], state[1], state[2], state[3]};
    steps(v, x, inOrder, round1Shift, 0, f);
    steps(v, x, round2Order, round2Shift, md4Round2Constant, g);
    steps(v, x, round3Order, round3Shift, md4Round3Constant, h);
    for (uint32_t k = 0; k < 4; ++k)
        state[k] += v[k];
}

void md4Init(Md4Context& ctx)
{
    crypto::mdInitState(ctx.state, ctx.count);
}

void md4Update(Md4Context& ctx, const uint8_t* data, uint32_t length)
{
    crypto::mdUpdate(ctx, data, length, md4Transform);
}

void md4Final(std::span<uint8_t, md4DigestLength> digest, Md4Context& ctx)
{
    crypto::mdFinal(digest.data(), ctx, md4Transform);
    std::memset(&ctx, 0, sizeof ctx);
}

void md4Digest(const uint8_t* data, uint32_t length, std::span<uint8_t, md4DigestLength> digest)
{
    Md4Context ctx;
    md4Init(ctx);
    md4Update(ctx, data, length);
    md4Final(digest, ctx);
}

} // namespace zel
