#pragma once
// Blowfish, with which the configuration deciphers the keys it keeps stored.
//
// Any IRQL, no locks: the context belongs to its caller. At 4,168 bytes it is too
// large for the kernel stack; keep it in a context or on the heap.

#include <cstdint>

namespace zel {

inline constexpr uint32_t blowfishRounds = 16;

struct BLOWFISH_CTX {
    uint32_t P[blowfishRounds + 2];
    uint32_t S[4][256];
};

// The standard key schedule; the key bytes are cycled. A key of no bytes
// schedules as if it were zero bytes.
void blowfishInit(BLOWFISH_CTX& ctx, const uint8_t* key, uint32_t keyLength);
// One 64-bit block in place; left is the block's first (big-endian) half.
void blowfishEncrypt(const BLOWFISH_CTX& ctx, uint32_t& left, uint32_t& right);
void blowfishDecrypt(const BLOWFISH_CTX& ctx, uint32_t& left, uint32_t& right);

} // namespace zel
