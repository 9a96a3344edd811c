// The channels of a started adapter, through NDIS on the bench: the channel
// list and the first channel for the board's own domain and for countries the
// registry names, a channel change down to the chip, the channel-width machine
// from start to halt, and the power mode the votes of several sources give.

#include <algorithm>
#include <optional>

#include "common/lmac/device/glue/channel_list.h"
#include "common/lmac/device/glue/channel_map.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "system_bench.h"
#include "wlan/channel/channel_change.h"
#include "wlan/channel/channel_list.h"
#include "wlan/channel/cwm.h"
#include "wlan/power/power.h"

namespace {

using namespace systest;

// What a channel of the station's list may be: there (active or passive) or not.
enum class Scan { Active, Passive, Absent };

struct ChannelCase {
    uint16_t frequency;
    Scan scan;
};

// Which halves of a 40 MHz pair a frequency may be in the device's list.
enum class Pair { None, Above, Below, Both };

struct PairCase {
    uint16_t frequency;
    Pair pair;
};

struct DomainCase {
    const char* name;
    uint16_t eepromCode;   // the board's regulatory code
    const char* ccode;     // the registry's country; null: its default
    const char* country;   // the two letters the adapter then holds, "" for none
    std::vector<ChannelCase> channels;
    std::vector<PairCase> pairs;
};

void PrintTo(const DomainCase& c, std::ostream* out) { *out << c.name; }

// The boards' codes: pair 0x10 (the FCC domains), and no code at all, under
// which any country may be chosen.
constexpr uint16_t fccPair = 0x10;
constexpr uint16_t noCode = 0;

// The registry's default country is refused on a dual-band board of a pair
// with another 5 GHz domain, so the board's own domains stay in force.
const DomainCase domainCases[] = {
    {"BoardDomain", fccPair, nullptr, "",
     {{2412, Scan::Active}, {2462, Scan::Active}, {2467, Scan::Absent}, {2484, Scan::Absent},
      {5180, Scan::Active}, {5240, Scan::Active}, {5260, Scan::Passive}, {5320, Scan::Passive},
      {5500, Scan::Passive}, {5700, Scan::Passive}, {5745, Scan::Active}, {5825, Scan::Active},
      {5170, Scan::Absent}, {5720, Scan::Absent}},
     {{2412, Pair::Above}, {2437, Pair::Both}, {2462, Pair::Below}, {5180, Pair::Above}, {5200, Pair::Below},
      {5260, Pair::None}, {5745, Pair::Above}, {5805, Pair::Below}, {5825, Pair::None}}},
    {"UnitedStates", noCode, "US", "US",
     {{2462, Scan::Active}, {2467, Scan::Absent}, {5260, Scan::Passive}, {5825, Scan::Active}},
     {{5180, Pair::Above}, {5825, Pair::None}}},
    {"Germany", noCode, "DE", "DE",
     {{2412, Scan::Active}, {5180, Scan::Active}, {5260, Scan::Passive}, {5700, Scan::Passive},
      {5745, Scan::Absent}, {5825, Scan::Absent}},
     {{5180, Pair::Above}, {5240, Pair::Below}, {5500, Pair::None}}},
    {"Japan", noCode, "JP", "JP",
     {{2412, Scan::Active}, {2472, Scan::Active}, {5180, Scan::Active}, {5240, Scan::Active},
      {5260, Scan::Absent}, {5500, Scan::Absent}, {5745, Scan::Absent}},
     {{5180, Pair::None}, {2437, Pair::None}}},
    {"China", noCode, "CN", "CN",
     {{5180, Scan::Active}, {5320, Scan::Passive}, {5500, Scan::Absent}},
     {{5180, Pair::Above}, {5320, Pair::None}}},
};

// A dual-band board (2.4 and 5 GHz, with HT) of the regulatory code given.
void installDualBandBoard(unsigned deviceIndex, uint16_t regulatoryCode)
{
    zelsim::adapter(deviceIndex)
        .registers()
        .setEeprom(zelsim::EepromBuilder{}
                       .macAddress(boardAddress(deviceIndex))
                       .bands(zelsim::eeprom1::bands2GHz | zelsim::eeprom1::bands5GHz)
                       .le16(zelsim::eeprom1::regDomain1, regulatoryCode)
                       .words());
}

class Channels : public SystemTest {
protected:
    Host::Adapter& bringUpDualBand(uint16_t regulatoryCode = fccPair, const char* ccode = nullptr)
    {
        if (ccode)
            zelsim::config().setString("ccode", ccode);
        EXPECT_EQ(host.driverEntry(), STATUS_SUCCESS);
        installDualBandBoard(0, regulatoryCode);
        return host.initialize({NdisMedium802_3}, 0);
    }

    static zel::WLAN_DEV_INFO& context(Host::Adapter& adapter)
    {
        return *static_cast<zel::WLAN_DEV_INFO*>(adapter.context());
    }

    static const zel::WLAN_CHANNEL* stationChannel(Host::Adapter& adapter, uint16_t frequency)
    {
        const zel::WLAN_CHANNEL_LIST* list = context(adapter).activeConfig.pClist;
        for (uint16_t i = 0; list && i < list->count; ++i)
            if (list->channels[i].frequency == frequency)
                return &list->channels[i];
        return nullptr;
    }

    static std::optional<uint32_t> deviceModes(Host::Adapter& adapter, uint16_t frequency)
    {
        const zel::GlueChannelList* list = context(adapter).glue->currentChannels;
        for (uint16_t i = 0; list && i < list->count; ++i)
            if (list->entries[i].frequency == frequency)
                return list->entries[i].modes;
        return std::nullopt;
    }

    // Runs `body` with the adapter's context on an NDIS fiber at PASSIVE_LEVEL.
    template <typename Body>
    void onNdisThread(Host::Adapter& adapter, Body body)
    {
        ASSERT_TRUE(zelsim::runOnNdisThread([&] { body(context(adapter)); }));
    }
};

class ChannelDomains : public Channels, public ::testing::WithParamInterface<DomainCase> {};

Pair pairOf(uint32_t modes)
{
    using namespace zel::chanmode;
    const bool above = (modes & (NgHt40Above | NaHt40Above)) != 0;
    const bool below = (modes & (NgHt40Below | NaHt40Below)) != 0;
    return above && below ? Pair::Both : above ? Pair::Above : below ? Pair::Below : Pair::None;
}

// The station's list holds what the domains give, with the passive mark where
// they forbid probing, in the 2.4 and 5 GHz HT modes; the device's list holds the
// 40 MHz pairs; the station starts on the first channel of its list.
TEST_P(ChannelDomains, ListAndFirstChannelFollowTheDomain)
{
    const DomainCase& c = GetParam();
    Host::Adapter& adapter = bringUpDualBand(c.eepromCode, c.ccode);
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    zel::WLAN_DEV_INFO& ctx = context(adapter);

    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ctx.activeConfig.currentCountry) + 1,
                          std::strlen(c.country)),
              c.country);
    if (*c.country == '\0') {
        EXPECT_EQ(ctx.activeConfig.currentCountry[1], 0);
    }

    const zel::WLAN_CHANNEL_LIST* list = ctx.activeConfig.pClist;
    ASSERT_NE(list, nullptr);
    for (uint16_t i = 0; i < list->count; ++i) {
        const zel::Flags<zel::ChanFlag> flags = list->channels[i].flags;
        const zel::Flags<zel::ChanFlag> expected =
            zel::wlanChanIs5GHz(flags) ? zel::chan::Mode11na : zel::chan::Mode11ng;
        EXPECT_EQ(zel::wlanChanMode(flags), expected) << list->channels[i].frequency;
        if (i > 0) {
            EXPECT_LT(list->channels[i - 1].frequency, list->channels[i].frequency);
        }
    }
    for (const ChannelCase& ch : c.channels) {
        const zel::WLAN_CHANNEL* found = stationChannel(adapter, ch.frequency);
        if (ch.scan == Scan::Absent) {
            EXPECT_EQ(found, nullptr) << ch.frequency;
            continue;
        }
        ASSERT_NE(found, nullptr) << ch.frequency;
        EXPECT_EQ(found->flags.any(zel::ChanFlag::Passive), ch.scan == Scan::Passive) << ch.frequency;
    }
    for (const PairCase& p : c.pairs) {
        const auto modes = deviceModes(adapter, p.frequency);
        ASSERT_TRUE(modes.has_value()) << p.frequency;
        EXPECT_EQ(pairOf(*modes), p.pair) << p.frequency;
    }

    const zel::WLAN_CHANNEL* current = zel::wlanCurrentChannel(ctx);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->frequency, list->channels[0].frequency);
    host.halt(adapter);
}

INSTANTIATE_TEST_SUITE_P(Domains, ChannelDomains, ::testing::ValuesIn(domainCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A country the board's code does not admit is not taken: the adapter starts
// with no country and the board's own list.
TEST_F(Channels, RefusedCountryKeepsTheBoardList)
{
    Host::Adapter& adapter = bringUpDualBand(fccPair, "DE");
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(context(adapter).activeConfig.currentCountry[1], 0);
    // The FCC list, not the German one.
    ASSERT_NE(stationChannel(adapter, 5825), nullptr);
    EXPECT_EQ(stationChannel(adapter, 2467), nullptr);
    host.halt(adapter);
}

// A band setting the 2.4 GHz board lacks (11a, the 5 GHz double rate, both, or a
// bit of no band) falls back to the board's own bands, as one it has keeps to it:
// the adapter starts with the 2.4 GHz channels and logs no error.
class NetBands : public Channels, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(NetBands, TheAdapterStartsOnTheBandsTheBoardHas)
{
    zelsim::config().setDword("NetBand", GetParam());
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS) << std::hex << adapter.status;
    EXPECT_TRUE(zelsim::errorLog().empty());
    EXPECT_NE(stationChannel(adapter, 2412), nullptr);
    EXPECT_EQ(stationChannel(adapter, 5180), nullptr);
    host.halt(adapter);
}

INSTANTIATE_TEST_SUITE_P(Values, NetBands, ::testing::Values(0x1u, 0x2u, 0x3u, 0x10u, 0x4u, 0x8u, 0xF71Fu));

// A change to a 5 GHz channel goes down through the device to the chip's reset:
// the chip is reset, its PLL set for the new band, it runs as a station again,
// and the station is on the channel afterwards.
TEST_F(Channels, ChannelChangeReachesTheChipReset)
{
    Host::Adapter& adapter = bringUpDualBand();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    zelsim::Registers& chip = zelsim::adapter(0).registers();
    const auto* target = stationChannel(adapter, 5180);
    ASSERT_NE(target, nullptr);
    const std::vector<uint32_t> pllAtStart = chip.writesTo(zelsim::chip::pllControl);
    ASSERT_FALSE(pllAtStart.empty());

    const size_t before = chip.writes().size();
    int result = -2;
    onNdisThread(adapter, [&](zel::WLAN_DEV_INFO& ctx) {
        result = zel::wlanSetChannel(ctx, const_cast<zel::WLAN_CHANNEL*>(target));
    });
    EXPECT_EQ(result, 0);
    zelsim::runUntilIdle();

    const std::vector<zelsim::Registers::Write> after(chip.writes().begin() + static_cast<ptrdiff_t>(before),
                                                      chip.writes().end());
    const auto wrote = [&](uint32_t address) {
        return std::count_if(after.begin(), after.end(), [&](const auto& w) { return w.address == address; });
    };
    EXPECT_GT(wrote(zelsim::chip::resetControl), 0);
    EXPECT_GT(wrote(zelsim::chip::pllControl), 0);
    const auto pll = std::find_if(after.rbegin(), after.rend(),
                                  [](const auto& w) { return w.address == zelsim::chip::pllControl; });
    ASSERT_NE(pll, after.rend());
    EXPECT_NE(pll->value, pllAtStart.back()) << "the PLL is set for 5 GHz";
    constexpr uint32_t staId1 = 0x8004;
    constexpr uint32_t roleBits = 0x10030000;   // bit 28 and the ad hoc and access-point bits
    constexpr uint32_t stationRole = 0x10000000;
    EXPECT_EQ(chip.peek(staId1) & roleBits, stationRole) << std::hex << chip.peek(staId1);
    const zel::WLAN_CHANNEL* current = zel::wlanCurrentChannel(context(adapter));
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->frequency, 5180);
    host.halt(adapter);
    EXPECT_TRUE(lastCommandTransferIsTerminator(0));
}

// On each board a channel change goes down through the device and the chip's
// reset to the radio, which is tuned to the new channel, the station's channel then.
class BoardChannels : public Channels, public ::testing::WithParamInterface<zelsim::Board> {
protected:
    OnBoard board_{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Boards, BoardChannels, ::testing::ValuesIn(boards), boardTestName);

TEST_P(BoardChannels, AChannelChangeRetunesTheRadio)
{
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    zelsim::Adapter& board = zelsim::adapter(0);
    ASSERT_TRUE(board.tunedChannel().has_value());
    const auto* target = stationChannel(adapter, 2462);
    ASSERT_NE(target, nullptr);
    const size_t tuningsBefore = board.tunings().size();

    int result = -2;
    onNdisThread(adapter, [&](zel::WLAN_DEV_INFO& ctx) {
        result = zel::wlanSetChannel(ctx, const_cast<zel::WLAN_CHANNEL*>(target));
    });
    EXPECT_EQ(result, 0);
    zelsim::runUntilIdle();

    EXPECT_GT(board.tunings().size(), tuningsBefore);
    ASSERT_TRUE(board.tunedChannel().has_value());
    EXPECT_EQ(board.tunedChannel()->frequency, 2462);
    const zel::WLAN_CHANNEL* current = zel::wlanCurrentChannel(context(adapter));
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->frequency, 2462);
    host.halt(adapter);
    EXPECT_TRUE(lastCommandTransferIsTerminator(0));
}

// The width machine exists from the start on an HT board, in its first state and
// not running; a halt while its tick is armed and re-arming stops it and leaves
// no timer behind (the verifier looks at the end of the test).
TEST_F(Channels, WidthMachineAttachedAtStartAndStoppedAtHalt)
{
    Host::Adapter& adapter = bringUpDualBand();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    zel::CWM_INFO* cwm = context(adapter).pCwm.get();
    ASSERT_NE(cwm, nullptr);
    EXPECT_EQ(cwm->ac_running, 0);
    EXPECT_EQ(cwm->ac_state, zel::CwmState::ExtClear);
    // The station stays on its channel: no connection poll starts a scan.
    context(adapter).mediaStreamMode = 1;

    // Run the tick as a started machine would: it re-arms itself every period.
    onNdisThread(adapter, [&](zel::WLAN_DEV_INFO& ctx) {
        cwm->ac_running = 1;
        EXPECT_EQ(zel::osTimerSet(cwm->timer, 100, &ctx, 0), 0);
    });
    zelsim::advanceMs(350);
    EXPECT_EQ(cwm->timer.armedCount, 1);

    host.halt(adapter);
    EXPECT_TRUE(adapter.halted);
    zelsim::advanceMs(500);
}

// Power votes: the radio switched off puts the device to full sleep; a vote for
// full power outranks it and wakes the device; releasing the vote sends it back
// to sleep; the radio on again wakes it. Each mode is seen in the chip's wake
// register and its RTC status.
TEST_F(Channels, PowerVotesArbitratedAndTheDeviceFollows)
{
    Host::Adapter& adapter = bringUpDualBand();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    zel::WLAN_DEV_INFO& ctx = context(adapter);
    zelsim::Registers& chip = zelsim::adapter(0).registers();

    using zel::PowerSource;
    using zel::PowerSourceValue;
    const auto vote = [&](PowerSource source, uint32_t value) {
        zel::Status result = zel::Status::Failed;
        onNdisThread(adapter, [&](zel::WLAN_DEV_INFO& c) {
            result = zel::powerSet(c, static_cast<uint32_t>(source), value, 0, nullptr);
        });
        zelsim::runUntilIdle();
        return result;
    };
    const auto awake = [&] {
        return (chip.peek(zelsim::chip::rtcStatus) & zelsim::chip::rtcStatusMask) == zelsim::chip::rtcAwake;
    };
    const uint32_t radioOff = static_cast<uint32_t>(PowerSourceValue::DISABLE);
    const uint32_t radioOn = static_cast<uint32_t>(PowerSourceValue::ENABLE);
    const uint32_t fullPower = static_cast<uint32_t>(zel::PowerLevel::SET_PWR_TO_3);
    const uint32_t releaseFullPower = static_cast<uint32_t>(zel::PowerLevel::REDUCE_PWR_FROM_3);

    ASSERT_EQ(ctx.power.powerMode, zel::PowerMode::D0);
    ASSERT_TRUE(awake());

    EXPECT_EQ(vote(PowerSource::Radio, radioOff), zel::Status::Done);
    EXPECT_EQ(ctx.power.powerMode, zel::PowerMode::D2);
    EXPECT_FALSE(awake());
    const size_t wakeWrites = chip.writesTo(zelsim::chip::forceWake).size();

    EXPECT_EQ(vote(PowerSource::Level, fullPower), zel::Status::Done);
    EXPECT_EQ(ctx.power.powerMode, zel::PowerMode::D0);
    EXPECT_TRUE(awake());
    EXPECT_GT(chip.writesTo(zelsim::chip::forceWake).size(), wakeWrites);

    // A second vote for the same level is counted, and so must be released twice.
    EXPECT_EQ(vote(PowerSource::Level, fullPower), zel::Status::Done);
    EXPECT_EQ(vote(PowerSource::Level, releaseFullPower), zel::Status::Done);
    EXPECT_EQ(ctx.power.powerMode, zel::PowerMode::D0);
    EXPECT_EQ(vote(PowerSource::Level, releaseFullPower), zel::Status::Done);
    EXPECT_EQ(ctx.power.powerMode, zel::PowerMode::D2);
    EXPECT_FALSE(awake());

    EXPECT_EQ(vote(PowerSource::Radio, radioOn), zel::Status::Done);
    EXPECT_EQ(ctx.power.powerMode, zel::PowerMode::D0);
    EXPECT_TRUE(awake());

    // A source the arbitration does not know is refused and changes nothing.
    EXPECT_EQ(vote(static_cast<PowerSource>(zel::powerSourceLast + 1), 0), zel::Status::NotFound);
    EXPECT_EQ(ctx.power.powerMode, zel::PowerMode::D0);
    host.halt(adapter);
}

} // namespace
