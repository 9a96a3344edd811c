// The key cache as the register file holds it after the key methods.

#include <gtest/gtest.h>

#include <numeric>
#include <set>

#include "src/common/lmac/hal/key_val.h"
#include "src/common/lmac/hal/qn3300/key_cache.h"
#include "src/common/lmac/hal/qn3300/mac.h"
#include "src/common/lmac/hal/reg_access.h"
#include "tests/common/lmac/hal/qn3300/mac_rig.h"

namespace zel::test {
namespace {

constexpr uint32_t keyBase = 0x8800;
constexpr uint8_t station[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

HalKeyVal keyOf(HalCipher type, uint16_t length)
{
    HalKeyVal k{};
    k.type = type;
    k.length = length;
    std::iota(std::begin(k.key), std::end(k.key), uint8_t{0x10});
    std::iota(std::begin(k.mic), std::end(k.mic), uint8_t{0xa0});
    return k;
}

class KeyCache : public MacBench {
protected:
    HalState* hal = nullptr;
    void SetUp() override
    {
        MacBench::SetUp();
        hal = chip(qnmac::VC0);
    }
    size_t writesAtOrAbove(uint32_t address) const
    {
        return std::count_if(regs.writes().begin(), regs.writes().end(),
                             [&](const auto& w) { return w.address >= address; });
    }
};

TEST_F(KeyCache, WepKeysTakeTheirTypeAndLengthFromTheKeyLength)
{
    struct Case {
        uint16_t length;
        uint32_t type;
        uint32_t lastWord;
    };
    // Key bytes are 0x10, 0x11, ...; word 4 holds bytes 12-15.
    for (const Case c : {Case{5, 0, 0x1c}, Case{13, 1, 0x1c}, Case{16, 3, 0x1f1e1d1c}}) {
        SCOPED_TRACE(c.length);
        const HalKeyVal k = keyOf(HalCipher::Wep, c.length);
        ASSERT_EQ(qn3300SetKeyCacheEntry(hal, 7, &k, station, 0), 1u);
        const auto words = entry(7);
        EXPECT_EQ(words[0], 0x13121110u);
        EXPECT_EQ(words[1], 0x1514u);
        EXPECT_EQ(words[2], 0x19181716u);
        EXPECT_EQ(words[3], 0x1b1au);
        EXPECT_EQ(words[4], c.lastWord);
        EXPECT_EQ(words[5], c.type);
        // 00:11:22:33:44:55 shifted right by one, and the unicast bit.
        EXPECT_EQ(words[6], 0x19910880u);
        EXPECT_EQ(words[7], 0x2aa2u | 0x8000u);
        EXPECT_EQ(qn3300IsKeyCacheEntryValid(hal, 7), 1u);
    }
}

TEST_F(KeyCache, RefusesWhatTheChipCannotHold)
{
    const HalKeyVal shortWep = keyOf(HalCipher::Wep, 4);
    const HalKeyVal ccm = keyOf(HalCipher::AesCcm, 16);
    HalKeyVal unknown = keyOf(HalCipher::Wep, 16);
    unknown.type = HalCipher::Ckip;
    const HalKeyVal tkip = keyOf(HalCipher::Tkip, 16);
    hal->caps.wordA &= ~(1u << 12);   // no AES-CCM on this chip
    EXPECT_EQ(qn3300SetKeyCacheEntry(hal, 7, &shortWep, station, 0), 0u);
    EXPECT_EQ(qn3300SetKeyCacheEntry(hal, 7, &ccm, station, 0), 0u);
    EXPECT_EQ(qn3300SetKeyCacheEntry(hal, 7, &unknown, station, 0), 0u);
    // Its MIC entry would lie past the cache.
    EXPECT_EQ(qn3300SetKeyCacheEntry(hal, 64, &tkip, station, 0), 0u);
    // The first entry past the cache, for every key method.
    EXPECT_EQ(qn3300SetKeyCacheEntry(hal, 128, &shortWep, station, 0), 0u);
    EXPECT_EQ(qn3300SetKeyCacheEntryMac(hal, 128, station), 0u);
    EXPECT_EQ(qn3300ResetKeyCacheEntry(hal, 128), 0u);
    EXPECT_EQ(qn3300IsKeyCacheEntryValid(hal, 128), 0u);
    EXPECT_TRUE(regs.writes().empty());
}

TEST_F(KeyCache, GroupAddressLeavesTheEntryInvalidAndNoAddressMarksItValid)
{
    const uint8_t group[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01};
    ASSERT_EQ(qn3300SetKeyCacheEntryMac(hal, 3, group), 1u);
    EXPECT_EQ(entry(3)[7] & 0x8000u, 0u);
    EXPECT_EQ(qn3300IsKeyCacheEntryValid(hal, 3), 0u);
    ASSERT_EQ(qn3300SetKeyCacheEntryMac(hal, 3, nullptr), 1u);
    EXPECT_EQ(entry(3)[6], 0u);
    EXPECT_EQ(entry(3)[7], 0x8000u);
}

TEST_F(KeyCache, TkipKeepsItsMicKeysInTheSecondEntryAndGoesOutInvertedFirst)
{
    for (const bool fullLayout : {false, true}) {
        SCOPED_TRACE(fullLayout);
        qn3300(hal)->keyCacheFeatures = fullLayout ? 0x4 : 0;
        const HalKeyVal k = keyOf(HalCipher::Tkip, 16);
        ASSERT_EQ(qn3300SetKeyCacheEntry(hal, 5, &k, station, 0), 1u);
        EXPECT_EQ(entry(5)[0], 0x13121110u);
        EXPECT_EQ(entry(5)[1], 0x1514u);
        EXPECT_EQ(entry(5)[5], 4u);
        const auto mic = entry(5 + 64);
        const std::vector<uint32_t> expected =
            fullLayout ? std::vector<uint32_t>{0xa3a2a1a0, 0xabaa, 0xa7a6a5a4, 0xa9a8, 0xafaeadac, 7, 0, 0}
                       : std::vector<uint32_t>{0xa3a2a1a0, 0, 0xa7a6a5a4, 0, 0, 7, 0, 0};
        EXPECT_EQ(mic, expected);
        // While the entry was half written its first words could not match.
        const auto first = writesTo(keyBase + 32 * 5);
        ASSERT_EQ(first.size(), 2u);
        EXPECT_EQ(first.front(), ~0x13121110u);
        EXPECT_EQ(first.back(), 0x13121110u);
        regs = {};
    }
}

TEST_F(KeyCache, ResetClearsTheKeyAndEveryMicWordOfItsSecondEntry)
{
    qn3300(hal)->keyCacheFeatures = 0x4;
    const HalKeyVal k = keyOf(HalCipher::Tkip, 16);
    ASSERT_EQ(qn3300SetKeyCacheEntry(hal, 5, &k, station, 0), 1u);
    ASSERT_NE(entry(69)[4], 0u);
    ASSERT_EQ(qn3300ResetKeyCacheEntry(hal, 5), 1u);
    EXPECT_EQ(entry(5), (std::vector<uint32_t>{0, 0, 0, 0, 0, 7, 0, 0}));
    EXPECT_EQ(entry(69), (std::vector<uint32_t>{0, 0, 0, 0, 0, 7, 0, 0}));
}

TEST_F(KeyCache, ResetsOfTheWholeCacheInOneCallReadTheTypesAheadAndStayTrue)
{
    qn3300(hal)->keyCacheFeatures = 0x4;
    const HalKeyVal k = keyOf(HalCipher::Tkip, 16);
    ASSERT_EQ(qn3300SetKeyCacheEntry(hal, 5, &k, station, 0), 1u);
    regs = {};
    {
        const HalCall call{hal};
        for (uint16_t e = 0; e < 40; ++e)
            ASSERT_EQ(qn3300ResetKeyCacheEntry(hal, e), 1u);
        // A key set inside the run, over a type word already read ahead.
        ASSERT_EQ(qn3300SetKeyCacheEntry(hal, 50, &k, station, 0), 1u);
        for (uint16_t e = 40; e < 128; ++e)
            ASSERT_EQ(qn3300ResetKeyCacheEntry(hal, e), 1u);
    }
    std::set<unsigned> readCommands;
    std::set<unsigned> writeCommands;
    for (const auto& a : regs.accesses())
        (a.kind == zelsim::Registers::Kind::Read ? readCommands : writeCommands).insert(a.command);
    EXPECT_LE(readCommands.size(), 6u);
    // Past the first 32 the rest is read at once: the writes are held across one
    // read, not one every 32 entries.
    EXPECT_LE(writeCommands.size(), (regs.writes().size() + 61) / 62 + 1);
    for (unsigned e : {5u, 50u, 69u, 114u, 127u})
        EXPECT_EQ(entry(e), (std::vector<uint32_t>{0, 0, 0, 0, 0, 7, 0, 0})) << e;
}

TEST_F(KeyCache, ResetOfAHighTkipEntryWritesNothingPastTheCache)
{
    // Written while the MIC keys were not split, reset after they are.
    uint32_t status = 0;
    ASSERT_EQ(qn3300SetCapability(hal, HalCap::CipherSetting, 0, 0, &status), 1u);
    const HalKeyVal k = keyOf(HalCipher::Tkip, 16);
    ASSERT_EQ(qn3300SetKeyCacheEntry(hal, 100, &k, station, 0), 1u);
    ASSERT_EQ(qn3300SetCapability(hal, HalCap::CipherSetting, 0, 1, &status), 1u);
    regs = {};
    ASSERT_EQ(qn3300ResetKeyCacheEntry(hal, 100), 1u);
    EXPECT_EQ(writesAtOrAbove(keyBase + 32 * 128), 0u);
    EXPECT_EQ(entry(100)[5], 7u);
}

// MAC 0x40 keeps RIFS reception off on an HT20 channel while a WEP or TKIP key
// is in the cache; the receive delay register shows which.
class RifsKeys : public MacBench {
protected:
    static constexpr uint32_t rxDelay = 0x9918;
    static constexpr uint32_t delayWithRifs = 0x77;
    HalState* hal = nullptr;
    void SetUp() override
    {
        MacBench::SetUp();
        hal = chip(qnmac::V40);
        tune(hal, 5180, macchan::ht20At5GHz);
        regs.set(rxDelay, delayWithRifs);
    }
    uint32_t delay() { return regs.peek(rxDelay); }
};

TEST_F(RifsKeys, EachEntryCountsOnceSoTheLastResetRestoresRifs)
{
    const HalKeyVal wep = keyOf(HalCipher::Wep, 13);
    ASSERT_EQ(qn3300SetKeyCacheEntry(hal, 10, &wep, station, 0), 1u);
    EXPECT_EQ(delay(), 440u);
    // A rekey of the same entry and a key RIFS ignores.
    ASSERT_EQ(qn3300SetKeyCacheEntry(hal, 10, &wep, station, 0), 1u);
    const HalKeyVal ccm = keyOf(HalCipher::AesCcm, 16);
    ASSERT_EQ(qn3300SetKeyCacheEntry(hal, 11, &ccm, station, 0), 1u);
    EXPECT_EQ(qn3300(hal)->rifsKeyCount, 1u);

    ASSERT_EQ(qn3300ResetKeyCacheEntry(hal, 10), 1u);
    EXPECT_EQ(delay(), delayWithRifs);
    // Resets of entries that never counted cannot take the count below zero.
    ASSERT_EQ(qn3300ResetKeyCacheEntry(hal, 10), 1u);
    ASSERT_EQ(qn3300ResetKeyCacheEntry(hal, 11), 1u);
    EXPECT_EQ(qn3300(hal)->rifsKeyCount, 0u);
    ASSERT_EQ(qn3300SetKeyCacheEntry(hal, 12, &wep, station, 0), 1u);
    EXPECT_EQ(delay(), 440u);
    EXPECT_EQ(qn3300(hal)->rifsKeyCount, 1u);
}

TEST_F(RifsKeys, OtherChipsAndChannelsLeaveTheDelayAlone)
{
    const HalKeyVal wep = keyOf(HalCipher::Wep, 13);
    tune(hal, 5180, macchan::ht40At5GHz);
    ASSERT_EQ(qn3300SetKeyCacheEntry(hal, 10, &wep, station, 0), 1u);
    HalState* other = chip(qnmac::V80);
    tune(other, 5180, macchan::ht20At5GHz);
    ASSERT_EQ(qn3300SetKeyCacheEntry(other, 10, &wep, station, 0), 1u);
    EXPECT_TRUE(writesTo(rxDelay).empty());
}

} // namespace
} // namespace zel::test
