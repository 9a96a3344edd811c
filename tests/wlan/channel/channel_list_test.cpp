#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/wlan/tables_double.h"
#include "wlan/channel/channel_list.h"

namespace zel::test {
namespace {

// The device's mode bits of a channel.
constexpr uint32_t dev11a = 0x01, dev11b = 0x02, dev11g = 0x04, dev11ng = 0x40, dev11na = 0x80, devPassive = 0x1000;

struct Built {
    uint16_t frequency;
    uint32_t flags;
    bool operator==(const Built&) const = default;
};

std::vector<Built> contents(const WLAN_CHANNEL_LIST* list)
{
    std::vector<Built> out;
    for (uint32_t i = 0; list && i < list->count; ++i)
        out.push_back({list->channels[i].frequency, list->channels[i].flags});
    return out;
}

class ChannelList : public ::testing::Test {
protected:
    TablesAdapter t;
    WLAN_DEV_INFO& adapter = t.adapter;
    WLAN_CHANNEL_LIST* list = nullptr;
    void TearDown() override
    {
        wlanChanListFree(list);
        EXPECT_EQ(world.liveAllocations, 0);
    }
};

TEST_F(ChannelList, BuildTakesModesInOrderAndDropsTheModesOthersCover)
{
    t.deviceChannel(2412, dev11b | dev11g, dev11b | dev11g);
    t.deviceChannel(2437, dev11b | dev11g | devPassive, dev11b);
    t.deviceChannel(5180, dev11a, 0);
    ASSERT_EQ(wlanChanListBuild(adapter, list, wmode::A | wmode::B | wmode::G, false), chanListDone);
    // 11a rows come first; with 11g present 11b is not built.
    EXPECT_EQ(contents(list), (std::vector<Built>{{5180, chan::Mode11a},
                                                  {2412, chan::Mode11g},
                                                  {2437, chan::Mode11g | chan::Passive}}));
    EXPECT_EQ(list->channels[0].powers.maxTxPower[0], 5180 & 0x3f);  // the device's power arrays come along
    wlanChanListFree(list);

    // The alternate word: only the modes the regulatory choice keeps active.
    ASSERT_EQ(wlanChanListBuild(adapter, list, wmode::A | wmode::B, true), chanListDone);
    EXPECT_EQ(contents(list), (std::vector<Built>{{2412, chan::Mode11b}, {2437, chan::Mode11b}}));
}

TEST_F(ChannelList, HtModesReplaceTheirLegacyModes)
{
    t.deviceChannel(2437, dev11b | dev11g | dev11ng, 0);
    t.deviceChannel(5200, dev11a | dev11na, 0);
    ASSERT_EQ(wlanChanListBuild(adapter, list, wmode::A | wmode::B | wmode::G | wmode::Na | wmode::Ng, false),
              chanListDone);
    EXPECT_EQ(contents(list), (std::vector<Built>{{2437, chan::Mode11ng}, {5200, chan::Mode11na}}));
}

TEST_F(ChannelList, BuildFailures)
{
    WLAN_CHANNEL_LIST* const untouched = reinterpret_cast<WLAN_CHANNEL_LIST*>(0x1);
    WLAN_CHANNEL_LIST* out = untouched;
    EXPECT_EQ(wlanChanListBuild(adapter, out, wmode::A, false), chanListNoChannel);  // no device list
    t.deviceChannel(2412, dev11b, dev11b);
    EXPECT_EQ(wlanChanListBuild(adapter, out, wmode::A, false), chanListNoChannel);  // nothing qualifies
    world.failAllocationsFrom = world.allocations;
    EXPECT_EQ(wlanChanListBuild(adapter, out, wmode::B, false), chanListNoMemory);
    EXPECT_EQ(out, untouched);
    world.failAllocationsFrom = UINT32_MAX;
    world.wirelessModes = wmode::A;  // the hardware allows less than asked
    EXPECT_EQ(wlanChanListBuild(adapter, out, wmode::B, false), chanListNoChannel);
}

TEST_F(ChannelList, UserListText)
{
    struct Case {
        const char* text;
        int result;
        std::vector<uint16_t> frequencies;
        uint32_t mode;
    };
    const Case cases[] = {
        {"b1-11,36", chanListDone, {2412, 2417, 2422, 2427, 2432, 2437, 2442, 2447, 2452, 2457, 2462}, chan::Mode11b},
        {"a36-48", chanListDone, {5180, 5200, 5220, 5240}, chan::Mode11a},
        {"A5180", chanListDone, {5180}, chan::Mode11a},
        {"ng1,6", chanListDone, {2412, 2437}, chan::Mode11ng},
        {"na36", chanListDone, {5180}, chan::Mode11na},
        {"6", chanListBadText, {}, 0},        // 11a to start with: 2437 MHz is outside its band
        {"b11-1", chanListBadText, {}, 0},    // a range must rise
        {"b1, 6", chanListBadText, {}, 0},    // blanks are not in the syntax
        {"", chanListNoChannel, {}, 0},
    };
    for (const Case& c : cases) {
        WLAN_CONFIG config{};
        EXPECT_EQ(wlanClistParse(adapter, c.text, static_cast<uint32_t>(std::strlen(c.text)), config), c.result)
            << c.text;
        std::vector<uint16_t> got;
        for (const Built& b : contents(config.pClist)) {
            got.push_back(b.frequency);
            EXPECT_EQ(wlanChanMode(b.flags), c.mode) << c.text;
        }
        EXPECT_EQ(got, c.frequencies) << c.text;
        EXPECT_EQ(config.clistParsed, c.result == chanListDone) << c.text;
        wlanChanListFree(config.pClist);
    }
}

TEST_F(ChannelList, UserListOnlyInAllowedModesAndAtMostAHundred)
{
    WLAN_CONFIG config{};
    world.wirelessModes = wmode::A;
    EXPECT_EQ(wlanClistParse(adapter, "b1,a36", 6, config), chanListDone);
    EXPECT_EQ(contents(config.pClist), (std::vector<Built>{{5180, chan::Mode11a}}));
    wlanChanListFree(config.pClist);

    world.wirelessModes = wmode::B;
    world.edges[2] = 6000;  // a wide 2.4 GHz band, to run past the limit
    EXPECT_EQ(wlanClistParse(adapter, "b2412-5999", 10, config), chanListDone);
    EXPECT_EQ(config.pClist->count, clistMaxChannels);
    wlanChanListFree(config.pClist);
}

TEST(Channel, NumbersAndFrequencies)
{
    struct Case {
        uint16_t frequency;
        uint32_t flags;
        uint16_t number;
    };
    const Case cases[] = {
        {2412, chan::Band2GHz, 1},   {2484, chan::Band2GHz, 14},   {2512, chan::Band2GHz, 15},
        {2532, chan::Band2GHz, 16},  {5180, chan::Band5GHz, 36},   {4920, chan::Numbering4GHz, 184},
        {4942, chan::PublicSafety, 5}, {4945, chan::PublicSafety, 10}, {5825, chan::Band5GHz, 165},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wlanFreqToChan(c.frequency, c.flags), c.number) << c.frequency;
        EXPECT_EQ(wlanChanToFreq(c.number, c.flags), c.frequency) << c.frequency;
    }
    EXPECT_EQ(wlanChanToFreq(184, chan::Band5GHz), 4920);  // high numbers count from 4 GHz
}

TEST(Channel, SameChannel)
{
    struct Case {
        uint16_t f1;
        uint32_t m1;
        uint16_t f2;
        uint32_t m2;
        bool same;
    };
    const Case cases[] = {
        {2437, chan::Mode11b, 2437, chan::Mode11g, true},
        {2437, chan::Mode11g, 2437, chan::ModeKelvo11g, false},
        {2437, chan::Mode11ng, 2437, chan::Mode11b, true},
        {5180, chan::Mode11a, 5180, chan::Mode11na, true},
        {5180, chan::Mode11a, 5180, chan::ModeKelvo11a, false},
        {5180, chan::Mode11a, 5200, chan::Mode11a, false},
        {2437, chan::Mode11g | chan::Passive, 2437, chan::Mode11g, true},
    };
    for (const Case& c : cases) {
        WLAN_CHANNEL a{};
        WLAN_CHANNEL b{};
        a.frequency = c.f1;
        a.flags = c.m1;
        b.frequency = c.f2;
        b.flags = c.m2;
        EXPECT_EQ(wlanChanIsSame(a, b), c.same) << c.f1 << "/" << c.m1 << " " << c.m2;
    }
}

TEST_F(ChannelList, LookupsSkipExcludedChannels)
{
    t.deviceChannel(2412, dev11g, 0);
    t.deviceChannel(2437, dev11g, 0);
    ASSERT_EQ(wlanChanListBuild(adapter, list, wmode::G, false), chanListDone);
    list->channels[0].flags |= chan::Excluded;
    EXPECT_EQ(wlanChanListFirst(adapter, list), &list->channels[1]);
    EXPECT_EQ(wlanChanListNext(list, 2), nullptr);
    list->channels[1].flags |= chan::Excluded;
    EXPECT_EQ(wlanChanListFirst(adapter, list), &list->channels[0]);  // all excluded: the first
    EXPECT_EQ(wlanChanListFind(adapter, list, chan::Mode11b, 2437), &list->channels[1]);
    EXPECT_EQ(wlanChanFindByNumber(list, 6), &list->channels[1]);
    EXPECT_EQ(wlanChanFindByNumber(list, 11), nullptr);
}

TEST_F(ChannelList, RebuildExcludesWhatTheModesNoLongerGive)
{
    t.deviceChannel(2412, dev11g, 0);
    t.deviceChannel(5180, dev11a, 0);
    ASSERT_EQ(wlanChanListBuild(adapter, adapter.activeConfig.pClist, wmode::A | wmode::G, false), chanListDone);
    adapter.activeConfig.wirelessModes = wmode::G;
    wlanChanListRebuild(adapter);
    EXPECT_EQ(contents(adapter.activeConfig.pClist),
              (std::vector<Built>{{5180, chan::Mode11a | chan::Excluded}, {2412, chan::Mode11g}}));
    wlanChanListFree(adapter.activeConfig.pClist);
}

} // namespace
} // namespace zel::test
