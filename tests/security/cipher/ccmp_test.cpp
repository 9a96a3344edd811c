/*
 * Seals data frames with the CCMP code under test and compares the bytes with a standard vector
 * and with a reference built on Nettle's CCM. One fixture holds the key entry: installing a
 * temporal key creates the cipher context and zeroes the packet number (PN), so a test sets its PN
 * after that. Encryption reads the PN from the key, while decryption takes it from the frame.
 * Teardown frees the context and then checks the allocation counters the memory double keeps.
 */
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <nettle/ccm.h>

#include "security/cipher/ccmp.h"
#include "tests/security/cipher/frame_builder.h"
#include "tests/security/cipher/memory_double.h"
#include "tests/security/hex.h"

namespace zel {
namespace {

using test::FrameShape;
using test::hex;
using test::makeFrame;
using test::toHex;

// Retry (0x08), Power Management (0x10) and More Data (0x20): exactly the bits that the mask 0xC7
// removes from the second frame control byte in the AAD. Random values of them must therefore
// leave the MIC unchanged.
constexpr uint8_t retryPowerMoreData = 0x38;

class Ccmp : public ::testing::Test {
protected:
    KEY_ENTRY key{};

    // Copies 16 bytes whatever the vector's size, so the key passed in must have at least that
    // many. Calling it again re-keys the same entry.
    void install(const std::vector<uint8_t>& tk)
    {
        std::memcpy(key.aesKey, tk.data(), 16);
        ASSERT_EQ(ccmpKeyInit(key), Status::Done);
    }
    // Splits the 48-bit PN as the key entry stores it: 0xB5039776E70C becomes txIv 0xE70C and
    // txIvHigh 0xB5039776. Call it after install(), which would otherwise reset both to zero.
    void setPn(uint64_t pn)
    {
        key.txIv = static_cast<uint32_t>(pn & 0xFFFF);
        key.txIvHigh = static_cast<uint32_t>(pn >> 16);
    }
    // The free has to come before the counts, or the context would still be live. It also runs
    // after tests that freed the key themselves, so a second free must not reach the allocator as
    // a bad one.
    void TearDown() override
    {
        ccmpKeyFree(key);
        EXPECT_EQ(test::liveAllocations(), 0u);
        EXPECT_EQ(test::badFrees(), 0u);
    }
};

// The CCMP test vector of IEEE 802.11i: a three-address data frame with Retry set.
TEST_F(Ccmp, EncryptsAndDecryptsTheStandardsMpdu)
{
    install(hex("c97c1f67ce371185514a8a19f2bdd52f"));
    setPn(0xB5039776E70C);
    const auto header = hex("0848c32c0fd2e128a57c5030f1844408abaea5b8fcba8033");
    const auto clear = hex("f8ba1a55d02f85ae967bb62fb6cda8eb7e78a050");
    std::vector<uint8_t> frame(header);
    frame.resize(24 + 8);  // the CCMP header, key id 0
    frame.insert(frame.end(), clear.begin(), clear.end());
    // Room for the MIC, which encryption writes behind the payload: 24 + 8 + 20 + 8 = 60 bytes.
    frame.resize(frame.size() + 8);

    ASSERT_EQ(ccmpEncrypt(key, frame.data(), 32, frame.data() + 32, 20, 0, ccmpFc0MaskData), Status::Done);
    const auto expected = hex(
        "0848c32c0fd2e128a57c5030f1844408abaea5b8fcba8033 0ce70020769703b5"
        "f3d0a2fe9a3dbf2342a643e43246e80c3c04d019 7845ce0b16f97623");
    EXPECT_EQ(toHex(frame), toHex(expected));
    EXPECT_EQ(key.txIv, 0xE70Cu);  // the PN is the caller's to advance

    // Sealed with the data mask yet opened with the full one: the first byte, 0x08, has none of
    // bits 4-6 set, so both masks give the same AAD.
    ASSERT_EQ(ccmpDecrypt(key, frame.data(), static_cast<uint32_t>(frame.size()), 0, ccmpFc0MaskAll), Status::Done);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 32, frame.begin() + 52), clear);
}

// Nettle's CCM over the nonce and AAD that IEEE 802.11 builds from the header.
std::vector<uint8_t> referenceCcmp(const std::vector<uint8_t>& tk, const test::Frame& f, uint64_t pn,
                                   const std::vector<uint8_t>& clear, bool priorityOverride, uint8_t fc0Mask)
{
    // Bit 0x80 of the first byte marks a QoS subtype, and both DS bits together mean a fourth
    // address. That address moves the QoS control field from offset 24 to 30.
    const bool qos = f.bytes[0] & 0x80;
    const bool four = (f.bytes[1] & 3) == 3;
    const uint8_t tid = qos ? f.bytes[four ? 30 : 24] & 0x0F : 0;
    // The override replaces the TID by 0xFF in the nonce and, for a QoS frame, in the AAD as well.
    const uint8_t priority = priorityOverride ? 0xFF : tid;

    // 13 bytes: priority, the transmitter's address, then the PN with its highest byte first. The
    // CCMP header carries the PN the other way round, lowest byte first.
    std::vector<uint8_t> nonce{priority};
    nonce.insert(nonce.end(), f.address(2), f.address(2) + 6);
    for (int k = 5; k >= 0; --k)
        nonce.push_back(static_cast<uint8_t>(pn >> (8 * k)));

    // 0x40, the Protected bit, is forced on, so the result does not depend on whether the frame
    // has been through encryption yet, which sets that bit itself.
    std::vector<uint8_t> aad{static_cast<uint8_t>(f.bytes[0] & fc0Mask),
                             static_cast<uint8_t>((f.bytes[1] & 0xC7) | 0x40)};
    for (int n = 1; n <= 3; ++n)
        aad.insert(aad.end(), f.address(n), f.address(n) + 6);
    // The fragment number in the low four bits stays; the sequence number is zeroed.
    aad.push_back(f.bytes[22] & 0x0F);
    aad.push_back(0);
    if (four)
        aad.insert(aad.end(), f.address(4), f.address(4) + 6);
    // The AAD ends up 22 bytes long for a plain three-address frame, 24 with QoS, 28 with a fourth
    // address and 30 with both.
    if (qos) {
        aad.push_back(priority);
        aad.push_back(0);
    }

    ccm_aes128_ctx ctx;
    ccm_aes128_set_key(&ctx, tk.data());
    // CCM puts the 8-byte tag right behind the ciphertext, and Nettle is given the total output
    // length, tag included.
    std::vector<uint8_t> out(clear.size() + 8);
    ccm_aes128_encrypt_message(&ctx, nonce.size(), nonce.data(), aad.size(), aad.data(), 8, out.size(), out.data(),
                               clear.data());
    return out;
}

TEST_F(Ccmp, MatchesCcmOverTheStandardNonceAndAadForEveryHeaderShape)
{
    // A fixed seed lets a failing round be reproduced. Adding or removing a draw changes the
    // frames of all later rounds.
    std::mt19937 random(11);
    std::vector<uint8_t> tk(16);
    for (auto& b : tk)
        b = static_cast<uint8_t>(random());
    install(tk);

    for (uint32_t round = 0; round < 200; ++round) {
        FrameShape shape;
        // The two low bits of the round number run through all four header shapes. The override
        // falls on rounds 6 and 7 of each eight, which are four-address frames without and with
        // QoS.
        shape.qos = round & 1;
        shape.fourAddress = round & 2;
        shape.tid = static_cast<uint8_t>(random() & 0x0F);
        shape.flags1 = static_cast<uint8_t>(random() & retryPowerMoreData);
        shape.sequence = static_cast<uint16_t>(random());
        const bool priorityOverride = (round % 8) >= 6;
        const uint8_t fc0Mask = round % 3 ? ccmpFc0MaskAll : ccmpFc0MaskData;
        // 0 to 69 bytes, so empty payloads, whole blocks and a partial last block can all come up.
        std::vector<uint8_t> clear(random() % 70);
        for (auto& b : clear)
            b = static_cast<uint8_t>(random());
        const uint64_t pn = (static_cast<uint64_t>(random()) << 16 | (random() & 0xFFFF)) & 0xFFFFFFFFFFFF;
        setPn(pn);
        SCOPED_TRACE(testing::Message() << "round " << round << " qos " << shape.qos << " four " << shape.fourAddress
                                        << " payload " << clear.size() << " override " << priorityOverride);

        // The frame keeps 8 bytes before the payload for the CCMP header and 8 after it for the
        // MIC, so encryption can work in place.
        auto f = makeFrame(shape, ccmpHeaderLength, clear, ccmpMicLength);
        // The key id sits in the top two bits: 2 << 6 = 0x80. Encryption must keep it and only add
        // the Extended IV bit 0x20, which gives 0xA0.
        const uint8_t keyIdByte = 0x80;  // key id 2, placed by the caller
        f.bytes[f.headerLength + 3] = keyIdByte;
        const auto expected = referenceCcmp(tk, f, pn, clear, priorityOverride, fc0Mask);

        ASSERT_EQ(ccmpEncrypt(key, f.header(), f.headerLength + ccmpHeaderLength, f.payload(ccmpHeaderLength),
                              static_cast<uint32_t>(clear.size()), priorityOverride, fc0Mask),
                  Status::Done);
        EXPECT_TRUE(f.bytes[1] & 0x40);
        const uint8_t* ccmpHeader = &f.bytes[f.headerLength];
        EXPECT_EQ(ccmpHeader[0], static_cast<uint8_t>(pn));
        EXPECT_EQ(ccmpHeader[1], static_cast<uint8_t>(pn >> 8));
        EXPECT_EQ(ccmpHeader[2], 0);
        EXPECT_EQ(ccmpHeader[3], keyIdByte | 0x20);
        // The upper 32 bits of the PN follow the key id byte, lowest byte first: bits 16-23 at
        // offset 4, up to bits 40-47 at offset 7.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(ccmpHeader[4 + k], static_cast<uint8_t>(pn >> (16 + 8 * k)));
        ASSERT_EQ(std::vector<uint8_t>(f.payload(ccmpHeaderLength), f.bytes.data() + f.bytes.size()), expected);

        // The receiver takes everything from the frame, not from the key.
        setPn(0);
        ASSERT_EQ(ccmpDecrypt(key, f.header(), static_cast<uint32_t>(f.bytes.size()), priorityOverride, fc0Mask), Status::Done);
        EXPECT_EQ(std::vector<uint8_t>(f.payload(ccmpHeaderLength), f.payload(ccmpHeaderLength) + clear.size()), clear);
    }
}

TEST_F(Ccmp, AlteredMicFailsAndLeavesThePayloadDecrypted)
{
    install(hex("009e604a6e419cd6a010ed980eea3d8a"));
    const std::vector<uint8_t> clear(17, 0x5A);  // one whole block and a one-byte block
    auto f = makeFrame({.qos = true, .tid = 3}, ccmpHeaderLength, clear, ccmpMicLength);
    // Installing left the PN at zero, and that is enough here, as the receiver reads it from the
    // frame.
    ASSERT_EQ(ccmpEncrypt(key, f.header(), f.headerLength + 8, f.payload(8), 17, 0, ccmpFc0MaskData), Status::Done);
    f.bytes.back() ^= 0x01;
    EXPECT_EQ(ccmpDecrypt(key, f.header(), static_cast<uint32_t>(f.bytes.size()), 0, ccmpFc0MaskAll), Status::Failed);
    // The payload is decrypted in place even though the MIC does not match, so a caller has to go
    // by the status and not by the look of the data.
    EXPECT_EQ(std::vector<uint8_t>(f.payload(8), f.payload(8) + 17), clear);

    // A frame too short for header, CCMP header and MIC is refused untouched.
    auto shortFrame = makeFrame({}, 0, {}, 15);
    // 15 bytes behind the header are one fewer than the 16 that CCMP header and MIC take together.
    const auto before = shortFrame.bytes;
    EXPECT_EQ(ccmpDecrypt(key, shortFrame.header(), static_cast<uint32_t>(shortFrame.bytes.size()), 0, 0xFF), Status::Failed);
    EXPECT_EQ(shortFrame.bytes, before);
}

TEST_F(Ccmp, RetransmissionCarriesTheSameMicAndPayloadMayLieElsewhere)
{
    install(hex("00112233445566778899aabbccddeeff"));
    setPn(42);
    const std::vector<uint8_t> clear(32, 0x11);
    auto first = makeFrame({}, ccmpHeaderLength, clear, ccmpMicLength);
    // Only the header of this frame is used; the payload to encrypt lies in the separate buffer,
    // which needs its own room for the MIC.
    auto retry = makeFrame({.flags1 = 0x08}, ccmpHeaderLength, {}, 0);
    std::vector<uint8_t> detached(clear);
    detached.resize(clear.size() + ccmpMicLength);

    // Both calls run under PN 42, because encrypting does not advance it. The frames then differ
    // only in the Retry bit, which the AAD leaves out, so ciphertext and MIC must agree.
    ASSERT_EQ(ccmpEncrypt(key, first.header(), first.headerLength + 8, first.payload(8), 32, 0, ccmpFc0MaskData), Status::Done);
    ASSERT_EQ(ccmpEncrypt(key, retry.header(), retry.headerLength + 8, detached.data(), 32, 0, ccmpFc0MaskData), Status::Done);
    EXPECT_EQ(std::vector<uint8_t>(first.payload(8), first.payload(8) + 40), detached);
}

TEST_F(Ccmp, KeyInitResetsThePnAndReusesItsContextWhichIsWipedWhenFreed)
{
    // Stale values, so that the zeros below can only come from the key initialisation.
    key.txIv = 7;
    key.txIvHigh = 9;
    install(hex("009e604a6e419cd6a010ed980eea3d8a"));
    EXPECT_EQ(key.txIv, 0u);
    EXPECT_EQ(key.txIvHigh, 0u);
    void* const context = key.cipherContext;
    ASSERT_NE(context, nullptr);
    // A second key goes into the context already allocated: the pointer stays the same and one
    // allocation is live.
    install(hex("ffeeddccbbaa99887766554433221100"));
    EXPECT_EQ(key.cipherContext, context);
    EXPECT_EQ(test::liveAllocations(), 1u);
    ccmpKeyFree(key);
    EXPECT_EQ(key.cipherContext, nullptr);
    EXPECT_TRUE(test::lastFreeZeroed());
}

// 802.11 clears the subtype bits 4-6 of a data frame's frame control in the AAD of
// both directions: a QoS data frame with CF-Poll set seals under 0x88 and opens
// under the same mask; the whole byte is kept only under management-frame
// protection.
TEST_F(Ccmp, DataFramesMaskTheSubtypeTheSameWayBothWays)
{
    const auto tk = hex("009e604a6e419cd6a010ed980eea3d8a");
    install(tk);
    setPn(0x0102030405);
    const std::vector<uint8_t> clear(21, 0x33);
    auto f = makeFrame({.qos = true, .tid = 5}, ccmpHeaderLength, clear, ccmpMicLength);
    f.bytes[0] = 0xA8;  // QoS data + CF-Poll
    // 0xA8 & 0x8F = 0x88: the CF-Poll bit 0x20 drops out of the AAD.
    const auto expected = referenceCcmp(tk, f, 0x0102030405, clear, false, 0x8F);
    ASSERT_EQ(ccmpEncrypt(key, f.header(), f.headerLength + 8, f.payload(8), 21, 0, ccmpFc0MaskData), Status::Done);
    EXPECT_EQ(std::vector<uint8_t>(f.payload(8), f.bytes.data() + f.bytes.size()), expected);

    // Decryption changes the payload even when it fails, so the failing attempt gets a copy of its
    // own. With the full mask the AAD starts with 0xA8 instead of 0x88, and the MIC does not
    // match.
    auto copy = f;
    EXPECT_EQ(ccmpDecrypt(key, copy.header(), static_cast<uint32_t>(copy.bytes.size()), 0, ccmpFc0MaskAll),
              Status::Failed);
    EXPECT_EQ(ccmpDecrypt(key, f.header(), static_cast<uint32_t>(f.bytes.size()), 0, ccmpFc0MaskData), Status::Done);
    EXPECT_EQ(std::vector<uint8_t>(f.payload(8), f.payload(8) + 21), clear);
}

// The receive side of management-frame protection runs the cipher forward under
// the frame's PN; the key's own transmit PN stays where it was.
TEST_F(Ccmp, EncryptUnderAGivenPnLeavesTheKeysPnAlone)
{
    const auto tk = hex("009e604a6e419cd6a010ed980eea3d8a");
    install(tk);
    setPn(0x777);
    const std::vector<uint8_t> clear(19, 0x44);
    auto f = makeFrame({}, ccmpHeaderLength, clear, ccmpMicLength);
    // Lowest byte first, the order of the CCMP header: this is 0x0102030405, chosen to differ from
    // the key's 0x777 so that using the wrong PN would show.
    const uint8_t pn[6] = {0x05, 0x04, 0x03, 0x02, 0x01, 0x00};
    ASSERT_EQ(ccmpEncryptWithPn(key, f.header(), f.payload(8), 19, pn, 0, ccmpFc0MaskAll), Status::Done);
    EXPECT_EQ(std::vector<uint8_t>(f.payload(8), f.bytes.data() + f.bytes.size()),
              referenceCcmp(tk, f, 0x0102030405, clear, false, 0xFF));
    EXPECT_EQ(key.txIv, 0x777u);
    EXPECT_EQ(key.txIvHigh, 0u);
}

TEST_F(Ccmp, MissingContextIsMadeForTransmitAndRefusedOnReceive)
{
    // The key bytes are written without ccmpKeyInit, so no context exists yet.
    std::memcpy(key.aesKey, hex("009e604a6e419cd6a010ed980eea3d8a").data(), 16);
    auto f = makeFrame({}, ccmpHeaderLength, std::vector<uint8_t>(8, 1), ccmpMicLength);
    EXPECT_EQ(ccmpDecrypt(key, f.header(), static_cast<uint32_t>(f.bytes.size()), 0, 0xFF), Status::Failed);

    test::failNextAllocation();
    EXPECT_EQ(ccmpKeyInit(key), Status::NoMemory);
    EXPECT_EQ(key.cipherContext, nullptr);
    // The same lack of memory reaches the caller as NoMemory from key initialisation but as Failed
    // from encryption.
    test::failNextAllocation();
    EXPECT_EQ(ccmpEncrypt(key, f.header(), f.headerLength + 8, f.payload(8), 8, 0, ccmpFc0MaskData), Status::Failed);

    // The earlier failures leave nothing behind that blocks a retry: this call allocates the
    // context, and the decryption that was refused at the start now works with it.
    EXPECT_EQ(ccmpEncrypt(key, f.header(), f.headerLength + 8, f.payload(8), 8, 0, ccmpFc0MaskData), Status::Done);
    EXPECT_NE(key.cipherContext, nullptr);
    EXPECT_EQ(ccmpDecrypt(key, f.header(), static_cast<uint32_t>(f.bytes.size()), 0, 0xFF), Status::Done);
}

// 0xBB & 0xC7 = 0x83, and with the Protected bit 0x40 added 0xC3, so the Order bit survives. Of
// the sequence control bytes 0x57 and 0x9A only the fragment number 7 remains.
TEST(CcmpAadMask, ClearsTheFieldsThatChangeBetweenTransmissions)
{
    std::array<uint8_t, 24> header{};
    header[0] = 0x88;
    header[1] = 0xBB;  // Order, More Data, Power Management, Retry, both DS bits
    header[22] = 0x57;
    header[23] = 0x9A;
    ccmpAadMask(header.data());
    EXPECT_EQ(header[0], 0x88);
    EXPECT_EQ(header[1], 0xC3);
    EXPECT_EQ(header[22], 0x07);
    EXPECT_EQ(header[23], 0x00);
}

} // namespace
} // namespace zel
