/*
 * Checks TKIP key control, MPDU encryption and the Michael MIC against references built here from
 * Nettle's RC4, a bitwise CRC-32 and Michael over a bare buffer. The fixture installs a key before
 * each test; its teardown frees the key and asks the allocator double whether anything is left.
 * Sending tests set the key's counter, have TkipWriteIvHeader put it into the frame, and then
 * encrypt or add a MIC. That order matters: encryption works from the key's counter and decryption
 * from the one in the frame, so the two must agree.
 */
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <nettle/arcfour.h>

#include "security/cipher/tkip.h"
#include "security/cipher/wep.h"
#include "security/crypto/crc32.h"
#include "security/crypto/michael.h"
#include "tests/security/cipher/frame_builder.h"
#include "tests/security/cipher/memory_double.h"
#include "tests/security/hex.h"

namespace zel {
namespace {

using test::FrameShape;
using test::hex;
using test::makeFrame;
using test::toHex;

class Tkip : public ::testing::Test {
protected:
    KEY_ENTRY key{};

    void SetUp() override
    {
        cryptoTablesInit();
        std::memcpy(key.key, hex("63893b250840b8ae0bd0fa7e61d2783e").data(), 16);
        std::memcpy(key.txMicKey, hex("d55e100510128986").data(), 8);
        std::memcpy(key.rxMicKey, hex("d55e100510128986").data(), 8);
        key.flags = KeyFlag::InUse | 2;  // key id 2
        ASSERT_EQ(tkipKeyCtl(key, nullptr, TkipInstall), Status::Done);
    }
    void TearDown() override
    {
        // KeyControlInstallsOnceAndWritesTheIvHeader ends without a context, so this also runs on
        // a key with nothing to free, which must not count as a bad free.
        tkipKeyFree(key);
        EXPECT_EQ(key.cipherContext, nullptr);
        EXPECT_EQ(test::liveAllocations(), 0u);
        // The double does not reset this count, so one bad free also fails the teardown of later
        // tests in the same process.
        EXPECT_EQ(test::badFrees(), 0u);
    }
    // Splits the 48-bit counter as the key holds it: 0x123456789AFF gives txIv 0x9AFF and txIvHigh
    // 0x12345678.
    void setTsc(uint64_t tsc)
    {
        key.txIv = static_cast<uint32_t>(tsc & 0xFFFF);
        key.txIvHigh = static_cast<uint32_t>(tsc >> 16);
    }
    // A frame whose IV header the transmit path filled from the key.
    test::Frame transmitFrame(const FrameShape& shape, const std::vector<uint8_t>& payload, uint32_t trailer)
    {
        // The IV header starts at the padded length: a QoS header of 26 bytes puts it at offset
        // 28.
        auto f = makeFrame(shape, tkipIvHeaderLength, payload, trailer);
        EXPECT_EQ(tkipKeyCtl(key, &f.bytes[f.headerLength], TkipWriteIvHeader), Status::Done);
        return f;
    }
};

TEST_F(Tkip, KeyControlInstallsOnceAndWritesTheIvHeader)
{
    void* const context = key.cipherContext;
    ASSERT_NE(context, nullptr);
    // A nonzero counter makes it visible that a second install zeroes the counter although it
    // keeps the context.
    setTsc(0x123456789AFF);
    ASSERT_EQ(tkipKeyCtl(key, nullptr, TkipInstall), Status::Done);
    EXPECT_EQ(key.cipherContext, context);  // kept
    EXPECT_EQ(key.txIv, 0u);
    EXPECT_EQ(key.txIvHigh, 0u);

    setTsc(0x123456789AFF);
    std::array<uint8_t, 8> iv{};
    ASSERT_EQ(tkipKeyCtl(key, iv.data(), TkipWriteIvHeader), Status::Done);
    // TSC1, the WEP seed ((0x9A | 0x20) & 0x7F), TSC0, Extended IV with key id 2, TSC2-TSC5.
    EXPECT_EQ(toHex(iv.data(), 8), "9a3affa078563412");
    // TSC1 is 0xFF here, so (0xFF | 0x20) & 0x7F shows that the top bit of the seed byte is
    // cleared.
    setTsc(0xFF00);
    tkipKeyCtl(key, iv.data(), TkipWriteIvHeader);
    EXPECT_EQ(iv[1], 0x7F);

    // Any other call does nothing.
    iv.fill(0xEE);
    EXPECT_EQ(tkipKeyCtl(key, iv.data(), 7), Status::Done);
    EXPECT_EQ(tkipKeyCtl(key, nullptr, TkipWriteIvHeader), Status::Done);
    EXPECT_EQ(iv[0], 0xEE);

    // Without this free, install would keep the context it finds, as above, instead of asking the
    // allocator for a new one.
    tkipKeyFree(key);
    test::failNextAllocation();
    EXPECT_EQ(tkipKeyCtl(key, nullptr, TkipInstall), Status::NoMemory);
    EXPECT_EQ(key.cipherContext, nullptr);
}

// RC4 under the mixed key over payload and CRC-32, as IEEE 802.11 defines a TKIP MPDU.
std::vector<uint8_t> referenceMpdu(const KEY_ENTRY& key, const test::Frame& f, uint64_t tsc,
                                   const std::vector<uint8_t>& clear)
{
    std::array<uint16_t, 5> ttak{};
    std::array<uint8_t, 16> packetKey{};
    // Phase 1 takes the transmitter address and the upper 32 counter bits, phase 2 the lower 16.
    // Both come from the driver, so this reference tests which inputs are mixed and what is done
    // with the packet key, not the mixing itself.
    tkipPhase1Mix(ttak, std::span<const uint8_t, 16>{key.key, 16}, std::span<const uint8_t, 6>{f.address(2), 6},
                  static_cast<uint32_t>(tsc >> 16));
    tkipPhase2Mix(packetKey, std::span<const uint8_t, 16>{key.key, 16}, ttak, static_cast<uint16_t>(tsc));
    std::vector<uint8_t> out(clear);
    uint32_t crc = 0xFFFFFFFF;
    for (const uint8_t b : clear) {
        crc ^= b;
        // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the reflected
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    crc = ~crc;
    // The ICV goes out low byte first and is encrypted in the same RC4 run as the payload.
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<uint8_t>(crc >> (8 * k)));
    arcfour_ctx rc4;
    arcfour_set_key(&rc4, 16, packetKey.data());
    arcfour_crypt(&rc4, out.size(), out.data(), out.data());
    return out;
}

TEST_F(Tkip, EncryptsUnderTheKeysCounterAndDecryptsUnderTheFrames)
{
    // The fixed seed gives the same frames on every run.
    std::mt19937 random(3);
    for (uint32_t round = 0; round < 40; ++round) {
        // The two low bits of round walk through the four header shapes: 24, 26, 30 and 32 bytes,
        // padded to 24, 28, 32 and 32.
        FrameShape shape{.qos = (round & 1) != 0, .fourAddress = (round & 2) != 0, .tid = 5};
        // Lengths run from 0 to 59, so an empty payload is a legal draw.
        std::vector<uint8_t> clear(random() % 60);
        for (auto& b : clear)
            b = static_cast<uint8_t>(random());
        const uint64_t tsc = (static_cast<uint64_t>(random()) << 16 | (random() & 0xFFFF)) & 0xFFFFFFFFFFFF;
        setTsc(tsc);
        SCOPED_TRACE(testing::Message() << "round " << round << " payload " << clear.size());

        auto f = transmitFrame(shape, clear, wepIcvLength);
        // tkipEncrypt is given the length without the ICV, which it writes behind the payload;
        // tkipDecrypt below is given the length with it.
        const uint32_t length = f.headerLength + tkipIvHeaderLength + static_cast<uint32_t>(clear.size());
        ASSERT_EQ(tkipEncrypt(key, f.header(), length), Status::Done);
        // The range runs to the end of the buffer, so the ICV is compared along with the payload.
        EXPECT_EQ(std::vector<uint8_t>(f.payload(8), f.bytes.data() + f.bytes.size()),
                  referenceMpdu(key, f, tsc, clear));

        setTsc(0);  // the receiver's view of the counters plays no part
        ASSERT_EQ(tkipDecrypt(key, f.header(), length + wepIcvLength), Status::Done);
        EXPECT_EQ(std::vector<uint8_t>(f.payload(8), f.payload(8) + clear.size()), clear);
    }
}

TEST_F(Tkip, DecryptRefusesAFlippedBitAndAShortFrame)
{
    setTsc(0x10000);
    auto f = transmitFrame({}, std::vector<uint8_t>(20, 0x77), wepIcvLength);
    const uint32_t length = static_cast<uint32_t>(f.bytes.size());
    ASSERT_EQ(tkipEncrypt(key, f.header(), length - wepIcvLength), Status::Done);
    // Flips one bit in the fourth encrypted payload byte, behind the 8-byte IV header, so the ICV
    // no longer fits.
    f.bytes[f.headerLength + 8 + 3] ^= 0x10;
    EXPECT_EQ(tkipDecrypt(key, f.header(), length), Status::Failed);

    // Header and IV header but no room for an ICV.
    auto shortFrame = transmitFrame({}, {}, 3);
    // 24 + 8 + 3 = 35 bytes, one fewer than a frame with an empty payload and its four ICV bytes.
    EXPECT_EQ(tkipDecrypt(key, shortFrame.header(), static_cast<uint32_t>(shortFrame.bytes.size())), Status::Failed);
    // 20 bytes do not even cover the 24-byte MAC header.
    EXPECT_EQ(tkipEncrypt(key, shortFrame.header(), 20), Status::Failed);
}

// Michael over DA || SA || priority word || body, computed on a bare buffer.
std::string referenceMic(const uint8_t (&micKey)[8], const uint8_t* da, const uint8_t* sa, uint8_t priority,
                         const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> m(da, da + 6);
    m.insert(m.end(), sa, sa + 6);
    m.insert(m.end(), {priority, 0, 0, 0});
    m.insert(m.end(), body.begin(), body.end());
    // Taken before the resize, because the MIC is written right behind the data: a 12-byte body
    // gives length 28 and the MIC in bytes 28 to 35.
    const uint32_t length = static_cast<uint32_t>(m.size());
    m.resize(length + 8);
    michaelBare(std::span<const uint8_t, 8>{micKey, 8}, m.data(), length);
    return toHex(&m[length], 8);
}

TEST_F(Tkip, MicAddTakesTheAddressesTheDsBitsName)
{
    const std::vector<uint8_t> body = test::bytesOf("an MSDU body");
    struct Case {
        FrameShape shape;
        int da, sa;  // address numbers
        uint8_t priorityOverride;
        uint8_t priority;
    };
    // To DS moves the destination to Address 3, From DS moves the source there, and with both set
    // the source is in Address 4. The priority is the TID for QoS frames, taken from the low bits
    // of the QoS byte (0x66 gives 6), and 0 for others; the override makes it 0xFF for both kinds.
    const Case cases[] = {
        {{}, 1, 2, 0, 0},
        {{.toDsFromDs = 0x01}, 3, 2, 0, 0},
        {{.toDsFromDs = 0x02}, 1, 3, 0, 0},
        {{.fourAddress = true}, 3, 4, 0, 0},
        {{.qos = true, .tid = 6}, 1, 2, 0, 6},
        {{.qos = true, .tid = 6}, 1, 2, 1, 0xFF},
        {{}, 1, 2, 1, 0xFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "da " << c.da << " sa " << c.sa << " priority " << int{c.priority});
        auto f = transmitFrame(c.shape, body, tkipMicLength);
        // The length passed includes the eight bytes reserved for the MIC, which end up filled
        // behind the body.
        ASSERT_EQ(tkipMicAdd(key, f.header(), static_cast<uint32_t>(f.bytes.size()), c.priorityOverride), Status::Done);
        EXPECT_EQ(toHex(f.payload(8) + body.size(), 8), referenceMic(key.txMicKey, f.address(c.da), f.address(c.sa),
                                                                     c.priority, body));
    }
}

// The receiving side works on a reassembled MSDU without a MAC header, so addresses and priority
// are handed over separately instead of being read from a frame.
class TkipMicVerify : public Tkip {
protected:
    const std::vector<uint8_t> body = test::bytesOf("reassembled MSDU");
    const std::array<uint8_t, 6> sa{2, 2, 2, 2, 2, 2};
    const std::array<uint8_t, 6> da{1, 1, 1, 1, 1, 1};

    // The body followed by the MIC a sender computed with this priority byte.
    std::vector<uint8_t> received(uint8_t priority)
    {
        std::vector<uint8_t> msdu(body);
        // referenceMic returns hex text, which is turned back into bytes here.
        for (const uint8_t b : hex(referenceMic(key.rxMicKey, da.data(), sa.data(), priority, body)))
            msdu.push_back(b);
        return msdu;
    }
    Status verify(std::vector<uint8_t>& msdu, uint8_t& priority, uint8_t override)
    {
        // The source address comes before the destination, the reverse of referenceMic.
        return tkipMicVerify(key, msdu.data(), static_cast<uint32_t>(msdu.size()), sa.data(), da.data(), &priority,
                             override);
    }
};

TEST_F(TkipMicVerify, AcceptsTheRightMicAndLeavesAWrongOneInPlace)
{
    uint8_t priority = 0x35;  // TID 5 with other QoS bits
    // The low four bits of 0x35 are 5, so a MIC made with priority 5 must match.
    auto good = received(0x05);
    EXPECT_EQ(verify(good, priority, 0), Status::Done);
    EXPECT_EQ(priority, 0x35);

    // A MIC made for TID 4 stands in for a wrong one; only the priority byte differs from the good
    // case.
    auto bad = received(0x04);
    const auto before = bad;
    EXPECT_EQ(verify(bad, priority, 0), Status::Failed);
    EXPECT_EQ(bad, before);

    // Five bytes cannot hold the eight of a MIC.
    std::vector<uint8_t> tooShort(5, 0);
    EXPECT_EQ(verify(tooShort, priority, 0), Status::Failed);
}

TEST_F(TkipMicVerify, WithTheOverrideAcceptsPriority0xFFOrTheWholeByte)
{
    uint8_t priority = 0x35;
    auto overridden = received(0xFF);
    EXPECT_EQ(verify(overridden, priority, 1), Status::Done);
    // The second accepted form uses the QoS byte unmasked, 0x35 rather than 5.
    auto whole = received(0x35);
    EXPECT_EQ(verify(whole, priority, 1), Status::Done);
    EXPECT_EQ(priority, 0x35);  // the caller's byte is not rewritten

    // Without the override only the TID counts.
    auto onlyOverridden = received(0xFF);
    EXPECT_EQ(verify(onlyOverridden, priority, 0), Status::Failed);
}

} // namespace
} // namespace zel
