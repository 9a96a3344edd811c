#pragma once
// HMAC-MD5 and HMAC-SHA1 (RFC 2104) over 64-byte blocks, for the LEAP client and
// the CCKM reassociation MIC.
//
// Any IRQL, no locks; the work contexts live on the caller's stack (about 200 bytes).

#include <cstdint>
#include <span>

#include "security/crypto/md5.h"
#include "security/crypto/sha1.h"

namespace zel {

// A key longer than a block is replaced by its digest first.
void hmacMd5(const uint8_t* text, uint32_t textLength, const uint8_t* key, uint32_t keyLength,
             std::span<uint8_t, md5DigestLength> mac);
void hmacSha1(const uint8_t* text, uint32_t textLength, const uint8_t* key, uint32_t keyLength,
              std::span<uint8_t, sha1DigestLength> mac);

} // namespace zel
