// The adapter's cipher engine against the bench's own frame protection: what the
// engine seals under a key-cache entry, the bench's receiver opens with the same
// key, and what the bench's sender protects, the engine opens in place.

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/adapter/cipher_engine.h"
#include "sim/adapter/register_file.h"
#include "sim/air/bench_cipher.h"
#include "sim/air/bench_cipher_frame.h"
#include "sim/kernel/bench_fixture.h"

namespace zelsim {
namespace {

using air::Bytes;
using air::CipherSuite;

constexpr air::Mac station{0x00, 0x03, 0x7f, 0x12, 0x34, 0x50};
constexpr air::Mac accessPoint{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr air::Mac group{0x01, 0x00, 0x5e, 0x00, 0x00, 0x01};
constexpr size_t dataHeader = 24;
constexpr uint8_t keyIdShift = 6;

Bytes keyOf(size_t length, uint8_t first)
{
    Bytes key(length);
    for (size_t i = 0; i < length; ++i)
        key[i] = static_cast<uint8_t>(first + 7 * i);
    return key;
}

ChipKeyType chipType(CipherSuite suite)
{
    switch (suite) {
    case CipherSuite::Wep40: return ChipKeyType::Wep40;
    case CipherSuite::Wep104: return ChipKeyType::Wep104;
    case CipherSuite::Tkip: return ChipKeyType::Tkip;
    default: return ChipKeyType::AesCcm;
    }
}

TxKeyKind txKind(CipherSuite suite)
{
    switch (suite) {
    case CipherSuite::Wep40:
    case CipherSuite::Wep104: return TxKeyKind::Wep;
    case CipherSuite::Tkip: return TxKeyKind::Tkip;
    default: return TxKeyKind::AesCcm;
    }
}

class CipherEngine : public BenchTest {
protected:
    void SetUp() override
    {
        BenchTest::SetUp();
        regs.set(chip::stationIdHigh, chip::splitMicKeys);
        // The host clears every entry before it uses the cache.
        for (unsigned i = 0; i < chip::keyCacheEntries; ++i)
            regs.set(chip::keyCacheBase + chip::keyCacheEntryBytes * i + 20, static_cast<uint32_t>(ChipKeyType::Clear));
    }

    // An entry as the chip's layout has it: the key in words 0-4 as 4, 2, 4, 2
    // and 4 bytes, the type, the peer's address shifted right by one, and the
    // Michael keys in the MIC entry: receive in words 0 and 2, transmit in 3, 1
    // and 4.
    void writeEntry(unsigned index, ChipKeyType type, const Bytes& key, const air::Mac* peer,
                    const std::array<uint8_t, 8>* michael = nullptr, const std::array<uint8_t, 8>* transmit = nullptr)
    {
        Bytes full(16, 0);
        std::copy(key.begin(), key.end(), full.begin());
        const auto word = [&](size_t at, size_t count) {
            uint32_t v = 0;
            for (size_t i = count; i-- > 0;)
                v = v << 8 | full[at + i];
            return v;
        };
        const uint32_t base = chip::keyCacheBase + chip::keyCacheEntryBytes * index;
        const uint32_t words[5] = {word(0, 4), word(4, 2), word(6, 4), word(10, 2), word(12, 4)};
        for (unsigned w = 0; w < 5; ++w)
            regs.set(base + 4 * w, words[w]);
        regs.set(base + 20, static_cast<uint32_t>(type));
        uint32_t low = 0;
        uint32_t high = chip::keyEntryUnicast;
        if (peer != nullptr) {
            uint64_t mac = 0;
            for (size_t i = 6; i-- > 0;)
                mac = mac << 8 | (*peer)[i];
            low = static_cast<uint32_t>(mac >> 1);
            high = static_cast<uint32_t>(mac >> 33) | chip::keyEntryUnicast;
        }
        regs.set(base + 24, low);
        regs.set(base + 28, high);
        if (michael != nullptr) {
            const uint32_t mic = base + chip::keyCacheEntryBytes * chip::micEntryOffset;
            const auto& m = *michael;
            regs.set(mic, uint32_t{m[0]} | uint32_t{m[1]} << 8 | uint32_t{m[2]} << 16 | uint32_t{m[3]} << 24);
            regs.set(mic + 8, uint32_t{m[4]} | uint32_t{m[5]} << 8 | uint32_t{m[6]} << 16 | uint32_t{m[7]} << 24);
        }
        if (transmit != nullptr) {
            const uint32_t mic = base + chip::keyCacheEntryBytes * chip::micEntryOffset;
            const auto& t = *transmit;
            regs.set(mic + 12, uint32_t{t[0]} | uint32_t{t[1]} << 8);
            regs.set(mic + 4, uint32_t{t[2]} | uint32_t{t[3]} << 8);
            regs.set(mic + 16, uint32_t{t[4]} | uint32_t{t[5]} << 8 | uint32_t{t[6]} << 16 | uint32_t{t[7]} << 24);
        }
    }

    // A data frame from `from` to `to` through the access point, plain.
    static Bytes dataFrame(bool toAp, const air::Mac& destination, uint8_t tag, size_t bodyLength = 40)
    {
        Bytes f = {0x08, static_cast<uint8_t>(toAp ? air::fc::toDs : air::fc::fromDs), 0, 0};
        const air::Mac& a1 = toAp ? accessPoint : destination;
        const air::Mac& a2 = toAp ? station : accessPoint;
        const air::Mac& a3 = toAp ? destination : accessPoint;
        for (const air::Mac* m : {&a1, &a2, &a3})
            f.insert(f.end(), m->begin(), m->end());
        f.push_back(0x30);
        f.push_back(0x01);
        for (size_t i = 0; i < bodyLength; ++i)
            f.push_back(static_cast<uint8_t>(tag + i));
        return f;
    }

    // What the host hands down: the header, the cipher header it wrote for `pn`,
    // and the plain body.
    static Bytes hostFrame(const Bytes& plain, CipherSuite suite, uint64_t pn, uint8_t keyId)
    {
        Bytes f(plain.begin(), plain.begin() + dataHeader);
        f[1] |= air::fc::protectedFrame;
        const uint8_t id = static_cast<uint8_t>(keyId << keyIdShift);
        if (suite == CipherSuite::Wep40 || suite == CipherSuite::Wep104) {
            f.insert(f.end(), {static_cast<uint8_t>(pn >> 16), static_cast<uint8_t>(pn >> 8), static_cast<uint8_t>(pn), id});
        } else if (suite == CipherSuite::Tkip) {
            const uint8_t tsc1 = static_cast<uint8_t>(pn >> 8);
            f.insert(f.end(), {tsc1, static_cast<uint8_t>((tsc1 | 0x20) & 0x7f), static_cast<uint8_t>(pn),
                               static_cast<uint8_t>(id | 0x20)});
            for (int i = 2; i < 6; ++i)
                f.push_back(static_cast<uint8_t>(pn >> (8 * i)));
        } else {
            f.insert(f.end(), {static_cast<uint8_t>(pn), static_cast<uint8_t>(pn >> 8), 0, static_cast<uint8_t>(id | 0x20)});
            for (int i = 2; i < 6; ++i)
                f.push_back(static_cast<uint8_t>(pn >> (8 * i)));
        }
        f.insert(f.end(), plain.begin() + dataHeader, plain.end());
        return f;
    }

    Registers regs;
};

struct Suite {
    CipherSuite suite;
    size_t keyLength;
};
constexpr Suite suites[] = {{CipherSuite::Wep40, 5}, {CipherSuite::Wep104, 13}, {CipherSuite::Tkip, 16},
                            {CipherSuite::Ccmp, 16}};

// What the engine seals, the bench's receiver opens: the host's IV is kept, and
// for TKIP the engine appends the Michael MIC under the transmit MIC key.
TEST_F(CipherEngine, SealsUnderTheEntryTheTransmitHeaderNames)
{
    for (const Suite& s : suites) {
        SCOPED_TRACE(air::cipherName(s.suite));
        const Bytes key = keyOf(s.keyLength, 0x11);
        const std::array<uint8_t, 8> rxMic{9, 9, 9, 9, 9, 9, 9, 9};
        const std::array<uint8_t, 8> txMic{1, 2, 3, 4, 5, 6, 7, 8};
        writeEntry(5, chipType(s.suite), key, nullptr, &rxMic, &txMic);
        const Bytes plain = dataFrame(true, group, 0x40);
        const uint64_t pn = 0x0102030405;
        const Bytes handed = hostFrame(plain, s.suite, s.suite == CipherSuite::Wep40 || s.suite == CipherSuite::Wep104 ? 0x1234 : pn, 1);

        const Sealed sealed = sealForTransmit(regs, static_cast<uint8_t>(txKind(s.suite)), 5, handed);
        ASSERT_TRUE(sealed.problem.empty()) << sealed.problem;
        const size_t ivEnd = dataHeader + air::cipherHeaderSize(s.suite);
        EXPECT_TRUE(std::equal(handed.begin(), handed.begin() + static_cast<std::ptrdiff_t>(ivEnd), sealed.frame.begin()));

        air::LinkKey receiver{.suite = s.suite, .key = key, .receiveMic = txMic, .id = 1};
        const air::Unprotected opened = air::unprotectFrame(sealed.frame, receiver);
        ASSERT_EQ(opened.result, air::Unprotect::Ok) << air::unprotectName(opened.result);
        EXPECT_EQ(opened.frame, (Bytes{plain.begin(), plain.end()}));
    }
}

// What the bench's sender protects, the engine opens in place, the cipher
// header and the trailer kept, naming the entry it used: the pairwise entry of
// the transmitter for a unicast frame, the entry of the key id for a group frame.
TEST_F(CipherEngine, OpensInPlaceWithTheTransmittersEntryOrTheKeyId)
{
    for (const Suite& s : suites) {
        SCOPED_TRACE(air::cipherName(s.suite));
        const Bytes pairwise = keyOf(s.keyLength, 0x21);
        const Bytes groupKey = keyOf(s.keyLength, 0x51);
        const std::array<uint8_t, 8> rxMic{9, 8, 7, 6, 5, 4, 3, 2};
        writeEntry(2, chipType(s.suite), groupKey, nullptr, &rxMic);
        writeEntry(36, chipType(s.suite), pairwise, &accessPoint, &rxMic);

        struct Case {
            const air::Mac& destination;
            const Bytes& key;
            uint8_t id;
            uint8_t entry;
        };
        for (const Case& c : {Case{station, pairwise, 0, 36}, Case{group, groupKey, 2, 2}}) {
            air::LinkKey sender{.suite = s.suite, .key = c.key, .sendMic = rxMic, .id = c.id};
            const Bytes plain = dataFrame(false, c.destination, 0x60);
            const Bytes heard = air::protectFrame(plain, sender);
            const Opened opened = openReceived(regs, heard);
            EXPECT_EQ(opened.status, 0);
            EXPECT_EQ(opened.keyIndex, c.entry);
            ASSERT_EQ(opened.frame.size(), heard.size());
            const size_t ivEnd = dataHeader + air::cipherHeaderSize(s.suite);
            EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(ivEnd), opened.frame.begin()));
            EXPECT_TRUE(std::equal(plain.begin() + dataHeader, plain.end(), opened.frame.begin() + static_cast<std::ptrdiff_t>(ivEnd)));
        }
    }
}

// What the chip reports when a frame does not open: a key it does not hold is a
// key miss, a wrong key a decryption failure with the frame as heard, a TKIP
// frame whose Michael MIC is wrong a MIC failure with the body opened.
TEST_F(CipherEngine, ReportsKeyMissDecryptionAndMicFailures)
{
    const std::array<uint8_t, 8> rxMic{9, 8, 7, 6, 5, 4, 3, 2};
    const Bytes plain = dataFrame(false, station, 0x70);

    air::LinkKey ccmp{.suite = CipherSuite::Ccmp, .key = keyOf(16, 1), .id = 0};
    const Bytes sealed = air::protectFrame(plain, ccmp);
    Opened opened = openReceived(regs, sealed);
    EXPECT_EQ(opened.status, rxstatus::keyMiss);
    EXPECT_EQ(opened.keyIndex, rxNoKeyIndex);

    writeEntry(4, ChipKeyType::AesCcm, keyOf(16, 2), &accessPoint);
    opened = openReceived(regs, sealed);
    EXPECT_EQ(opened.status, rxstatus::decryptFailed);
    EXPECT_EQ(opened.keyIndex, 4);
    EXPECT_EQ(opened.frame, sealed);

    const std::array<uint8_t, 8> otherMic{1, 1, 1, 1, 1, 1, 1, 1};
    air::LinkKey tkip{.suite = CipherSuite::Tkip, .key = keyOf(16, 3), .sendMic = otherMic, .id = 0};
    writeEntry(4, ChipKeyType::Tkip, tkip.key, &accessPoint, &rxMic);
    const Bytes tkipFrame = air::protectFrame(plain, tkip);
    opened = openReceived(regs, tkipFrame);
    EXPECT_EQ(opened.status, rxstatus::micFailed);
    EXPECT_TRUE(std::equal(plain.begin() + dataHeader, plain.end(), opened.frame.begin() + dataHeader + 8));

    // Without split MIC keys the chip leaves Michael to the host.
    regs.set(chip::stationIdHigh, 0);
    EXPECT_EQ(openReceived(regs, tkipFrame).status, 0);

    const Opened clear = openReceived(regs, plain);
    EXPECT_EQ(clear.status, 0);
    EXPECT_EQ(clear.frame, plain);
}

// A request the engine cannot honour is reported, and the frame goes as it came.
TEST_F(CipherEngine, RefusesRequestsItCannotHonour)
{
    const Bytes plain = dataFrame(true, group, 0x40);
    const Bytes handed = hostFrame(plain, CipherSuite::Ccmp, 1, 0);
    writeEntry(6, ChipKeyType::Clear, {}, nullptr);
    writeEntry(7, ChipKeyType::AesCcm, keyOf(16, 4), nullptr);
    struct Case {
        uint8_t kind;
        uint8_t index;
        Bytes frame;
    };
    const Case cases[] = {
        {static_cast<uint8_t>(TxKeyKind::AesCcm), 6, handed},                                 // no key there
        {static_cast<uint8_t>(TxKeyKind::Tkip), 7, handed},                                   // another type
        {static_cast<uint8_t>(TxKeyKind::AesCcm), 7, plain},                                  // not protected
        {static_cast<uint8_t>(TxKeyKind::AesCcm), 7, Bytes(handed.begin(), handed.begin() + 28)}, // short IV
    };
    for (const Case& c : cases) {
        const Sealed sealed = sealForTransmit(regs, c.kind, c.index, c.frame);
        EXPECT_FALSE(sealed.problem.empty());
        EXPECT_EQ(sealed.frame, c.frame);
    }
    EXPECT_TRUE(sealForTransmit(regs, static_cast<uint8_t>(TxKeyKind::None), txNoKey, plain).problem.empty());
}

} // namespace
} // namespace zelsim
