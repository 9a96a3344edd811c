#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "src/common/lmac/hal/regdomain/regdomain.h"
#include "tests/common/lmac/hal/hal_fixture.h"

namespace zel::test {
namespace {

constexpr HalModes dualBandModes = HalMode::A | HalMode::B | HalMode::G | HalMode::NaHt20 | HalMode::NgHt20 |
                                   HalMode::NaHt40Above | HalMode::NaHt40Below | HalMode::NgHt40Above |
                                   HalMode::NgHt40Below;
HalModes chipModes = dualBandModes;

// A chip family as the channel list sees it: both bands, and a radio that fills in
// the transmit powers.
class ChannelList : public HalBench {
protected:
    void SetUp() override
    {
        HalBench::SetUp();
        chipModes = dualBandModes;
        hal->priv.getWirelessModes = [](HalState*) { return chipModes; };
        hal->priv.getChannelEdges = [](HalState*, uint32_t flags, uint16_t* low, uint16_t* high) {
            if (flags & halchan::Band5GHz) {
                *low = 4920;
                *high = 6100;
                return true;
            }
            if (flags & halchan::Band2GHz) {
                *low = 2312;
                *high = 2732;
                return true;
            }
            return false;
        };
        hal->priv.radioChannelOp = [](HalState*, HalChannelSummary* list, uint32_t count) {
            for (uint32_t i = 0; i < count; ++i) {
                list[i].maxTxPower = 60;
                list[i].minTxPower = 2;
            }
            return true;
        };
        hal->nominalNoiseFloor = -112;
        summaries.resize(300);
    }

    uint32_t build(uint16_t country, HalModes modes, uint32_t capacity = 255)
    {
        count = 0;
        return regdomChannelsInit(hal, summaries.data(), capacity, &count, classes, sizeof(classes), &classCount,
                                  country, modes, 0, 0);
    }

    std::vector<uint16_t> frequencies(uint32_t flags) const
    {
        std::vector<uint16_t> out;
        for (uint32_t i = 0; i < count; ++i)
            if ((summaries[i].channelFlags & halchan::CompareMask) == flags)
                out.push_back(summaries[i].frequency);
        return out;
    }

    static std::vector<uint16_t> range(uint16_t low, uint16_t high, uint16_t step)
    {
        std::vector<uint16_t> out;
        for (uint32_t f = low; f <= high; f += step)
            out.push_back(static_cast<uint16_t>(f));
        return out;
    }

    std::vector<HalChannelSummary> summaries;
    uint32_t count = 0;
    uint8_t classes[10] = {};
    uint32_t classCount = 0;
};

TEST_F(ChannelList, UnitedStates)
{
    ASSERT_EQ(build(840, HalMode::A | HalMode::B | HalMode::G), 1u);
    std::vector<uint16_t> want11a;
    for (const auto& part : {range(5180, 5240, 20), range(5260, 5320, 20), range(5500, 5700, 20), range(5745, 5825, 20)})
        want11a.insert(want11a.end(), part.begin(), part.end());
    EXPECT_EQ(frequencies(0x140), want11a);
    EXPECT_EQ(frequencies(0xa0), range(2412, 2462, 5));
    EXPECT_EQ(frequencies(0xc0), range(2412, 2462, 5));
    EXPECT_EQ(count, want11a.size() + 2 * 11);

    for (uint32_t i = 0; i < count; ++i) {
        const HalChannelSummary& c = summaries[i];
        SCOPED_TRACE(c.frequency);
        const bool dfs = (c.frequency >= 5260 && c.frequency <= 5320) || (c.frequency >= 5500 && c.frequency <= 5700);
        EXPECT_EQ((c.privateFlags & (halpriv::Dfs | halpriv::NoAdhoc)) != 0, dfs);
        EXPECT_EQ((c.channelFlags & halchan::Passive) != 0, dfs);
        EXPECT_EQ(c.maxTxPower, 60);  // filled by the radio
        if (i > 0) {
            EXPECT_LE(summaries[i - 1].frequency, c.frequency);  // sorted
        }
    }
    EXPECT_EQ(hal->reg.currentCountry, 840);
    EXPECT_EQ(hal->reg.domain5GHz, 0x160);
    EXPECT_EQ(hal->reg.domain2GHz, 0xa10);
    EXPECT_EQ(hal->reg.iso[0], 'U');
    EXPECT_EQ(hal->reg.dfsRegion, 1);
    EXPECT_EQ(hal->channels.records[0].nfHistory[0].current, -112);
    EXPECT_EQ(hal->channels.records[0].maxTxPower, 60);
    EXPECT_NE(classCount, 0u);
}

TEST_F(ChannelList, Ht40AboveStepsForty)
{
    ASSERT_EQ(build(840, HalMode::NaHt40Above), 1u);
    const auto got = frequencies(0x20100);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], 5180);
    EXPECT_EQ(got[1], 5220);
}

TEST_F(ChannelList, PairThatDiffersFromTheEepromIsRefused)
{
    hal->reg.eepromCode = 0x37;  // an ETSI-like pair
    EXPECT_EQ(build(840, HalMode::A), 0u);
    EXPECT_EQ(build(276, HalMode::A), 1u);  // a country of the same pair
}

TEST_F(ChannelList, DebugCountryKeepsOnlyHtModesAndCapacityIsCapped)
{
    hal->reg.eepromCode = 0x1ff;
    ASSERT_EQ(build(countryDebug, dualBandModes, 300), 1u);
    EXPECT_EQ(count, 256u);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_NE(summaries[i].channelFlags & halchan::HtAny, 0u) << summaries[i].frequency;
}

TEST_F(ChannelList, DomainCodeResolvesWithoutAPair)
{
    hal->reg.eepromCode = 0x160;
    ASSERT_EQ(build(0, HalMode::A | HalMode::B), 1u);
    EXPECT_FALSE(frequencies(0x140).empty());
    EXPECT_TRUE(frequencies(0xa0).empty());  // the 5 GHz domain has no 2.4 GHz bands
}

TEST_F(ChannelList, CurrentChannelIsFoundAgainAfterARebuild)
{
    ASSERT_EQ(build(840, HalMode::A | HalMode::B), 1u);
    const HalChannelSummary on{.frequency = 5745, .channelFlags = 0x140};
    hal->channels.current = regdomChannelFind(hal, &on);
    ASSERT_NE(hal->channels.current, nullptr);
    ASSERT_EQ(build(840, HalMode::A), 1u);  // 2.4 GHz records gone: everything moved
    ASSERT_NE(hal->channels.current, nullptr);
    EXPECT_EQ(hal->channels.current->frequency, 5745);
    EXPECT_EQ(hal->channels.current, regdomChannelFind(hal, &on));
    ASSERT_EQ(build(840, HalMode::B), 1u);
    EXPECT_EQ(hal->channels.current, nullptr);  // no such channel any more
}

TEST_F(ChannelList, LookupsOfARecord)
{
    ASSERT_EQ(build(840, HalMode::A | HalMode::B | HalMode::G), 1u);
    const HalChannelSummary a{.frequency = 5180, .channelFlags = 0x140};
    const HalChannelSummary g{.frequency = 2437, .channelFlags = 0xc0};
    const HalChannelSummary none{.frequency = 5190, .channelFlags = 0x140};
    EXPECT_EQ(regdomCtlIndex(hal, &a), 0x10u);
    EXPECT_EQ(regdomCtlIndex(hal, &g), 0x12u);
    EXPECT_EQ(regdomCtlIndex(hal, &none), 255u);
    EXPECT_EQ(regdomChannelMaxPower(hal, &a, 40), 40u - 2 * 6);
    EXPECT_EQ(regdomChannelMaxPower(hal, &a, 4), 0u);
    EXPECT_EQ(regdomChannelAntennaMax(hal, &a), 6);

    HalChannel* record = regdomChannelFind(hal, &a);
    ASSERT_NE(record, nullptr);
    record->privateFlags |= halpriv::Blocked | halpriv::Dfs;  // radar seen
    EXPECT_EQ(regdomChannelFind(hal, &a), nullptr);
}

TEST_F(ChannelList, CountryTableLookups)
{
    EXPECT_EQ(regdomCountryByIso("JP"), 392);
    EXPECT_EQ(regdomCountryByIso("US"), 840);
    EXPECT_EQ(regdomCountryByIso("QQ"), 0);
    EXPECT_EQ(regdomBandMaxPower(5180), 17u);
    EXPECT_EQ(regdomBandMaxPower(5850), 0u);
    chipModes = HalMode::A | HalMode::B | HalMode::G | HalMode::DoubleRate2 | HalMode::NgHt40Above;
    // Argentina allows HT40 but not 2.4 GHz double rate.
    EXPECT_EQ(regdomCountryModes(hal, 32), HalMode::A | HalMode::B | HalMode::G | HalMode::NgHt40Above);
    EXPECT_TRUE(regdomCountryModes(hal, 999).empty());
}

TEST_F(ChannelList, PublicSafetyAndWorldRoaming)
{
    EXPECT_FALSE(regdomIsPublicSafety(hal));
    hal->reg.currentCountry = 842;
    EXPECT_TRUE(regdomIsPublicSafety(hal));  // with the empty code
    hal->reg.eepromCode = 0x8000 | 842;
    hal->reg.currentCountry = 0;
    EXPECT_TRUE(regdomIsPublicSafety(hal));

    RegdomInfo info{};
    hal->reg.eepromCode = 0x64;
    regdomInfoGet(hal, &info);
    EXPECT_EQ(info.worldRoaming, 1);
    hal->reg.eepromCode = 0x3a;
    regdomInfoGet(hal, &info);
    EXPECT_EQ(info.worldRoaming, 0);
}

} // namespace
} // namespace zel::test
