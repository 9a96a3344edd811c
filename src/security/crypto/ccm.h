#pragma once
// CCM (RFC 3610): AES-128 in counter mode with a CBC-MAC, with a 13-byte nonce
// and a 2-byte length field, as CCMP uses it. The CCMP frame cipher builds nonce
// and additional data from the 802.11 header and calls this.
//
// Any IRQL, no locks: the schedule belongs to the caller.

#include <cstdint>

namespace zel {

inline constexpr uint32_t ccmNonceLength = 13;
inline constexpr uint32_t ccmMaxLength = 0xFFFF;     // what a 2-byte length field counts
inline constexpr uint32_t ccmMaxAadLength = 0xFEFF;  // longer AAD needs another length form
inline constexpr uint32_t ccmMaxTagLength = 16;

// Encrypts data in place and writes the tag (4 to 16 bytes, even) to tag. False,
// with nothing written, for a length, AAD length or tag length out of range.
bool ccmSeal(const uint32_t* roundKeys, const uint8_t* nonce, const uint8_t* aad, uint32_t aadLength, uint8_t* data,
             uint32_t length, uint8_t* tag, uint32_t tagLength);

// Decrypts data in place and checks the tag over every byte, so that the time
// taken does not tell how much of a forged tag was right. True when the tag
// matches; the data stays decrypted either way. False, with nothing changed, for
// lengths out of range.
bool ccmOpen(const uint32_t* roundKeys, const uint8_t* nonce, const uint8_t* aad, uint32_t aadLength, uint8_t* data,
             uint32_t length, const uint8_t* tag, uint32_t tagLength);

// Equal over every byte of both, whatever the first difference.
bool constantTimeEqual(const uint8_t* a, const uint8_t* b, uint32_t length);

} // namespace zel
