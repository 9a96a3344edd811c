#include "security/crypto/sha1.h"

#include <bit>
#include <cstring>

#include "security/crypto/byte_order.h"

namespace zel {
namespace {

constexpr uint32_t sha1Initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
constexpr uint32_t roundConstant[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
constexpr uint8_t padStart = 0x80;
constexpr int32_t lengthOffset = 56;  // the bit count fills the last 8 bytes of a block

// The 80-word schedule kept as a ring of 16: word t for t >= 16 overwrites t - 16.
inline uint32_t expand(uint32_t (&w)[16], uint32_t t)
{
    w[t & 15] = std::rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
    return w[t & 15];
}

struct Sha1Round {
    uint32_t a, b, c, d, e;

    void step(uint32_t mix, uint32_t constant, uint32_t word)
    {
        const uint32_t temp = std::rotl(a, 5) + mix + e + word + constant;
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = temp;
    }
    uint32_t choose() const { return (b & c) | (~b & d); }
    uint32_t parity() const { return b ^ c ^ d; }
    uint32_t majority() const { return (b & c) | (b & d) | (c & d); }
};

void compress(uint32_t (&hash)[5], const uint8_t* block)
{
    uint32_t w[16];
    for (uint32_t t = 0; t < 16; ++t)
        w[t] = crypto::loadBe32(block + 4 * t);
    Sha1Round r{hash[0], hash[1], hash[2], hash[3], hash[4]};
    uint32_t t = 0;
    for (; t < 16; ++t)
        r.step(r.choose(), roundConstant[0], w[t]);
    for (; t < 20; ++t)
        r.step(r.choose(), roundConstant[0], expand(w, t));
    for (; t < 40; ++t)
        r.step(r.parity(), roundConstant[1], expand(w, t));
    for (; t < 60; ++t)
        r.step(r.majority(), roundConstant[2], expand(w, t));
    for (; t < 80; ++t)
        r.step(r.parity(), roundConstant[3], expand(w, t));
    hash[0] += r.a;
    hash[1] += r.b;
    hash[2] += r.c;
    hash[3] += r.d;
    hash[4] += r.e;
}

// Counts length bytes into the message length; false once it passes 2^64 bits.
bool addLength(Sha1Context& ctx, uint32_t length)
{
    const uint64_t bits = (static_cast<uint64_t>(ctx.lengthHigh) << 32 | ctx.lengthLow);
    const uint64_t added = static_cast<uint64_t>(length) << 3;
    const uint64_t total = bits + added;
    ctx.lengthLow = static_cast<uint32_t>(total);
    ctx.lengthHigh = static_cast<uint32_t>(total >> 32);
    return total >= bits;
}

} // namespace

int32_t sha1Init(Sha1Context* ctx)
{
    if (!ctx)
        return Sha1Null;
    std::memcpy(ctx->intermediateHash, sha1Initial, sizeof sha1Initial);
    ctx->lengthLow = 0;
    ctx->lengthHigh = 0;
    ctx->messageBlockIndex = 0;
    ctx->computed = 0;
    ctx->corrupted = 0;
    return Sha1Success;
}

int32_t sha1Update(Sha1Context* ctx, const uint8_t* data, uint32_t length)
{
    if (length == 0)
        return Sha1Success;
    if (!ctx || !data)
        return Sha1Null;
    if (ctx->computed) {
        ctx->corrupted = Sha1StateError;
        return Sha1StateError;
    }
    if (ctx->corrupted)
        return ctx->corrupted;
    if (!addLength(*ctx, length)) {
        ctx->corrupted = Sha1Null;
        return Sha1Null;
    }
    while (length > 0) {
        if (ctx->messageBlockIndex == 0 && length >= sha1BlockLength) {
            compress(ctx->intermediateHash, data);
            data += sha1BlockLength;
            length -= sha1BlockLength;
            continue;
        }
        const uint32_t room = sha1BlockLength - static_cast<uint32_t>(ctx->messageBlockIndex);
        const uint32_t take = length < room ? length : room;
        std::memcpy(&ctx->messageBlock[ctx->messageBlockIndex], data, take);
        ctx->messageBlockIndex += static_cast<int32_t>(take);
        data += take;
        length -= take;
        if (ctx->messageBlockIndex == static_cast<int32_t>(sha1BlockLength))
            sha1Transform(ctx);
    }
    return Sha1Success;
}

void sha1Transform(Sha1Context* ctx)
{
    compress(ctx->intermediateHash, ctx->messageBlock);
    ctx->messageBlockIndex = 0;
}

void sha1Pad(Sha1Context* ctx)
{
    // The 0x80 marker, zeros, then the 64-bit length; a block without room for the
    // length is finished first and the length goes into one more.
    ctx->messageBlock[ctx->messageBlockIndex++] = padStart;
    if (ctx->messageBlockIndex > lengthOffset) {
        std::memset(&ctx->messageBlock[ctx->messageBlockIndex], 0, sha1BlockLength - ctx->messageBlockIndex);
        sha1Transform(ctx);
    }
    std::memset(&ctx->messageBlock[ctx->messageBlockIndex], 0, lengthOffset - ctx->messageBlockIndex);
    crypto::storeBe32(&ctx->messageBlock[lengthOffset], ctx->lengthHigh);
    crypto::storeBe32(&ctx->messageBlock[lengthOffset + 4], ctx->lengthLow);
    sha1Transform(ctx);
}

int32_t sha1Final(Sha1Context* ctx, std::span<uint8_t, sha1DigestLength> digest)
{
    if (!ctx || !digest.data())
        return Sha1Null;
    if (ctx->corrupted)
        return ctx->corrupted;
    if (!ctx->computed) {
        sha1Pad(ctx);
        std::memset(ctx->messageBlock, 0, sizeof ctx->messageBlock);
        ctx->lengthLow = 0;
        ctx->lengthHigh = 0;
        ctx->computed = 1;
    }
    for (uint32_t k = 0; k < 5; ++k)
        crypto::storeBe32(&digest[4 * k], ctx->intermediateHash[k]);
    return Sha1Success;
}

} // namespace zel
