#pragma once
// MD4 (RFC 1320), for the LEAP client's password hashes.
//
// Any IRQL, no locks: the context belongs to its caller.

#include <cstdint>
#include <span>

namespace zel {

inline constexpr uint32_t md4DigestLength = 16;

struct Md4Context {
    uint32_t state[4];
    uint32_t count[2];  // message length in bits, low word first
    uint8_t buffer[64];
};

void md4Init(Md4Context& ctx);
void md4Update(Md4Context& ctx, const uint8_t* data, uint32_t length);
void md4Transform(uint32_t (&state)[4], const uint8_t* block);
// Pads, writes the digest, then zeroes the context.
void md4Final(std::span<uint8_t, md4DigestLength> digest, Md4Context& ctx);
void md4Digest(const uint8_t* data, uint32_t length, std::span<uint8_t, md4DigestLength> digest);

} // namespace zel
