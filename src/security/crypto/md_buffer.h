#pragma once
// The block buffering MD4 and MD5 share (RFC 1320 and RFC 1321 lay their contexts
// out alike): bytes collect in the context's buffer and every full 64-byte block
// goes through the compression function.
//
// Any IRQL, no locks: the context belongs to its caller.

#include <cstdint>
#include <cstring>

#include "security/crypto/byte_order.h"

namespace zel::crypto {

inline constexpr uint32_t mdBlockLength = 64;
inline constexpr uint32_t mdLengthOffset = 56;  // where the bit count starts in the last block
inline constexpr uint8_t mdPadding[mdBlockLength] = {0x80};

template <typename Context, typename Transform>
void mdUpdate(Context& ctx, const uint8_t* data, uint32_t length, Transform transform)
{
    uint32_t index = (ctx.count[0] >> 3) & (mdBlockLength - 1);
    const uint32_t bitsLow = length << 3;
    ctx.count[0] += bitsLow;
    if (ctx.count[0] < bitsLow)
        ++ctx.count[1];
    ctx.count[1] += length >> 29;

    uint32_t done = 0;
    const uint32_t room = mdBlockLength - index;
    if (length >= room) {
        std::memcpy(&ctx.buffer[index], data, room);
        transform(ctx.state, ctx.buffer);
        for (done = room; done + mdBlockLength <= length; done += mdBlockLength)
            transform(ctx.state, data + done);
        index = 0;
    }
    if (length > done)
        std::memcpy(&ctx.buffer[index], data + done, length - done);
}

template <typename Context, typename Transform>
void mdFinal(uint8_t* digest, Context& ctx, Transform transform)
{
    uint8_t bits[8];
    storeLe32(&bits[0], ctx.count[0]);
    storeLe32(&bits[4], ctx.count[1]);
    const uint32_t index = (ctx.count[0] >> 3) & (mdBlockLength - 1);
    const uint32_t padLength = index < mdLengthOffset ? mdLengthOffset - index : mdBlockLength + mdLengthOffset - index;
    mdUpdate(ctx, mdPadding, padLength, transform);
    mdUpdate(ctx, bits, sizeof bits, transform);
    for (uint32_t k = 0; k < 4; ++k)
        storeLe32(&digest[4 * k], ctx.state[k]);
}

inline void mdInitState(uint32_t (&state)[4], uint32_t (&count)[2])
{
    // The same four starting words for MD4 and MD5.
    state[0] = 0x67452301;
    state[1] = 0xEFCDAB89;
    state[2] = 0x98BADCFE;
    state[3] = 0x10325476;
    count[0] = 0;
    count[1] = 0;
}

} // namespace zel::crypto
