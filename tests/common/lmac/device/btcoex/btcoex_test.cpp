// Bluetooth coexistence on a device that has it enabled: the events as their
// senders send them, judged by what reaches the HAL's arbiter methods, the GPIO
// pin, the generic timers and the target's coexistence command.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/lmac/device/btcoex/btcoex.h"
#include "common/lmac/device/btcoex/scheme.h"
#include "common/lmac/device/gen_timer.h"
#include "ndis/adapter.h"
#include "tests/common/lmac/device/bench/device_bench.h"

namespace zel {
namespace {

using test::benchSecond;
using test::DeviceBench;

constexpr uint16_t wmiBtCoex = 34;

// What the arbiter, the pin and the timers were asked to do.
struct CoexHal {
    std::vector<std::string> calls;
    uint32_t btWeight = 0, wlanWeight = 0;
    uint32_t pinLevel = 1;
    int32_t pinArmedFor = -1;  // last level armed; 2 disarmed
    uint32_t tsf = 100'000;
    uint32_t freeTimers = 0xff;
    unsigned timersHeld = 0;
    struct Start {
        uint32_t index, next, period;
    };
    std::vector<Start> starts;
    unsigned paramSets = 0;
    unsigned beaconConfigs = 0;
    uint32_t lastParam = 0, lastParamOn = 0;
};
CoexHal coex;

void installHal(HalMethodTable& m)
{
    m.btCoexSetInfo = [](HalState*, const HalBtCoexInfo*) { coex.calls.push_back("info"); };
    m.btCoexConfig = [](HalState*, const HalBtCoexConfig*) { coex.calls.push_back("config"); };
    m.btCoexSetQcuThresh = [](HalState*, uint32_t) {};
    m.btCoexSetBmissThresh = [](HalState*, uint8_t) {};
    m.btCoexSetWeights = [](HalState*, uint16_t bt, uint32_t wlan) {
        coex.btWeight = bt;
        coex.wlanWeight = wlan;
    };
    m.btCoexSetParameter = [](HalState*, uint32_t id, uint32_t on) {
        ++coex.paramSets;
        coex.lastParam = id;
        coex.lastParamOn = on;
    };
    m.btCoexDisable = [](HalState*) { coex.calls.push_back("disable"); };
    m.btCoexEnable = [](HalState*) -> uint32_t { return coex.calls.push_back("enable"), 1; };
    m.gpioGet = [](HalState*, uint32_t) -> uint32_t { return coex.pinLevel; };
    m.gpioSetIntr = [](HalState*, uint32_t, uint32_t level) -> uint32_t {
        coex.pinArmedFor = static_cast<int32_t>(level);
        return 1;
    };
    m.getTsf32 = [](HalState*) -> uint32_t { return coex.tsf; };
    m.hwTimerAlloc = [](HalState*) -> int32_t {
        for (int32_t i = 0; i < 8; ++i)
            if ((coex.freeTimers & (1u << i)) != 0) {
                coex.freeTimers &= ~(1u << i);
                ++coex.timersHeld;
                return i;
            }
        return -1;
    };
    m.hwTimerFree = [](HalState*, uint32_t index) {
        coex.freeTimers |= 1u << index;
        --coex.timersHeld;
    };
    m.hwTimerStart = [](HalState*, uint32_t index, uint32_t next, uint32_t period) {
        coex.starts.push_back({index, next, period});
    };
    m.hwTimerStop = [](HalState*, uint32_t) {};
    // The beacon timers are programmed again whenever Bluetooth's side changes.
    m.getTsf64 = [](HalState*) -> uint64_t { return coex.tsf; };
    m.setStaBeaconTimers = [](HalState*, const HalBeaconState*) { ++coex.beaconConfigs; };
}

struct Settings {
    uint8_t mode = 4;
    uint16_t agent = 0;
    uint8_t scheme = 2;
    uint8_t period = 40;
    uint8_t duty = 50;
    uint8_t stomp = 2;
    uint8_t aggrLimit = 0;
    uint32_t disablePta = 0;
};

class BtCoex : public DeviceBench {
protected:
    void SetUp() override
    {
        DeviceBench::SetUp();
        coex = {};
        installHal(rig.hal.state.methods);
        zel_gen_timer_attach(rig.device);
        rig.device->radio.curchan.frequency = 2437;
        saved_ = rig.os->stateFlags;
        rig.os->stateFlags.set(AdapterState::TimersMayRun | AdapterState::TimersInitialised);
    }
    void TearDown() override
    {
        onNdis([&] { zel_bt_coex_detach(rig.device); });
        EXPECT_EQ(coex.timersHeld, 0u) << "a generic timer outlived the device";
        rig.os->stateFlags = saved_;
        DeviceBench::TearDown();
    }
    Flags<AdapterState> saved_;

    void attach(const Settings& s)
    {
        ZelDevAttachParams& p = rig.device->attach;
        p.btCoexEnable = s.mode;
        p.btModule = 1;
        p.btActiveGpioSelect = 7;
        p.btActivePolarity = 1;
        p.btScheme = s.scheme;
        p.btPeriod = s.period;
        p.btDutyCycle = s.duty;
        p.btCoexStompType = s.stomp;
        p.btCoexAggrLimit = s.aggrLimit;
        p.btCoexAgent = s.agent;
        p.btCoexDisablePta = s.disablePta;
        onNdis([&] { zel_bt_coex_attach(rig.device); });
    }
    uint32_t send(uint32_t code, void* argument = nullptr)
    {
        uint32_t handled = 0;
        onNdis([&] { handled = zel_bt_coex_event(rig.device, code, argument); });
        return handled;
    }
    uint32_t sendWord(uint32_t code, uint32_t value) { return send(code, &value); }
    void link(uint32_t kind, uint32_t operation, uint32_t flag, uint32_t handle)
    {
        uint32_t record[5] = {kind, operation, 0, flag, handle};
        send(13, record);
    }
    uint32_t scheme() { return zel_bt_coex_state_get(rig.device, 0); }
    uint32_t busy() { return zel_bt_coex_state_get(rig.device, 1); }
    const ZelBtCoexState& state() const { return rig.device->btCoex; }
    ZelBtCoexScheme& object() { return rig.device->btCoex.storage; }
    void request(uint32_t code)
    {
        onNdis([&] { zel_bt_coex_request(rig.device, code); });
    }
    void fire(zel_gen_timer* timer)
    {
        onNdis([&] { timer->trigger(timer->argument); });
    }
    // duty, period and stomp type of the last coexistence command the target took.
    std::vector<uint8_t> lastCommand() const
    {
        const auto all = rig.target->wmiCommands(wmiBtCoex);
        if (all.empty())
            return {};
        const auto& p = all.back().payload;
        return {p[1], static_cast<uint8_t>(p[3]), p[4]};
    }
};

// The configured profile of each scheme comes into force at interface up and
// leaves at interface down.
struct SchemeCase {
    uint8_t scheme;
    uint32_t wlanWeight;
    size_t timerStarts;
    int32_t pinArmedFor;
    std::vector<uint8_t> commandAfterDown;
};

class SchemeInForce : public BtCoex, public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(SchemeInForce, ComesWithInterfaceUpAndGoesWithDown)
{
    const SchemeCase& c = GetParam();
    attach({.scheme = c.scheme});
    ASSERT_TRUE(rig.device->flags2.any(DevFlag2::BtCoexActive));
    EXPECT_EQ(send(0), 1u);
    EXPECT_EQ(scheme(), c.scheme);
    EXPECT_TRUE(zel_bt_coex_connected(rig.device));
    EXPECT_EQ(state().btWeight, 0xff55u);
    EXPECT_EQ(state().wlanWeight, c.wlanWeight);
    EXPECT_EQ(lastCommand(), (std::vector<uint8_t>{50, 40, 2}));
    EXPECT_EQ(coex.starts.size(), c.timerStarts);
    EXPECT_EQ(coex.pinArmedFor, c.pinArmedFor);

    send(1);
    EXPECT_EQ(scheme(), 0u);
    EXPECT_EQ(coex.calls.back(), "disable");
    EXPECT_EQ(coex.timersHeld, 0u);
    EXPECT_FALSE(zel_bt_coex_uses_gpio_intr(rig.device));
    EXPECT_EQ(lastCommand(), c.commandAfterDown);
}

INSTANTIATE_TEST_SUITE_P(Schemes, SchemeInForce,
                         ::testing::Values(SchemeCase{1, 0xa8a8, 0, 0, {50, 40, 2}},
                                           SchemeCase{2, 0xa8a8, 1, -1, {50, 40, 2}},
                                           SchemeCase{3, 0, 0, -1, {0, 0, 3}}));

TEST_F(BtCoex, OffOrTwoWireModesTakeNoEvents)
{
    attach({.mode = 2});
    EXPECT_EQ(send(0), 0u);
    EXPECT_EQ(scheme(), 0u);
    // The pin is armed for the active level; each change re-arms it for the other.
    EXPECT_EQ(coex.pinArmedFor, 1);
    ASSERT_TRUE(zel_bt_coex_uses_gpio_intr(rig.device));
    coex.pinLevel = 0;
    zel_bt_coex_gpio_intr(rig.device);
    EXPECT_EQ(coex.pinArmedFor, 1);
    coex.pinLevel = 1;
    zel_bt_coex_gpio_intr(rig.device);
    EXPECT_EQ(coex.pinArmedFor, 0);
}

TEST_F(BtCoex, UnknownSchemeOrNoTimerLeavesNothingInForce)
{
    attach({.scheme = 4});
    send(0);
    EXPECT_EQ(scheme(), 0u);
    send(1);
    coex.freeTimers = 0x1;  // one timer: scheme 2 needs two
    rig.device->attach.btScheme = 2;
    send(0);
    EXPECT_EQ(scheme(), 0u);
    EXPECT_EQ(coex.timersHeld, 0u);
    EXPECT_EQ(zel_bt_coex_state_get(rig.device, 7), 0xffffffffu);
}

TEST_F(BtCoex, HostTimeDivisionWindows)
{
    attach({.scheme = 2});
    send(0);
    ASSERT_EQ(coex.starts.size(), 1u);
    EXPECT_EQ(coex.starts[0].next, coex.tsf + 40'000);
    EXPECT_EQ(coex.starts[0].period, 40'000u);

    coex.tsf += 40'000;
    fire(object().timer1);  // WLAN window: stomp weights, Bluetooth window timed
    ASSERT_EQ(coex.starts.size(), 2u);
    EXPECT_EQ(coex.starts[1].next, coex.tsf + 20'000);
    EXPECT_EQ(coex.starts[1].period, 400'000u);
    EXPECT_EQ(coex.wlanWeight, 0xa8a8u);

    coex.wlanWeight = 0x1234;  // marks the stomp weights
    fire(object().timer2);     // the first Bluetooth window only marks a request
    EXPECT_EQ(coex.wlanWeight, 0x1234u);
    request(3);                // which a request 3 clears at once
    EXPECT_EQ(coex.wlanWeight, 0xa8a8u);
    EXPECT_EQ(object().tdm.flags & bttdm::RequestPending, 0);
}

TEST_F(BtCoex, ConfiguredWeightSplitsForStompTwo)
{
    rig.device->attach.btCoexWeight = 0x11112222;
    attach({.scheme = 2});
    send(0);
    fire(object().timer1);
    EXPECT_EQ(coex.btWeight, 0x2222u);
    EXPECT_EQ(coex.wlanWeight, 0x1111u);
}

class PulseLock : public BtCoex, public ::testing::WithParamInterface<std::pair<uint32_t, bool>> {};

TEST_P(PulseLock, LocksOnlyStrictlyInsideTheWindow)
{
    const auto [width, locks] = GetParam();
    attach({.scheme = 1});
    send(0);
    coex.pinLevel = 1;
    zel_bt_coex_gpio_intr(rig.device);
    const uint32_t start = coex.tsf;
    coex.tsf += width;
    coex.pinLevel = 0;
    zel_bt_coex_gpio_intr(rig.device);
    if (locks) {
        ASSERT_EQ(coex.starts.size(), 1u);
        EXPECT_EQ(coex.starts[0].next, start + 3765);
        EXPECT_EQ(coex.starts[0].period, 3750u);
        EXPECT_EQ(coex.pinArmedFor, 2);
        EXPECT_FALSE(zel_bt_coex_uses_gpio_intr(rig.device));
    } else {
        EXPECT_TRUE(coex.starts.empty());
        EXPECT_EQ(coex.pinArmedFor, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, PulseLock,
                         ::testing::Values(std::pair{1010u, false}, std::pair{1011u, true}, std::pair{1219u, true},
                                           std::pair{1220u, false}));

TEST_F(BtCoex, PulseSchemeResyncsAndRefusesRequestsWhileSearching)
{
    attach({.scheme = 1});
    send(0);
    auto lock = [&] {
        coex.pinLevel = 1;
        zel_bt_coex_gpio_intr(rig.device);
        coex.tsf += 1100;
        coex.pinLevel = 0;
        zel_bt_coex_gpio_intr(rig.device);
        ASSERT_EQ(state().timer1Armed, 1u);
    };
    lock();
    coex.pinLevel = 1;
    for (int i = 0; i < 51; ++i)
        fire(object().timer1);
    EXPECT_EQ(state().timer1Armed, 1u);
    fire(object().timer1);  // the 52nd tick resyncs with the pin still active
    EXPECT_EQ(state().timer1Armed, 0u);
    EXPECT_TRUE(zel_bt_coex_uses_gpio_intr(rig.device));

    request(0);  // searching: refused
    EXPECT_EQ(state().flags & btcoexflag::Request, 0);

    lock();
    request(0);
    EXPECT_EQ(coex.wlanWeight, 0xfcfcu);
    EXPECT_NE(state().flags & btcoexflag::Request, 0);
    request(1);
    EXPECT_EQ(coex.wlanWeight, 0xa8a8u);
    EXPECT_EQ(state().flags & btcoexflag::Request, 0);

    coex.pinLevel = 0;  // a tick that finds the pin idle resyncs at once
    fire(object().timer1);
    EXPECT_EQ(state().timer1Armed, 0u);
}

TEST_F(BtCoex, ResetStopsAndRestartsTheScheme)
{
    attach({.scheme = 2});
    send(0);
    send(btCoexEventResetStart);
    EXPECT_EQ(state().timer1Armed, 0u);
    send(btCoexEventResetEnd);
    EXPECT_EQ(state().timer1Armed, 1u);
    EXPECT_EQ(scheme(), 2u);
}

// Agent mode: the profile follows the Bluetooth links and the WLAN state.
TEST_F(BtCoex, AgentLinksPickTheDutyTable)
{
    attach({.agent = 1});
    send(0);
    EXPECT_EQ(scheme(), 3u);  // Bluetooth idle, WLAN connected: 40 %
    EXPECT_EQ(lastCommand(), (std::vector<uint8_t>{40, 40, 2}));
    EXPECT_FALSE(zel_bt_coex_connected(rig.device));

    link(0, 0, 1, 0x10);
    EXPECT_EQ(lastCommand(), (std::vector<uint8_t>{50, 40, 2}));
    EXPECT_TRUE(zel_bt_coex_connected(rig.device));
    EXPECT_EQ(busy(), 1u);
    link(1, 0, 1, 0x11);  // a kind-1 link takes one from the count: index 1
    EXPECT_EQ(lastCommand(), (std::vector<uint8_t>{50, 40, 2}));
    EXPECT_EQ(state().profile.aggrLimit, 6);

    link(1, 1, 1, 0x11);
    for (int i = 0; i < 7; ++i)
        link(0, 0, 1, 0x20 + i);
    EXPECT_EQ((state().flags & btcoexflag::LinkCountMask) >> btcoexflag::LinkCountShift, 7);
    link(1, 0, 1, 0x30);
    link(1, 1, 1, 0x30);  // bit set again and count at 7 stays 7
    EXPECT_EQ((state().flags & btcoexflag::LinkCountMask) >> btcoexflag::LinkCountShift, 7);
    // Index 14: 95 %, a 2 ms WLAN window: aggregates capped at 4 sixteenths.
    EXPECT_EQ(lastCommand(), (std::vector<uint8_t>{95, 40, 2}));
    EXPECT_EQ(state().profile.aggrLimit, 4);
    EXPECT_EQ(sendWord(9, 0), 1u);
    uint32_t limit = 64;
    send(9, &limit);
    EXPECT_EQ(limit, 16u);
}

TEST_F(BtCoex, RecordedLinkRaisesTheDutyToNinety)
{
    attach({.agent = 1});
    send(0);
    link(0, 0, 0, 0x40);  // flag 0: recorded
    link(0, 0, 1, 0x41);
    EXPECT_EQ(lastCommand()[0], 80u);  // two links: 60 + 20
    link(0, 0, 1, 0x42);
    link(0, 0, 1, 0x43);
    EXPECT_EQ(lastCommand()[0], 90u);  // four links: 80 + 20, capped
    link(0, 1, 0, 0x40);
    EXPECT_EQ(state().recordedLink, 0u);
    EXPECT_EQ(lastCommand()[0], 70u);
}

TEST_F(BtCoex, ActivityHoldsForSixTicks)
{
    attach({.agent = 1});
    sendWord(11, 1);  // an end at count 0 does nothing
    EXPECT_EQ(busy(), 0u);
    sendWord(10, 0);
    EXPECT_EQ(state().btState, 2u);
    sendWord(11, 1);
    EXPECT_EQ(state().btState, 0u);
    // The hold counts down on the device's one-second tick.
    zelsim::advance(4 * benchSecond);
    EXPECT_EQ(busy(), 1u);
    EXPECT_TRUE(waitFor([&] { return busy() == 0; }));
    EXPECT_EQ(state().hold, 0);
}

TEST_F(BtCoex, ScanAndAssociationMoveTheWlanState)
{
    attach({.agent = 1});
    sendWord(8, 0);
    EXPECT_EQ(state().wlanState, 3u);
    sendWord(8, 1);
    EXPECT_EQ(state().wlanState, 1u);
    EXPECT_EQ(scheme(), 3u);
    sendWord(4, 1);
    EXPECT_EQ(state().wlanState, 2u);
    EXPECT_EQ(scheme(), 0u);  // Bluetooth idle while scanning: no profile
    sendWord(4, 3);           // a channel set before the scan ended
    EXPECT_EQ(state().wlanState, 2u);
    sendWord(4, 2);
    sendWord(4, 3);
    EXPECT_EQ(state().wlanState, 1u);
    EXPECT_EQ(scheme(), 3u);
}

TEST_F(BtCoex, OnlyTheTwoPointFourGigahertzBandGetsASchemeInAgentMode)
{
    attach({.agent = 1});
    rig.device->radio.curchan.frequency = 2484;
    send(0);
    EXPECT_EQ(scheme(), 3u);
    send(1);
    rig.device->radio.curchan.frequency = 5180;
    send(0);
    EXPECT_EQ(scheme(), 0u);
}

TEST_F(BtCoex, StrongBeaconsDropTheScheme)
{
    attach({.agent = 1, .disablePta = (30u << 16) | 1});
    send(0);
    ASSERT_EQ(scheme(), 3u);
    auto beacon = [&](int8_t rssi) { send(5, &rssi); };
    for (int i = 0; i < 19; ++i)
        beacon(30);
    beacon(29);  // between T - 1 and T: both counts start again
    for (int i = 0; i < 19; ++i)
        beacon(31);
    EXPECT_EQ(scheme(), 3u);
    beacon(31);
    EXPECT_EQ(scheme(), 0u);
    EXPECT_EQ(coex.lastParamOn, 1u);
    for (int i = 0; i < 20; ++i)
        beacon(10);
    EXPECT_EQ(scheme(), 3u);
    EXPECT_EQ(coex.lastParamOn, 0u);
}

TEST_F(BtCoex, EventsWithoutTheirRecordAreRefused)
{
    attach({.agent = 1});
    for (uint32_t code : {4u, 5u, 8u, 9u, 10u, 13u, 15u})
        EXPECT_EQ(send(code), 0u) << code;
}

} // namespace
} // namespace zel
