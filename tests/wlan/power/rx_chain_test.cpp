// The receive-chain power save, one tick at a time: what each state and traffic
// count lead to, the device calls and chip resets on the way, and the chain
// settings left behind when a reset cannot run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "wlan/channel/channel_change.h"
#include "wlan/cserv/cserv_state.h"
#include "wlan/mlme/action.h"
#include "wlan/power/power.h"
#include "wlan/power/rx_chain.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

struct ChainWorld {
    std::vector<std::string> calls;
    bool associated = true;
    bool independent = false;
    bool ht = true;
    int resetResult = 0;
};
ChainWorld world;
BSSDESCR currentBss{};

} // namespace

bool powerAssociated(const WLAN_DEV_INFO&) { return world.associated; }
bool cservIndependentBss(const WLAN_DEV_INFO&) { return world.independent; }
BSSDESCR* wlanCurrentBss(WLAN_DEV_INFO&) { return &currentBss; }
std::optional<uint16_t> wlanBssHtCapInfo(const BSSDESCR&)
{
    return world.ht ? std::optional<uint16_t>{0x000c} : std::nullopt;
}
int devSetConfigParam(DevGlueHandle*, uint32_t id, const uint32_t* value)
{
    world.calls.push_back("param " + std::to_string(id) + "=" + std::to_string(*value));
    return 0;
}
void devUpdateSmPwrsave(DevGlueHandle*) { world.calls.push_back("sm"); }
int wlanChipReset(WLAN_DEV_INFO&, uint32_t, uint32_t)
{
    world.calls.push_back("reset");
    return world.resetResult;
}
Status wlanSendSmPowerSave(WLAN_DEV_INFO&, uint32_t enable)
{
    world.calls.push_back("sm action " + std::to_string(enable));
    return Status::Done;
}

namespace {

using Calls = std::vector<std::string>;
constexpr uint32_t onMains = 1;    // ENABLED
constexpr uint32_t onBattery = 3;  // DISABLED
constexpr uint8_t allChains = 7;
constexpr uint8_t allLegacyChains = 3;

const Calls enterCalls{"param 2=1", "sm", "reset"};
const Calls leaveCalls{"param 2=7", "sm", "reset"};

struct TickCase {
    const char* name;
    RxChainState state;
    uint8_t tracking;
    uint8_t first;
    uint32_t countdown;
    uint32_t frames;
    // Then:
    RxChainState stateAfter;
    uint32_t countdownAfter;
    uint32_t framesAfter;
    Calls calls;
    uint8_t chainsAfter;  // rxChainSelect
    uint8_t trackingAfter = 0;
    bool associated = true;
    bool ht = true;
    int resetResult = 0;
    uint32_t ac = onBattery;
};

using S = RxChainState;
const TickCase tickCases[] = {
    {"EnterCutsTheChainsAndResetsTheChip", S::EnterRequested, 0, 0, 5, 0, S::OneChain, 5, 0, enterCalls, 1},
    {"AnEnterWhoseResetCannotRunRestoresTheChains", S::EnterRequested, 0, 0, 5, 0, S::EnterRequested, 5, 0,
     {"param 2=1", "sm", "reset", "param 2=7", "sm"}, allChains, 0, true, true, chipResetSkipped},
    {"LeaveGivesTheChainsBackAndTellsAnHtAccessPoint", S::LeaveRequested, 0, 0, 5, 0, S::AllChains, 5, 0,
     {"param 2=7", "sm", "reset", "sm action 0"}, allChains},
    {"LeaveTellsNoAccessPointWithoutHt", S::LeaveRequested, 0, 0, 5, 0, S::AllChains, 5, 0, leaveCalls, allChains,
     0, true, false},
    {"ALeaveWhoseResetCannotRunKeepsOneChain", S::LeaveRequested, 0, 0, 5, 0, S::LeaveRequested, 5, 0,
     {"param 2=7", "sm", "reset", "param 2=1", "sm"}, 1, 0, true, true, chipResetSkipped},
    {"TheFirstTrackedTickStartsAPeriod", S::AllChains, 1, 1, 2, 40, S::AllChains, 5, 0, {}, allChains, 1},
    {"WithinThePeriodTheCountdownRunsDown", S::AllChains, 1, 0, 3, 40, S::AllChains, 2, 40, {}, allChains, 1},
    {"TrafficAboveTheDisableThresholdRestoresAllChains", S::OneChain, 1, 0, 1, 501, S::AllChains, 5, 0,
     {"param 2=7", "sm", "reset", "sm action 0"}, allChains, 1},
    {"TrafficAtTheDisableThresholdKeepsOneChain", S::OneChain, 1, 0, 1, 500, S::OneChain, 5, 0, {}, 1, 1},
    {"TrafficBelowTheEnableThresholdAnnouncesAndAsksToEnter", S::AllChains, 1, 0, 1, 99, S::EnterRequested, 5, 0,
     {"sm action 1"}, allChains, 1},
    {"NoHtNoAnnouncement", S::AllChains, 1, 0, 1, 99, S::EnterRequested, 5, 0, {}, allChains, 1, true, false},
    {"TrafficAtTheEnableThresholdKeepsAllChains", S::AllChains, 1, 0, 1, 100, S::AllChains, 5, 0, {}, allChains, 1},
    {"AnEnterRequestIsCarriedOutBeforeTheCount", S::EnterRequested, 1, 0, 3, 7, S::OneChain, 2, 7, enterCalls, 1, 1},
    {"LostAssociationOnMainsStopsTrackingAndLeaves", S::OneChain, 1, 0, 3, 7, S::AllChains, 3, 7, leaveCalls,
     allChains, 0, false, true, 0, onMains},
    {"LostAssociationOnBatteryStopsTrackingAndKeepsOneChain", S::OneChain, 1, 0, 3, 7, S::OneChain, 3, 7, {}, 1, 0,
     false},
    {"UntrackedOneChainStays", S::OneChain, 0, 0, 3, 7, S::OneChain, 3, 7, {}, 1},
};

class RxChainTick : public testing::TestWithParam<TickCase> {
protected:
    void SetUp() override
    {
        world = {};
        WLAN_CONFIG& c = adapter->activeConfig;
        c.smpsEnable = 1;
        c.smpsTicks = 5;
        c.smpsDisableThreshold = 500;
        c.smpsEnableThreshold = 100;
    }
    std::unique_ptr<WLAN_DEV_INFO> adapter = std::make_unique<WLAN_DEV_INFO>();
};

TEST_P(RxChainTick, MovesAsTheTrafficSays)
{
    const TickCase& t = GetParam();
    world.associated = t.associated;
    world.ht = t.ht;
    world.resetResult = t.resetResult;
    adapter->powerPresets.values[static_cast<uint32_t>(PowerSource::Ac) - 1] = t.ac;
    RxChainPowerSave& smps = adapter->power.rxChain;
    const bool cut = t.state == S::OneChain || t.state == S::LeaveRequested;
    adapter->activeConfig.rxChainSelect = cut ? 1 : allChains;
    adapter->activeConfig.rxChainSelectLegacy = cut ? 1 : allLegacyChains;
    smps = {.tracking = t.tracking,
            .first = t.first,
            .countdown = t.countdown,
            .frameCount = t.frames,
            .state = static_cast<uint32_t>(t.state),
            .savedRxChainSelect = cut ? allChains : uint8_t{0},
            .savedRxChainSelectLegacy = cut ? allLegacyChains : uint8_t{0}};

    smpsPoll(*adapter);

    EXPECT_EQ(static_cast<RxChainState>(smps.state), t.stateAfter);
    EXPECT_EQ(smps.countdown, t.countdownAfter);
    EXPECT_EQ(smps.frameCount, t.framesAfter);
    EXPECT_EQ(smps.tracking, t.trackingAfter);
    EXPECT_EQ(smps.first, 0);
    EXPECT_EQ(world.calls, t.calls);
    EXPECT_EQ(adapter->activeConfig.rxChainSelect, t.chainsAfter);
    const uint8_t legacyAfter = t.chainsAfter == 1 ? 1 : allLegacyChains;
    EXPECT_EQ(adapter->activeConfig.rxChainSelectLegacy, legacyAfter);
}

INSTANTIATE_TEST_SUITE_P(Ticks, RxChainTick, testing::ValuesIn(tickCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A quiet association on battery: a period of low traffic asks for one chain,
// the next tick cuts the chains, and a busy period gives them back, with each
// setting the one remembered before the cut.
TEST_F(RxChainTick, AQuietThenBusyAssociationCutsAndRestoresTheChains)
{
    adapter->activeConfig.rxChainSelect = allChains;
    adapter->activeConfig.rxChainSelectLegacy = allLegacyChains;
    RxChainPowerSave& smps = adapter->power.rxChain;
    smps = {.tracking = 1, .first = 1, .countdown = 5, .state = static_cast<uint32_t>(S::AllChains)};
    for (int tick = 0; tick < 6; ++tick) {
        smpsFramesSeen(*adapter, 3);
        smpsPoll(*adapter);
    }
    EXPECT_EQ(world.calls, Calls{"sm action 1"});
    EXPECT_EQ(static_cast<RxChainState>(smps.state), S::EnterRequested);
    world.calls.clear();
    smpsPoll(*adapter);
    EXPECT_EQ(world.calls, enterCalls);
    EXPECT_EQ(static_cast<RxChainState>(smps.state), S::OneChain);
    EXPECT_EQ(adapter->activeConfig.rxChainSelectLegacy, 1);

    world.calls.clear();
    for (int tick = 0; tick < 4; ++tick) {
        smpsFramesSeen(*adapter, 200);
        smpsPoll(*adapter);
    }
    EXPECT_EQ(world.calls, (Calls{"param 2=7", "sm", "reset", "sm action 0"}));
    EXPECT_EQ(static_cast<RxChainState>(smps.state), S::AllChains);
    EXPECT_EQ(adapter->activeConfig.rxChainSelect, allChains);
    EXPECT_EQ(adapter->activeConfig.rxChainSelectLegacy, allLegacyChains);

    // Frames are counted only while tracking.
    smps.tracking = 0;
    smps.frameCount = 0;
    smpsFramesSeen(*adapter, 9);
    EXPECT_EQ(smps.frameCount, 0u);
}

// A link that goes down with one chain gives the settings and the device their
// chains back without a reset; in any other state it changes nothing.
TEST_F(RxChainTick, ALinkDownInOneChainRestoresTheSettingsWithoutAReset)
{
    RxChainPowerSave& smps = adapter->power.rxChain;
    adapter->activeConfig.rxChainSelect = 1;
    adapter->activeConfig.rxChainSelectLegacy = 1;
    smps = {.state = static_cast<uint32_t>(S::OneChain), .savedRxChainSelect = allChains,
            .savedRxChainSelectLegacy = allLegacyChains};
    smpsLinkDown(*adapter);
    EXPECT_EQ(static_cast<RxChainState>(smps.state), S::AllChains);
    EXPECT_EQ(adapter->activeConfig.rxChainSelect, allChains);
    EXPECT_EQ(adapter->activeConfig.rxChainSelectLegacy, allLegacyChains);
    EXPECT_EQ(world.calls, (Calls{"param 2=7", "sm"}));

    world.calls.clear();
    smps.state = static_cast<uint32_t>(S::EnterRequested);
    smpsLinkDown(*adapter);
    EXPECT_EQ(static_cast<RxChainState>(smps.state), S::EnterRequested);
    EXPECT_TRUE(world.calls.empty());
}

} // namespace
} // namespace zel

namespace zel {
// The adapter owns some of its blocks, so its take-down links the free; no case
// allocates through it.
void osMemFree(void* pointer, uint32_t) { std::free(pointer); }
} // namespace zel
