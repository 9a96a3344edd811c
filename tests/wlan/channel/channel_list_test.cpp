#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/wlan/tables_double.h"
#include "wlan/channel/channel_list.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_table.h"

namespace zel::test {
namespace {

// The device's mode bits of a channel.
constexpr uint32_t dev11a = 0x01, dev11b = 0x02, dev11g = 0x04, dev11ng = 0x40, dev11na = 0x80, devPassive = 0x1000;

struct Built {
    uint16_t frequency;
    Flags<ChanFlag> flags;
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
    ASSERT_EQ(wlanChanListBuild(adapter, list, WlanMode::A | WlanMode::B | WlanMode::G, false), Status::Done);
    // 11a rows come first; with 11g present 11b is not built.
    EXPECT_EQ(contents(list), (std::vector<Built>{{5180, chan::Mode11a},
                                                  {2412, chan::Mode11g},
                                                  {2437, chan::Mode11g | ChanFlag::Passive}}));
    EXPECT_EQ(list->channels[0].powers.maxTxPower[0], 5180 & 0x3f);  // the device's power arrays come along
    wlanChanListFree(list);

    // The alternate word: only the modes the regulatory choice keeps active.
    ASSERT_EQ(wlanChanListBuild(adapter, list, WlanMode::A | WlanMode::B, true), Status::Done);
    EXPECT_EQ(contents(list), (std::vector<Built>{{2412, chan::Mode11b}, {2437, chan::Mode11b}}));
}

TEST_F(ChannelList, HtModesReplaceTheirLegacyModes)
{
    t.deviceChannel(2437, dev11b | dev11g | dev11ng, 0);
    t.deviceChannel(5200, dev11a | dev11na, 0);
    ASSERT_EQ(wlanChanListBuild(adapter, list, WlanMode::A | WlanMode::B | WlanMode::G | WlanMode::Na | WlanMode::Ng, false),
              Status::Done);
    EXPECT_EQ(contents(list), (std::vector<Built>{{2437, chan::Mode11ng}, {5200, chan::Mode11na}}));
}

TEST_F(ChannelList, BuildFailures)
{
    WLAN_CHANNEL_LIST* const untouched = reinterpret_cast<WLAN_CHANNEL_LIST*>(0x1);
    WLAN_CHANNEL_LIST* out = untouched;
    EXPECT_EQ(wlanChanListBuild(adapter, out, WlanMode::A, false), Status::NotFound);  // no device list
    t.deviceChannel(2412, dev11b, dev11b);
    EXPECT_EQ(wlanChanListBuild(adapter, out, WlanMode::A, false), Status::NotFound);  // nothing qualifies
    world.failAllocationsFrom = world.allocations;
    EXPECT_EQ(wlanChanListBuild(adapter, out, WlanMode::B, false), Status::NoMemory);
    EXPECT_EQ(out, untouched);
    world.failAllocationsFrom = UINT32_MAX;
    world.wirelessModes = WlanMode::A;  // the hardware allows less than asked
    EXPECT_EQ(wlanChanListBuild(adapter, out, WlanMode::B, false), Status::NotFound);
}

TEST_F(ChannelList, UserListText)
{
    struct Case {
        const char* text;
        Status result;
        std::vector<uint16_t> frequencies;
        Flags<ChanFlag> mode;
    };
    const Case cases[] = {
        {"b1-11,36", Status::Done, {2412, 2417, 2422, 2427, 2432, 2437, 2442, 2447, 2452, 2457, 2462}, chan::Mode11b},
        {"a36-48", Status::Done, {5180, 5200, 5220, 5240}, chan::Mode11a},
        {"A5180", Status::Done, {5180}, chan::Mode11a},
        {"ng1,6", Status::Done, {2412, 2437}, chan::Mode11ng},
        {"na36", Status::Done, {5180}, chan::Mode11na},
        {"6", Status::Failed, {}, {}},        // 11a to start with: 2437 MHz is outside its band
        {"b11-1", Status::Failed, {}, {}},    // a range must rise
        {"b1, 6", Status::Failed, {}, {}},    // blanks are not in the syntax
        {"", Status::NotFound, {}, {}},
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
        EXPECT_EQ(config.clistParsed, c.result == Status::Done) << c.text;
        wlanChanListFree(config.pClist);
    }

    // A band letter after N keeps an earlier Qz mark.
    WLAN_CONFIG config{};
    ASSERT_EQ(wlanClistParse(adapter, "nxa36", 5, config), Status::Done);
    EXPECT_EQ(contents(config.pClist), (std::vector<Built>{{5180, chan::HtAll | ChanFlag::Qz | chan::Mode11a}}));
    wlanChanListFree(config.pClist);
}

TEST_F(ChannelList, UserListOnlyInAllowedModesAndAtMostAHundred)
{
    WLAN_CONFIG config{};
    world.wirelessModes = WlanMode::A;
    EXPECT_EQ(wlanClistParse(adapter, "b1,a36", 6, config), Status::Done);
    EXPECT_EQ(contents(config.pClist), (std::vector<Built>{{5180, chan::Mode11a}}));
    wlanChanListFree(config.pClist);

    world.wirelessModes = WlanMode::B;
    world.edges[2] = 6000;  // a wide 2.4 GHz band, to run past the limit
    EXPECT_EQ(wlanClistParse(adapter, "b2412-5999", 10, config), Status::Done);
    EXPECT_EQ(config.pClist->count, clistMaxChannels);
    wlanChanListFree(config.pClist);
}

TEST(Channel, NumbersAndFrequencies)
{
    struct Case {
        uint16_t frequency;
        Flags<ChanFlag> flags;
        uint16_t number;
    };
    const Case cases[] = {
        {2412, ChanFlag::Band2GHz, 1},   {2484, ChanFlag::Band2GHz, 14},   {2512, ChanFlag::Band2GHz, 15},
        {2532, ChanFlag::Band2GHz, 16},  {5180, ChanFlag::Band5GHz, 36},   {4920, ChanFlag::Numbering4GHz, 184},
        {4942, ChanFlag::PublicSafety, 5}, {4945, ChanFlag::PublicSafety, 10}, {5825, ChanFlag::Band5GHz, 165},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wlanFreqToChan(c.frequency, c.flags), c.number) << c.frequency;
        EXPECT_EQ(wlanChanToFreq(c.number, c.flags), c.frequency) << c.frequency;
    }
    EXPECT_EQ(wlanChanToFreq(184, ChanFlag::Band5GHz), 4920);  // high numbers count from 4 GHz
}

TEST(Channel, SameChannel)
{
    struct Case {
        uint16_t f1;
        Flags<ChanFlag> m1;
        uint16_t f2;
        Flags<ChanFlag> m2;
        bool same;
    };
    const Case cases[] = {
        {2437, chan::Mode11b, 2437, chan::Mode11g, true},
        {2437, chan::Mode11g, 2437, chan::ModeKelvo11g, false},
        {2437, chan::Mode11ng, 2437, chan::Mode11b, true},
        {5180, chan::Mode11a, 5180, chan::Mode11na, true},
        {5180, chan::Mode11a, 5180, chan::ModeKelvo11a, false},
        {5180, chan::Mode11a, 5200, chan::Mode11a, false},
        {2437, chan::Mode11g | ChanFlag::Passive, 2437, chan::Mode11g, true},
    };
    for (const Case& c : cases) {
        WLAN_CHANNEL a{};
        WLAN_CHANNEL b{};
        a.frequency = c.f1;
        a.flags = c.m1;
        b.frequency = c.f2;
        b.flags = c.m2;
        EXPECT_EQ(wlanChanIsSame(a, b), c.same) << c.f1 << "/" << c.m1.bits() << " " << c.m2.bits();
    }
}

TEST_F(ChannelList, LookupsSkipExcludedChannels)
{
    t.deviceChannel(2412, dev11g, 0);
    t.deviceChannel(2437, dev11g, 0);
    ASSERT_EQ(wlanChanListBuild(adapter, list, WlanMode::G, false), Status::Done);
    list->channels[0].flags.set(ChanFlag::Excluded);
    EXPECT_EQ(wlanChanListFirst(adapter, list), &list->channels[1]);
    EXPECT_EQ(wlanChanListNext(list, 2), nullptr);
    list->channels[1].flags.set(ChanFlag::Excluded);
    EXPECT_EQ(wlanChanListFirst(adapter, list), &list->channels[0]);  // all excluded: the first
    EXPECT_EQ(wlanChanListFind(adapter, list, chan::Mode11b, 2437), &list->channels[1]);
    EXPECT_EQ(wlanChanFindByNumber(list, 6), &list->channels[1]);
    EXPECT_EQ(wlanChanFindByNumber(list, 11), nullptr);
}

TEST_F(ChannelList, RebuildExcludesWhatTheModesNoLongerGive)
{
    t.deviceChannel(2412, dev11g, 0);
    t.deviceChannel(5180, dev11a, 0);
    ASSERT_EQ(wlanChanListBuild(adapter, adapter.activeConfig.pClist, WlanMode::A | WlanMode::G, false), Status::Done);
    adapter.activeConfig.wirelessModes = WlanMode::G;
    wlanChanListRebuild(adapter);
    EXPECT_EQ(contents(adapter.activeConfig.pClist),
              (std::vector<Built>{{5180, chan::Mode11a | ChanFlag::Excluded}, {2412, chan::Mode11g}}));
    wlanChanListFree(adapter.activeConfig.pClist);
}

TEST_F(ChannelList, FixupKeepsAnIndependentBssOffMarkedFiveGigahertzBands)
{
    struct Case {
        const char* name;
        bool countrySet, ignore11d, applied;
        uint32_t bssType;
        bool excludes;
    };
    const Case cases[] = {
        {"all hold", true, false, true, 2, true},
        {"no device country", false, false, true, 2, false},
        {"Country elements ignored", true, true, true, 2, false},
        {"no country heard", true, false, false, 2, false},
        {"infrastructure", true, false, true, 1, false},
    };
    t.deviceChannel(2412, dev11g, 0);
    t.deviceChannel(5180, dev11a, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(wlanChanListBuild(adapter, adapter.activeConfig.pClist, WlanMode::A | WlanMode::G, false), Status::Done);
        world.bandFlag = 1;
        world.countrySet = c.countrySet;
        adapter.activeConfig.ignore11dBeacon = c.ignore11d;
        adapter.countryApplied = c.applied;
        adapter.activeConfig.bssType = c.bssType;
        wlanChanListFixup(adapter);
        EXPECT_EQ(contents(adapter.activeConfig.pClist),
                  (std::vector<Built>{{5180, chan::Mode11a | (c.excludes ? ChanFlag::Excluded : Flags<ChanFlag>{})},
                                      {2412, chan::Mode11g}}));
        wlanChanListFree(adapter.activeConfig.pClist);
    }
}

// Scan lists are large; the cases keep theirs on the heap.
class QuietChannel : public ChannelList {
protected:
    std::unique_ptr<SCAN_LIST> scan = std::make_unique<SCAN_LIST>();

    void heard(WLAN_CHANNEL& channel, int32_t rssi)
    {
        BSSDESCR& bss = scan->entries[scan->count++];
        bss.channel = &channel;
        bss.rssi = rssi;
    }
    // 2.4 GHz channels 1 to 11 in 11g.
    void elevenChannels()
    {
        for (uint16_t f = 2412; f <= 2462; f += 5)
            t.deviceChannel(f, dev11g, dev11g);
        ASSERT_EQ(wlanChanListBuild(adapter, list, WlanMode::G, false), Status::Done);
    }
    uint16_t chosen(Flags<ChanFlag> modeFlags = chan::Mode11g)
    {
        const WLAN_CHANNEL* ch = wlanChanSelectQuiet(adapter, scan.get(), list, nullptr, modeFlags);
        return ch ? ch->frequency : 0;
    }
};

TEST_F(QuietChannel, TwoPointFourGigahertzPrefersClearChannelsAwayFromOtherBsss)
{
    elevenChannels();
    // Channels 1 and 11 score alike (each stands in for its missing neighbour);
    // the clock draws between them.
    world.nowMs = 1000;
    EXPECT_EQ(chosen(), 2412);
    world.nowMs = 1001;
    EXPECT_EQ(chosen(), 2462);
    // A BSS on channel 1 is felt on channels 2 to 5 as well: channel 11 wins alone.
    heard(list->channels[0], 40);
    world.nowMs = 1000;
    EXPECT_EQ(chosen(), 2462);
    heard(list->channels[10], 40);
    EXPECT_EQ(chosen(), 2437);
    for (uint32_t i = 0; i < list->count; ++i)
        list->channels[i].flags.set(ChanFlag::Excluded);
    EXPECT_EQ(chosen(), 0);
}

TEST_F(QuietChannel, FiveGigahertzWeighsPowerInTheLowBandAndTheNextChannel)
{
    t.deviceChannel(5180, dev11a, dev11a);
    t.deviceChannel(5200, dev11a, dev11a);
    t.deviceChannel(5745, dev11a, dev11a);
    ASSERT_EQ(wlanChanListBuild(adapter, list, WlanMode::A, false), Status::Done);
    // The low band starts at -3 x (20 dBm / 2) = -30, above it at -20.
    EXPECT_EQ(chosen(chan::Mode11a), 5180);
    // 5200 carries a BSS; 5180, one channel off, still hears it 18 dB weaker.
    heard(list->channels[1], 30);
    EXPECT_EQ(chosen(chan::Mode11a), 5745);
}

TEST_F(QuietChannel, RegulatedBandDrawsAnyChannelAndAdHocKeepsToItsMode)
{
    elevenChannels();
    world.bandFlag = 1;
    world.nowMs = 0x10000 + 7;  // only the low 16 bits of the clock count
    EXPECT_EQ(chosen(), 2412 + 5 * 7);
    world.bandFlag = 0;
    adapter.activeConfig.bssType = 2;
    EXPECT_EQ(chosen(chan::ModeKelvo11g), 0);  // no channel of that mode
    EXPECT_NE(chosen(chan::Mode11g), 0);
}

class AdHocChannel : public QuietChannel {
protected:
    BSSDESCR current{};
    void SetUp() override { world.current = &current; }
    void stationList(std::initializer_list<uint16_t> frequencies, uint32_t devModes, WlanModes modes)
    {
        for (uint16_t f : frequencies)
            t.deviceChannel(f, devModes, devModes);
        ASSERT_EQ(wlanChanListBuild(adapter, adapter.activeConfig.pClist, modes, false), Status::Done);
    }
    WLAN_CHANNEL& at(uint32_t i) { return adapter.activeConfig.pClist->channels[i]; }
    void TearDown() override
    {
        wlanChanListFree(adapter.activeConfig.pClist);
        QuietChannel::TearDown();
    }
};

TEST_F(AdHocChannel, TwoPointFourGigahertzTakesThePreferredChannelNoBssUses)
{
    stationList({2437, 2457, 2462}, dev11g, WlanMode::G);
    adapter.activeConfig.pCurChannel = &at(0);
    heard(at(1), 20);
    heard(at(2), 20);
    ASSERT_EQ(wlanSelectAdHocChannel(adapter, scan.get(), chan::Mode11g), 0);
    EXPECT_EQ(adapter.adhocChannelRecord.frequency, 2457);
    EXPECT_EQ(adapter.adhocChannelSource, 3u);
    EXPECT_EQ(current.channel, &at(1));

    scan->count = 1;  // 2457 only
    ASSERT_EQ(wlanSelectAdHocChannel(adapter, scan.get(), chan::Mode11g), 0);
    EXPECT_EQ(current.channel, &at(2));

    adapter.activeConfig.pCurChannel = &at(1);  // already on a preferred channel: it stays
    EXPECT_EQ(wlanSelectAdHocChannel(adapter, scan.get(), chan::Mode11g), 0);
    EXPECT_EQ(current.channel, &at(1));

    world.wirelessModes = WlanMode::A;
    EXPECT_EQ(wlanSelectAdHocChannel(adapter, scan.get(), chan::Mode11g), -1);
}

// An HT station asks for 11ng: a 2.4 GHz mode, chosen like 11g, on a board
// without 5 GHz.
TEST_F(AdHocChannel, ElevenNgIsATwoPointFourGigahertzMode)
{
    stationList({2437, 2457, 2462}, dev11g | dev11ng, WlanMode::G | WlanMode::Ng);
    world.bandModes2 = 0;
    adapter.activeConfig.pCurChannel = &at(0);
    heard(at(1), 20);
    ASSERT_EQ(wlanSelectAdHocChannel(adapter, scan.get(), chan::Mode11ng), 0);
    EXPECT_EQ(adapter.adhocChannelRecord.frequency, 2462);
    EXPECT_EQ(adapter.adhocChannelRecord.flags, chan::Mode11ng);
    EXPECT_EQ(adapter.adhocChannelSource, 3u);
}

TEST_F(AdHocChannel, FiveGigahertzTakesTheChannelAfterTheLastOneInUse)
{
    stationList({5180, 5200, 5220}, dev11a, WlanMode::A);
    world.bandModes2 = 1;
    heard(at(0), 20);
    ASSERT_EQ(wlanSelectAdHocChannel(adapter, scan.get(), chan::Mode11a), 0);
    EXPECT_EQ(adapter.adhocChannelRecord.frequency, 5200);
    EXPECT_EQ(adapter.adhocChannelRecord.flags, chan::Mode11a);
    EXPECT_EQ(current.channel, &at(1));
    heard(at(1), 20);
    ASSERT_EQ(wlanSelectAdHocChannel(adapter, scan.get(), chan::Mode11a), 0);
    EXPECT_EQ(current.channel, &at(2));
    adapter.activeConfig.pCurChannel = &at(0);  // the current channel is one of them: it stays
    ASSERT_EQ(wlanSelectAdHocChannel(adapter, scan.get(), chan::Mode11a), 0);
    EXPECT_EQ(current.channel, &at(0));

    // Under the device's country the channel is left as the country has it.
    world.countrySet = true;
    EXPECT_EQ(wlanSelectAdHocChannel(adapter, scan.get(), chan::Mode11a), 0);
    EXPECT_EQ(adapter.adhocChannelSource, 1u);
    EXPECT_EQ(current.channel, &at(0));

    // Without 5 GHz the descriptor loses its channel.
    world.bandModes2 = 0;
    EXPECT_EQ(wlanSelectAdHocChannel(adapter, scan.get(), chan::Mode11a), -1);
    EXPECT_EQ(adapter.adhocChannelSource, 0u);
    EXPECT_EQ(current.channel, nullptr);
}

TEST_F(AdHocChannel, KelvoKeepsWhatItHasEvenWithAnOlderChoiceOnRecord)
{
    stationList({2437, 2457}, dev11g, WlanMode::G);
    adapter.adhocChannelRecord = at(1);  // from an earlier 11g start
    EXPECT_EQ(wlanSelectAdHocChannel(adapter, scan.get(), chan::ModeKelvo11g), 0);
    EXPECT_EQ(current.channel, nullptr);
}

TEST_F(AdHocChannel, AUserChannelListKeepsItsChannel)
{
    stationList({2412}, dev11g, WlanMode::G);
    adapter.activeConfig.clistParsed = 1;
    current.channel = &at(0);
    adapter.adhocChannelSource = 9;
    EXPECT_EQ(wlanSelectAdHocChannel(adapter, scan.get(), chan::Mode11a), 0);
    EXPECT_EQ(current.channel, &at(0));
    EXPECT_EQ(adapter.adhocChannelSource, 9u);
}

} // namespace
} // namespace zel::test
