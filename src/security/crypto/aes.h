#pragma once
// The AES block cipher (FIPS 197), under CCMP and the CKIP key derivation.
//
// Any IRQL, no locks: schedules belong to their callers and the tables are
// read-only data.

#include <cstdint>
#include <span>

namespace zel {

inline constexpr uint32_t aesBlockLength = 16;
inline constexpr uint32_t aes128KeyWords = 44;     // 11 round keys of 4 words
inline constexpr uint32_t aesMaxScheduleWords = 60; // AES-256: 15 round keys

using AesBlock = std::span<uint8_t, aesBlockLength>;
using AesConstBlock = std::span<const uint8_t, aesBlockLength>;

// Writes the encryption schedule (4 * (rounds + 1) words, FIPS 197 word order) and
// returns the number of rounds: 10, 12 or 14 for 128, 192 or 256 bits, 0 for any
// other length (nothing written).
uint32_t aesKeyExpand(uint32_t* roundKeys, const uint8_t* key, uint32_t keyBits);
// The schedule of the equivalent inverse cipher, for aesDecryptBlock.
uint32_t aesKeyExpandDecrypt(uint32_t* roundKeys, const uint8_t* key, uint32_t keyBits);

// in and out may be the same block.
void aesEncryptBlock(const uint32_t* roundKeys, uint32_t rounds, AesConstBlock in, AesBlock out);
void aesDecryptBlock(const uint32_t* roundKeys, uint32_t rounds, AesConstBlock in, AesBlock out);

// destination ^= source, 16 bytes.
void xorBlock16(AesBlock destination, AesConstBlock source);
// destination = a ^ b, 16 bytes; destination may be a or b.
void xorBlock16To(AesBlock destination, AesConstBlock a, AesConstBlock b);

} // namespace zel
