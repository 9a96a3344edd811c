#include "security/crypto/hmac.h"

namespace zel {
namespace {

constexpr uint32_t hmacBlockLength = 64;
constexpr uint8_t innerPad = 0x36;
constexpr uint8_t outerPad = 0x5C;

void padKey(uint8_t (&pad)[hmacBlockLength], const uint8_t* key, uint32_t keyLength, uint8_t fill)
{
    for (uint32_t k = 0; k < hmacBlockLength; ++k)
        pad[k] = static_cast<uint8_t>((k < keyLength ? key[k] : 0) ^ fill);
}

} // namespace

void hmacMd5(const uint8_t* text, uint32_t textLength, const uint8_t* key, uint32_t keyLength,
             std::span<uint8_t, md5DigestLength> mac)
{
    uint8_t keyDigest[md5DigestLength];
    if (keyLength > hmacBlockLength) {
        md5Digest(keyDigest, key, keyLength);
        key = keyDigest;
        keyLength = md5DigestLength;
    }
    uint8_t pad[hmacBlockLength];
    uint8_t inner[md5DigestLength];
    Md5Context ctx;

    padKey(pad, key, keyLength, innerPad);
    md5Init(ctx);
    md5Update(ctx, pad, hmacBlockLength);
    md5Update(ctx, text, textLength);
    md5Final(inner, ctx);

    padKey(pad, key, keyLength, outerPad);
    md5Init(ctx);
    md5Update(ctx, pad, hmacBlockLength);
    md5Update(ctx, inner, md5DigestLength);
    md5Final(mac, ctx);
}

void hmacSha1(const uint8_t* text, uint32_t textLength, const uint8_t* key, uint32_t keyLength,
              std::span<uint8_t, sha1DigestLength> mac)
{
    uint8_t keyDigest[sha1DigestLength];
    Sha1Context ctx;
    if (keyLength > hmacBlockLength) {
        sha1Init(&ctx);
        sha1Update(&ctx, key, keyLength);
        sha1Final(&ctx, keyDigest);
        key = keyDigest;
        keyLength = sha1DigestLength;
    }
    uint8_t pad[hmacBlockLength];
    uint8_t inner[sha1DigestLength];

    padKey(pad, key, keyLength, innerPad);
    sha1Init(&ctx);
    sha1Update(&ctx, pad, hmacBlockLength);
    sha1Update(&ctx, text, textLength);
    sha1Final(&ctx, inner);

    padKey(pad, key, keyLength, outerPad);
    sha1Init(&ctx);
    sha1Update(&ctx, pad, hmacBlockLength);
    sha1Update(&ctx, inner, sha1DigestLength);
    sha1Final(&ctx, mac);
}

} // namespace zel
