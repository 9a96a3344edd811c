// The channel and mode translations and the glue's channel lists.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/lmac/device/glue/channel_list.h"
#include "common/lmac/device/glue/channel_map.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/hal/regdomain/channel.h"
#include "sim/kernel/bench_fixture.h"

namespace zel {
namespace {

TEST(ChannelMap, StationModesBecomeHalModes)
{
    struct Case {
        uint32_t station, hal;
    };
    const Case cases[] = {
        {0x1, 0x1}, {0x2, 0x2}, {0x20, 0x40}, {0x40, 0x20}, {0x8000, 0x800}, {0x4000, 0x1000},
        {0x2000, 0x6000}, {0x1000, 0x18000}, {0x10, 0}, {0x100, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(staModesToHalModes(WlanModes::fromBits(c.station)).bits(), c.hal) << std::hex << c.station;
}

TEST(ChannelMap, Ht40ModeBringsItsHt20Mode)
{
    const WlanModes modes = staModesWithHt20(WlanMode::Na40);
    EXPECT_EQ(modes, WlanMode::Na40 | WlanMode::Na);
    EXPECT_EQ(staModesToHalModes(modes).bits(), 0x18000u | 0x1000u);
    EXPECT_EQ(staModesWithHt20(WlanMode::Ng40), WlanMode::Ng40 | WlanMode::Ng);
}

TEST(ChannelMap, ChannelModeBitsTakeTheMostSpecificKind)
{
    struct Case {
        uint32_t hal, modes, index;
    };
    const Case cases[] = {
        {0x2150, 0x20, 1}, {0x150, 0x8, 1},        {0xd0, 0x10, 4},     {0x140, 0x1, 0},
        {0xa0, 0x2, 2},    {0xc0, 0x4, 3},         {0x10080, 0x40, 7},  {0x10100, 0x80, 6},
        {0x20080, 0x100, 7}, {0x40100, 0x800, 6},  {0x340, 0x1001, 0},  {0x40c0, 0x4004, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chanModeBits(c.hal), c.modes) << std::hex << c.hal;
        EXPECT_EQ(chanModeIndex(c.hal), c.index) << std::hex << c.hal;
    }
}

TEST(ChannelMap, StationChannelFlagsBecomeHalFlags)
{
    struct Case {
        uint32_t station, cwm, hal;
    };
    const Case cases[] = {
        {0x1200, 0, 0xa0},       {0x1400, 0, 0xc0},        {0x2500, 0, 0x150},     {0x81400, 0, 0x10080},
        {0x81400, 1, 0x20080},   {0x82400, 0xff, 0x40100}, {0x1400, 1, 0xc0},      {0x12400, 0, 0x4140},
        {0x32400, 0, 0x4140},    {0x22400, 0, 0x8140},     {0x4400, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chanFlagsToHal(Flags<ChanFlag>::fromBits(c.station), static_cast<ExtChannelOffset>(c.cwm)), c.hal)
            << std::hex << c.station;
    EXPECT_EQ(staChanModeIndex(ChanFlag::Band2GHz | ChanFlag::Qz), 5u);
    EXPECT_EQ(staChanModeIndex(chan::Mode11ng), 7u);
}

TEST(ChannelMap, ChannelModesBecomeStationModes)
{
    EXPECT_EQ(halModesToStaModes(0x2 | 0x4 | 0x20 | 0x100 | 0x800).bits(), 0x4u | 0x8u | 0x2u | 0x2000u | 0x1000u);
}

class ChannelList : public zelsim::BenchTest {
protected:
    void TearDown() override
    {
        glueChannelListsFree(glue);
        BenchTest::TearDown();
    }
    static HalChannelSummary channel(uint16_t mhz, uint32_t flags, uint8_t priv = 0)
    {
        HalChannelSummary c{};
        c.frequency = mhz;
        c.channelFlags = flags;
        c.privateFlags = priv;
        c.maxTxPower = 30;
        c.maxRegPower = 20;
        return c;
    }
    DevGlueHandle glue{};
};

TEST_F(ChannelList, FirstListKeepsPassiveAndDfsChannelsOutOfActiveUse)
{
    const HalChannelSummary list[] = {channel(2437, 0xc0), channel(2437, 0x10080), channel(5260, 0x140, 0x12)};
    ASSERT_TRUE(glueChannelListBuild(glue, list, 3, 0x10));

    EXPECT_EQ(chanListModesGet(&glue, 2437), 0x44u);
    EXPECT_EQ(chanListModes2Get(&glue, 2437), 0x44u);
    EXPECT_EQ(chanListModesGet(&glue, 5260), 0x1u);
    EXPECT_EQ(chanListModes2Get(&glue, 5260), 0u);
    EXPECT_EQ(chanListModesGet(&glue, 5180), 0u);
    EXPECT_EQ(glue.dfs5GHz, 1);
    EXPECT_EQ(glue.active5GHz, 0);
    EXPECT_EQ(glue.active2GHz, 1);
    EXPECT_EQ(chanEdgeFlagGet(&glue, 3), 2437);
    EXPECT_EQ(chanEdgeFlagGet(&glue, 0), 5260);
    EXPECT_EQ(chanEdgeFlagGet(&glue, 4), 0);
    EXPECT_EQ(glueWirelessModesGet(&glue).bits(), 0x8u | 0x8000u | 0x1u);
    EXPECT_EQ(glueWirelessModes2Get(&glue).bits(), 0x8u | 0x8000u);
    EXPECT_EQ(glue.currentChannels->entries[0].maxTxPower[7], 30);
    EXPECT_EQ(glue.currentChannels->entries[0].regLimit[3], 40);
}

TEST_F(ChannelList, LaterListTakesActiveUseOnlyFromTheFirst)
{
    const HalChannelSummary first[] = {channel(2412, 0xc0), channel(2467, 0xc0, 0x10)};
    ASSERT_TRUE(glueChannelListBuild(glue, first, 2, 0x10));
    const HalChannelSummary later[] = {channel(2412, 0xc0), channel(2467, 0xc0), channel(2472, 0xc0)};
    ASSERT_TRUE(glueChannelListBuild(glue, later, 3, 0x20));

    EXPECT_EQ(chanListModes2Get(&glue, 2412), 0x4u);
    EXPECT_EQ(chanListModes2Get(&glue, 2467), 0u);  // passive in the first list
    EXPECT_EQ(chanListModesGet(&glue, 2472), 0x4u);
    EXPECT_EQ(chanListModes2Get(&glue, 2472), 0u);  // absent from the first list
    EXPECT_EQ(glue.savedChannels->count, 2);
}

TEST_F(ChannelList, DebugCountryReplacesTheSavedList)
{
    const HalChannelSummary first[] = {channel(2412, 0xc0)};
    ASSERT_TRUE(glueChannelListBuild(glue, first, 1, 0x10));
    const HalChannelSummary debug[] = {channel(2412, 0xc0), channel(2484, 0xa0)};
    ASSERT_TRUE(glueChannelListBuild(glue, debug, 2, glueDebugCountry));

    EXPECT_EQ(glue.savedChannels->count, 2);
    EXPECT_EQ(chanListModes2Get(&glue, 2484), 0x2u);
}

} // namespace
} // namespace zel
