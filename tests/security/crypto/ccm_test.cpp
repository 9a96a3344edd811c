/*
 * Seals and opens the RFC 3610 packets and compares each result with Nettle's CCM, then checks the
 * lengths that must be refused. ccmSeal and ccmOpen take an expanded AES schedule, change the body
 * in place and keep the tag behind a pointer of its own; here it is placed right after the body so
 * that a whole packet compares as one string.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <nettle/ccm.h>

#include "security/crypto/aes.h"
#include "security/crypto/ccm.h"
#include "tests/security/hex.h"

namespace zel {
namespace {

using test::hex;
using test::toHex;

// RFC 3610, packet vectors 1 to 12: key C0..CF, the nonce 00 00 00 n+2 n+1 n n-1
// A0..A5 for packet n, the packet the bytes 00, 01, 02, ... of which the first 8 or
// 12 are authenticated only; an 8-byte MIC for packets 1-6, 10 bytes for 7-12.
struct Packet {
    // Counts the header and the body but not the tag.
    uint32_t total;
    uint32_t header;
    uint32_t tag;
    const char* expected;  // typed from the RFC where given; always checked against Nettle's CCM too
};
constexpr Packet packets[] = {
    {31, 8, 8,
     "0001020304050607 588C979A61C663D2F066D0C2C0F989806D5F6B61DAC384 17E8D12CFDF926E0"},
    {32, 8, 8,
     "0001020304050607 72C91A36E135F8CF291CA894085C87E3CC15C439C9E43A3B A091D56E10400916"},
    {33, 8, 8, nullptr},  {31, 12, 8, nullptr}, {32, 12, 8, nullptr},  {33, 12, 8, nullptr},
    {31, 8, 10, nullptr}, {32, 8, 10, nullptr}, {33, 8, 10, nullptr},  {31, 12, 10, nullptr},
    {32, 12, 10, nullptr}, {33, 12, 10, nullptr},
};

TEST(Ccm, SealsAndOpensRfc3610Packets1To12)
{
    const auto key = hex("C0C1C2C3C4C5C6C7C8C9CACBCCCDCECF");
    uint32_t schedule[aes128KeyWords];
    ASSERT_EQ(aesKeyExpand(schedule, key.data(), 128), 10u);
    ccm_aes128_ctx nettle;
    ccm_aes128_set_key(&nettle, key.data());

    for (uint32_t n = 1; n <= 12; ++n) {
        const Packet& p = packets[n - 1];
        SCOPED_TRACE(testing::Message() << "packet " << n);
        // For packet 1 this gives 00 00 00 03 02 01 00, then A0 to A5.
        const uint8_t nonce[ccmNonceLength] = {0, 0, 0, static_cast<uint8_t>(n + 2), static_cast<uint8_t>(n + 1),
                                               static_cast<uint8_t>(n), static_cast<uint8_t>(n - 1),
                                               0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
        std::vector<uint8_t> packet(p.total);
        for (uint32_t k = 0; k < p.total; ++k)
            packet[k] = static_cast<uint8_t>(k);
        const uint32_t length = p.total - p.header;

        // Nettle writes only the body and the tag, so the header is copied in first. In packet 1,
        // 31 - 8 = 23 body bytes and 8 tag bytes follow the header, 39 bytes in all.
        std::vector<uint8_t> reference(packet.begin(), packet.begin() + p.header);
        reference.resize(p.total + p.tag);
        ccm_aes128_encrypt_message(&nettle, ccmNonceLength, nonce, p.header, packet.data(), p.tag, length + p.tag,
                                   reference.data() + p.header, packet.data() + p.header);
        if (p.expected) {
            // Passing the RFC text through hex and toHex evens out its upper-case digits and
            // spacing.
            ASSERT_EQ(toHex(reference), toHex(hex(p.expected)));
        }

        std::vector<uint8_t> sealed(packet);
        sealed.resize(p.total + p.tag);
        ASSERT_TRUE(ccmSeal(schedule, nonce, sealed.data(), p.header, sealed.data() + p.header, length,
                            sealed.data() + p.total, p.tag));
        EXPECT_EQ(toHex(sealed), toHex(reference));

        EXPECT_TRUE(ccmOpen(schedule, nonce, sealed.data(), p.header, sealed.data() + p.header, length,
                            sealed.data() + p.total, p.tag));
        // The range covers the header too, so it also shows that the authenticated-only bytes were
        // not changed.
        EXPECT_EQ(std::vector<uint8_t>(sealed.begin(), sealed.begin() + p.total), packet);

        // Any flipped bit of AAD, body or tag fails, and the body is left decrypted.
        for (const uint32_t at : {0u, p.header, p.total + p.tag - 1}) {
            // Starts from reference because ccmOpen has already decrypted the body in sealed.
            std::vector<uint8_t> forged(reference);
            forged[at] ^= 0x01;
            EXPECT_FALSE(ccmOpen(schedule, nonce, forged.data(), p.header, forged.data() + p.header, length,
                                 forged.data() + p.total, p.tag));
        }
    }
}

TEST(Ccm, RefusesLengthsItCannotEncodeAndOddTags)
{
    uint32_t schedule[aes128KeyWords] = {};
    uint8_t nonce[ccmNonceLength] = {};
    uint8_t data[16] = {1};
    uint8_t tag[16] = {};
    EXPECT_FALSE(ccmSeal(schedule, nonce, nullptr, 0, data, sizeof data, tag, 7));
    // 18 is even, as CCM tag lengths are, but above the maximum of 16.
    EXPECT_FALSE(ccmSeal(schedule, nonce, nullptr, 0, data, sizeof data, tag, 18));
    // The claimed length is independent of the 16 bytes in data, so it has to be refused before
    // the body is touched. The same goes for the null AAD in the next call.
    EXPECT_FALSE(ccmSeal(schedule, nonce, nullptr, 0, data, ccmMaxLength + 1, tag, 8));
    EXPECT_FALSE(ccmOpen(schedule, nonce, nullptr, ccmMaxAadLength + 1, data, sizeof data, tag, 8));
    // The refused calls must leave the body as it was.
    EXPECT_EQ(data[0], 1);
}

} // namespace
} // namespace zel
