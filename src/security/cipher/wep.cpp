#include "security/cipher/wep.h"

#include "security/crypto/byte_order.h"
#include "security/crypto/crc32.h"

namespace zel {
namespace {

constexpr uintptr_t wordAlignMask = 3;

// Byte-wise until the pointer is word-aligned, a word at a time while more than a
// word is left, and the last one to four bytes byte-wise.
template <typename Byte, typename Word>
uint8_t* walk(uint8_t* p, uint32_t length, Byte byte, Word word)
{
    uint8_t* const end = p + length;
    while (p != end && (reinterpret_cast<uintptr_t>(p) & wordAlignMask))
        byte(p++);
    for (; end - p > 4; p += 4)
        word(p);
    while (p != end)
        byte(p++);
    return p;
}

void encrypt(RC4_CTX& rc4, uint8_t* body, uint16_t length)
{
    uint32_t crc = wepCrcInitial;
    uint8_t* const icv = walk(
        body, length,
        [&](uint8_t* p) {
            crc = wepCrcByte(crc, *p);
            *p = static_cast<uint8_t>(*p ^ rc4KeystreamByte(rc4));
        },
        [&](uint8_t* p) {
            const uint32_t w = crypto::loadLe32(p);
            crc = wepCrcWord(crc, w);
            crypto::storeLe32(p, w ^ rc4Keystream32(rc4));
        });
    crypto::storeLe32(icv, ~crc ^ rc4Keystream32(rc4));
}

int decrypt(RC4_CTX& rc4, uint8_t* body, uint16_t length)
{
    uint32_t crc = wepCrcInitial;
    walk(
        body, length,
        [&](uint8_t* p) {
            *p = static_cast<uint8_t>(*p ^ rc4KeystreamByte(rc4));
            crc = wepCrcByte(crc, *p);
        },
        [&](uint8_t* p) {
            const uint32_t w = crypto::loadLe32(p) ^ rc4Keystream32(rc4);
            crypto::storeLe32(p, w);
            crc = wepCrcWord(crc, w);
        });
    return length >= wepIcvLength && crc == wepCrcResidue() ? 1 : 0;
}

} // namespace

void rc4IcvEncrypt(std::span<const uint8_t, rc4PacketKeyLength> key, uint8_t* body, uint16_t length)
{
    RC4_CTX rc4;
    rc4KeySetup16(rc4, key);
    encrypt(rc4, body, length);
}

int rc4IcvDecrypt(std::span<const uint8_t, rc4PacketKeyLength> key, uint8_t* body, uint16_t length)
{
    RC4_CTX rc4;
    rc4KeySetup16(rc4, key);
    return decrypt(rc4, body, length);
}

void wep128Encrypt(std::span<const uint8_t, rc4Wep128KeyLength> key, uint8_t* body, uint16_t length)
{
    RC4_CTX rc4;
    rc4KeySetup19(rc4, key);
    encrypt(rc4, body, length);
}

int wep128Decrypt(std::span<const uint8_t, rc4Wep128KeyLength> key, uint8_t* body, uint16_t length)
{
    RC4_CTX rc4;
    rc4KeySetup19(rc4, key);
    return decrypt(rc4, body, length);
}

} // namespace zel
