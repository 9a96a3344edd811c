#pragma once
// MD5 (RFC 1321), for the LEAP client and the CCKM reassociation MIC.
//
// Any IRQL, no locks: the context belongs to its caller.

#include <cstdint>
#include <span>

namespace zel {

inline constexpr uint32_t md5DigestLength = 16;
inline constexpr uint32_t md5BlockLength = 64;

struct Md5Context {
    uint32_t state[4];
    uint32_t count[2];  // message length in bits, low word first
    uint8_t buffer[64];
};

void md5Init(Md5Context& ctx);
void md5Update(Md5Context& ctx, const uint8_t* data, uint32_t length);
void md5Transform(uint32_t (&state)[4], const uint8_t* block);
// Pads and writes the digest; the context is left as it is.
void md5Final(std::span<uint8_t, md5DigestLength> digest, Md5Context& ctx);
void md5Digest(std::span<uint8_t, md5DigestLength> digest, const uint8_t* data, uint32_t length);

} // namespace zel
