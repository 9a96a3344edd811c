#pragma once
// The S-boxes of FIPS 197 and the multiplications in GF(2^8) they are built from,
// as compile-time data shared by the AES tables and the TKIP key mixing.

#include <array>
#include <cstdint>

namespace zel::crypto {

using ByteTable = std::array<uint8_t, 256>;

constexpr uint8_t gfDouble(uint8_t x)
{
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));  // x^8 = x^4 + x^3 + x + 1
}

constexpr uint8_t gfMultiply(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    for (; b; b >>= 1) {
        if (b & 1)
            product ^= a;
        a = gfDouble(a);
    }
    return product;
}

constexpr uint8_t rotl8(uint8_t x, int by)
{
    return static_cast<uint8_t>((x << by) | (x >> (8 - by)));
}

// SubBytes: the multiplicative inverse followed by the affine map of FIPS 197 5.1.1.
constexpr ByteTable makeSbox()
{
    ByteTable sbox{};
    for (uint32_t x = 0; x < 256; ++x) {
        uint8_t inverse = 0;
        for (uint32_t y = 1; y < 256 && x != 0; ++y)
            if (gfMultiply(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) == 1) {
                inverse = static_cast<uint8_t>(y);
                break;
            }
        sbox[x] = static_cast<uint8_t>(inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^ rotl8(inverse, 3) ^
                                       rotl8(inverse, 4) ^ 0x63);
    }
    return sbox;
}

constexpr ByteTable makeInverseSbox(const ByteTable& sbox)
{
    ByteTable inverse{};
    for (uint32_t x = 0; x < 256; ++x)
        inverse[sbox[x]] = static_cast<uint8_t>(x);
    return inverse;
}

inline constexpr ByteTable aesSbox = makeSbox();
inline constexpr ByteTable aesInverseSbox = makeInverseSbox(aesSbox);

static_assert(aesSbox[0x00] == 0x63 && aesSbox[0x53] == 0xED && aesSbox[0xFF] == 0x16);

} // namespace zel::crypto
