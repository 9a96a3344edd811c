#include "security/crypto/ccm.h"

#include <cstring>

#include "security/crypto/aes.h"
#include "security/crypto/byte_order.h"

namespace zel {
namespace {

constexpr uint32_t rounds128 = 10;
constexpr uint8_t flagAadPresent = 0x40;
constexpr uint8_t flagLengthField = 0x01;  // L - 1 for a 2-byte length field
constexpr uint32_t lengthFieldOffset = 1 + ccmNonceLength;

struct Ccm {
    const uint32_t* roundKeys;
    uint8_t mac[aesBlockLength];      // the running CBC-MAC
    uint8_t counter[aesBlockLength];  // A_i
    uint8_t stream[aesBlockLength];

    void encrypt(uint8_t* block) { aesEncryptBlock(roundKeys, rounds128, AesConstBlock{block, 16}, AesBlock{block, 16}); }

    void absorbWhole(const uint8_t* block)
    {
        xorBlock16(AesBlock{mac, 16}, AesConstBlock{block, 16});
        encrypt(mac);
    }

    // A short block is taken as zero-padded.
    void absorb(const uint8_t* data, uint32_t length)
    {
        for (uint32_t k = 0; k < length; ++k)
            mac[k] ^= data[k];
        encrypt(mac);
    }

    void keystream(uint16_t i)
    {
        crypto::storeBe16(&counter[lengthFieldOffset], i);
        std::memcpy(stream, counter, aesBlockLength);
        encrypt(stream);
    }

    void begin(const uint8_t* nonce, const uint8_t* aad, uint32_t aadLength, uint32_t length, uint32_t tagLength)
    {
        mac[0] = static_cast<uint8_t>((aadLength ? flagAadPresent : 0) | ((tagLength - 2) / 2) << 3 | flagLengthField);
        std::memcpy(&mac[1], nonce, ccmNonceLength);
        crypto::storeBe16(&mac[lengthFieldOffset], static_cast<uint16_t>(length));
        encrypt(mac);

        if (aadLength) {
            // The AAD behind its 2-byte length, zero-padded to whole blocks.
            uint8_t block[aesBlockLength] = {};
            crypto::storeBe16(block, static_cast<uint16_t>(aadLength));
            uint32_t fill = 2;
            for (uint32_t k = 0; k < aadLength; ++k) {
                block[fill++] = aad[k];
                if (fill == aesBlockLength) {
                    absorbWhole(block);
                    std::memset(block, 0, sizeof block);
                    fill = 0;
                }
            }
            if (fill)
                absorbWhole(block);
        }

        counter[0] = flagLengthField;
        std::memcpy(&counter[1], nonce, ccmNonceLength);
    }

    void wipe()
    {
        std::memset(mac, 0, sizeof mac);
        std::memset(stream, 0, sizeof stream);
    }
};

bool inRange(uint32_t aadLength, uint32_t length, uint32_t tagLength)
{
    return length <= ccmMaxLength && aadLength <= ccmMaxAadLength && tagLength >= 4 && tagLength <= ccmMaxTagLength &&
           tagLength % 2 == 0;
}

uint32_t blockBytes(uint32_t length, uint32_t done)
{
    return length - done < aesBlockLength ? length - done : aesBlockLength;
}

} // namespace

bool constantTimeEqual(const uint8_t* a, const uint8_t* b, uint32_t length)
{
    uint8_t difference = 0;
    for (uint32_t k = 0; k < length; ++k)
        difference |= static_cast<uint8_t>(a[k] ^ b[k]);
    return difference == 0;
}

bool ccmSeal(const uint32_t* roundKeys, const uint8_t* nonce, const uint8_t* aad, uint32_t aadLength, uint8_t* data,
             uint32_t length, uint8_t* tag, uint32_t tagLength)
{
    if (!inRange(aadLength, length, tagLength))
        return false;
    Ccm ccm{roundKeys, {}, {}, {}};
    ccm.begin(nonce, aad, aadLength, length, tagLength);

    uint16_t i = 1;
    for (uint32_t done = 0; done < length; done += aesBlockLength, ++i) {
        uint8_t* const block = data + done;
        const uint32_t n = blockBytes(length, done);
        ccm.keystream(i);
        if (n == aesBlockLength) {
            ccm.absorbWhole(block);
            xorBlock16(AesBlock{block, 16}, AesConstBlock{ccm.stream, 16});
        } else {
            ccm.absorb(block, n);
            for (uint32_t k = 0; k < n; ++k)
                block[k] ^= ccm.stream[k];
        }
    }

    ccm.keystream(0);
    for (uint32_t k = 0; k < tagLength; ++k)
        tag[k] = static_cast<uint8_t>(ccm.mac[k] ^ ccm.stream[k]);
    ccm.wipe();
    return true;
}

bool ccmOpen(const uint32_t* roundKeys, const uint8_t* nonce, const uint8_t* aad, uint32_t aadLength, uint8_t* data,
             uint32_t length, const uint8_t* tag, uint32_t tagLength)
{
    if (!inRange(aadLength, length, tagLength))
        return false;
    Ccm ccm{roundKeys, {}, {}, {}};
    ccm.begin(nonce, aad, aadLength, length, tagLength);

    uint16_t i = 1;
    for (uint32_t done = 0; done < length; done += aesBlockLength, ++i) {
        uint8_t* const block = data + done;
        const uint32_t n = blockBytes(length, done);
        ccm.keystream(i);
        if (n == aesBlockLength) {
            xorBlock16(AesBlock{block, 16}, AesConstBlock{ccm.stream, 16});
            ccm.absorbWhole(block);
        } else {
            for (uint32_t k = 0; k < n; ++k)
                block[k] ^= ccm.stream[k];
            ccm.absorb(block, n);
        }
    }

    ccm.keystream(0);
    uint8_t expected[ccmMaxTagLength];
    for (uint32_t k = 0; k < tagLength; ++k)
        expected[k] = static_cast<uint8_t>(ccm.mac[k] ^ ccm.stream[k]);
    const bool match = constantTimeEqual(expected, tag, tagLength);
    std::memset(expected, 0, sizeof expected);
    ccm.wipe();
    return match;
}

} // namespace zel
