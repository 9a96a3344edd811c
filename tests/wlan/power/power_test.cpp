// Power arbitration: request sequences from the numbered sources and the power
// mode and device calls they lead to; the power poll, the beacon check, the
// power profile and the wake-up patterns.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/wlan/power/power_double.h"
#include "wlan/power/power_caps.h"

namespace zel::test {
namespace {

using Calls = std::vector<std::string>;

struct Request {
    uint32_t source;
    uint32_t value;
    uint32_t send = 0;
};

struct ArbitrationCase {
    const char* name;
    std::vector<Request> requests;
    Status lastResult;
    PowerMode mode;
    Calls calls;
    uint32_t sleepMode = 1;
    bool associated = true;
    uint32_t bssType = 1;
    bool deviceRefuses = false;
    bool wakeOnWireless = false;
};

// Level votes 0..5 (set/reduce for levels 1, 2, 3); sources 1 hibernate, 2 radio,
// 3 AC, 4 forced sleep; values 0 ENABLE, 2 DISABLE.
const ArbitrationCase arbitrationCases[] = {
    {"ReleaseWithoutVoteChangesNothing", {{0, 1}}, Status::Done, PowerMode::D0, {}},
    {"ReleasingTheLastLevel2VoteLetsAnIdleStationSleep", {{0, 2}, {0, 3}}, Status::Done, PowerMode::D1,
     {"device 0", "filter 0"}},
    {"TwoLevel1VotesAndOneReleaseKeepPowerSaveForbidden", {{0, 0}, {0, 0}, {0, 1}}, Status::Done, PowerMode::D0, {}},
    {"TheSecondLevel1ReleaseAllowsPowerSave", {{0, 0}, {0, 0}, {0, 1}, {0, 1}}, Status::Done, PowerMode::D1,
     {"device 0", "filter 0"}},
    {"UnknownLevelRequestIsRefused", {{0, 6}}, Status::NotFound, PowerMode::D0, {}},
    {"SourceAbove7IsRefused", {{8, 0}}, Status::NotFound, PowerMode::D0, {}},
    {"NotAssociatedStaysAwake", {{0, 2}, {0, 3}}, Status::Done, PowerMode::D0, {}, 1, false},
    {"IndependentBssNeverSleepsBetweenBeacons", {{0, 2}, {0, 3}}, Status::Done, PowerMode::D0, {}, 1, true, 2},
    {"MainsPowerKeepsTheStationAwake", {{3, 0}, {0, 2}, {0, 3}}, Status::Done, PowerMode::D0, {}},
    {"ForcedSleepBetweenScans", {{4, 0}}, Status::Done, PowerMode::D2, {"device 1"}},
    {"WithoutPowerSaveForcedSleepStaysAwake", {{4, 0}}, Status::Done, PowerMode::D0, {}, 0},
    {"WithoutPowerSaveIdleStaysAwake", {{0, 2}, {0, 3}}, Status::Done, PowerMode::D0, {}, 0},
    {"RadioOffSendsTheDeauthenticationUnderTheLock", {{2, 2, 1}}, Status::Done, PowerMode::D2,
     {"deauth 3 sent locked", "sleep 10000", "device 1"}, 0},
    {"WhileTheRadioIsOffNoFrameIsSent", {{2, 2, 1}, {0, 2, 1}}, Status::Done, PowerMode::D2,
     {"deauth 3 sent locked", "sleep 10000", "device 1", "device 0", "filter 0", "deauth 3 unsent locked",
      "device 1"}},
    {"HibernateSendsTheDeauthenticationOutsideTheLock", {{1, 0, 1}}, Status::Done, PowerMode::D3,
     {"deauth 3 sent unlocked", "sleep 10000", "media 0", "shutdown 1"}},
    {"WhileHibernatedOnlyHibernateIsHeard", {{1, 0}, {0, 4}}, Status::NotFound, PowerMode::D3,
     {"deauth 3 unsent unlocked", "media 0", "shutdown 1"}},
    {"LeavingHibernationReopensTheDeviceAndTheRadio", {{1, 0}, {1, 2}}, Status::Done, PowerMode::D0,
     {"deauth 3 unsent unlocked", "media 0", "shutdown 1", "open", "timers", "security", "cipher choice",
      "sends resume", "device 0", "filter 0", "radio on"}},
    {"HibernateWithWakeOnWirelessKeepsTheLink", {{1, 0}}, Status::Done, PowerMode::D3, {"wow enable"}, 1, true, 1, false,
     true},
    {"DeviceRefusalLeavesTheMode", {{4, 0}}, Status::DeviceRefused, PowerMode::D0, {"device 1"}, 1, true, 1, true},
};

class Arbitration : public testing::TestWithParam<ArbitrationCase> {};

TEST_P(Arbitration, GivesTheModeAndDeviceCalls)
{
    const ArbitrationCase& c = GetParam();
    PowerStation station;
    station.a().activeConfig.SleepMode = c.sleepMode;
    station.a().activeConfig.bssType = c.bssType;
    if (!c.associated)
        station.disassociate();
    world.deviceStateResult = c.deviceRefuses ? 1 : 0;
    if (c.wakeOnWireless) {
        station.a().activeConfig.wowCapable = 1;
        station.os->connected = 1;
        world.wowEvents = 1;
    }

    Status result = Status::Failed;
    for (const Request& r : c.requests)
        result = powerSet(station.a(), r.source, r.value, r.send, nullptr);

    EXPECT_EQ(result, c.lastResult);
    EXPECT_EQ(station.power().powerMode, c.mode);
    EXPECT_EQ(world.calls, c.calls);
    EXPECT_EQ(world.lockReentries, 0);
    EXPECT_FALSE(world.usbHeld);
}

INSTANTIATE_TEST_SUITE_P(PowerSet, Arbitration, testing::ValuesIn(arbitrationCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PowerSet, SettledSourceValuesAndTheNodeLeftBehind)
{
    PowerStation station;
    EXPECT_EQ(powerSet(station.a(), 2, 2, 0, nullptr), Status::Done);
    EXPECT_EQ(station.sourceValue(PowerSource::Radio), 3u);  // DISABLED
    EXPECT_FALSE(powerAssociated(station.a()));
    EXPECT_EQ(station.own->operation, 0u);

    PowerStation mains;
    powerSet(mains.a(), 3, 0, 0, nullptr);
    EXPECT_EQ(mains.sourceValue(PowerSource::Ac), 1u);  // ENABLED
    // The same request again is already in force: no decision, no device call.
    world.calls.clear();
    EXPECT_EQ(powerSet(mains.a(), 3, 1, 0, nullptr), Status::Done);
    EXPECT_TRUE(world.calls.empty());
}

struct Completion {
    static inline int calls = 0;
    static inline Status status = Status::Failed;
    static inline uint32_t awake = 9;
    static void done(WLAN_DEV_INFO&, Status s, uint32_t a)
    {
        ++calls;
        status = s;
        awake = a;
    }
};

TEST(PowerSet, CompletionRunsAtOnceUnlessAFrameIsInFlight)
{
    PowerStation station;
    Completion::calls = 0;
    EXPECT_EQ(powerSet(station.a(), 4, 0, 0, Completion::done), Status::Done);
    EXPECT_EQ(Completion::calls, 1);
    EXPECT_EQ(Completion::status, Status::Done);
    EXPECT_EQ(Completion::awake, 0u);  // full sleep

    PowerStation scanning;
    Completion::calls = 0;
    world.mgtFrameResult = Status::Pending;
    EXPECT_EQ(powerSet(scanning.a(), 5, 0, 1, Completion::done), Status::Pending);
    EXPECT_EQ(Completion::calls, 0);
    EXPECT_EQ(scanning.power().pendingCompletion, &Completion::done);
    EXPECT_EQ(scanning.power().psState, PsState::PENDING_BLOCKING_SLEEP);
    EXPECT_EQ(scanning.sourceValue(PowerSource::FakeSleep), 0u);
    EXPECT_EQ(world.calls, (Calls{"release held", "null 1"}));
    // The Null frame's sender takes the power-save frame lock after the power lock.
    EXPECT_EQ(world.locks, (Calls{"+usb", "+ps", "-ps", "-usb"}));
}

TEST(PowerSet, FakeSleepFrameFailureKeepsTheSource)
{
    PowerStation station;
    world.mgtFrameResult = Status::SendFailed;
    EXPECT_EQ(powerSet(station.a(), 5, 0, 1, nullptr), Status::SendFailed);
    EXPECT_EQ(station.sourceValue(PowerSource::FakeSleep), 2u);

    // Without the send flag the station goes straight to the blocking sleep.
    EXPECT_EQ(powerSet(station.a(), 5, 0, 0, nullptr), Status::Done);
    EXPECT_EQ(station.power().psState, PsState::BLOCKING_SLEEP);
    EXPECT_EQ(station.sourceValue(PowerSource::FakeSleep), 0u);

    // Leaving it tells the access point and lets sends resume.
    world.calls.clear();
    world.mgtFrameResult = Status::Done;
    EXPECT_EQ(powerSet(station.a(), 5, 2, 1, nullptr), Status::Done);
    EXPECT_EQ(station.power().psState, PsState::AWAKE);
    EXPECT_EQ(world.calls, (Calls{"null 0", "sends resume", "device 0", "filter 0"}));
    EXPECT_EQ(station.power().powerMode, PowerMode::D1);
}

TEST(PowerSet, BatteryStartsReceiveChainTrackingOnlyWhenAssociated)
{
    PowerStation station;
    station.a().activeConfig.smpsEnable = 1;
    station.power().rxChain.state = 3;
    powerSet(station.a(), 3, 0, 0, nullptr);  // mains: leave the one-chain mode
    EXPECT_EQ(station.power().rxChain.state, 3u);
    powerSet(station.a(), 3, 2, 0, nullptr);  // battery while associated
    EXPECT_EQ(station.power().rxChain.tracking, 1);
    EXPECT_EQ(station.power().rxChain.first, 1);

    PowerStation idle;
    idle.a().activeConfig.smpsEnable = 1;
    idle.disassociate();
    idle.power().rxChain.state = 3;
    powerSet(idle.a(), 3, 2, 0, nullptr);
    EXPECT_EQ(idle.power().rxChain.tracking, 0);
    EXPECT_EQ(idle.power().rxChain.state, 0u);  // enter requested

    // Back on mains before the chains were cut: nothing to give back, and no
    // leave with settings that were never remembered.
    powerSet(idle.a(), 3, 0, 0, nullptr);
    EXPECT_EQ(idle.power().rxChain.state, 3u);
    idle.power().rxChain.state = 1;
    powerSet(idle.a(), 3, 2, 0, nullptr);
    powerSet(idle.a(), 3, 0, 0, nullptr);
    EXPECT_EQ(idle.power().rxChain.state, 2u);  // leave requested

    // Battery again before that leave ran: the chains stay cut as they are.
    powerSet(idle.a(), 3, 2, 0, nullptr);
    EXPECT_EQ(idle.power().rxChain.state, 1u);
}

TEST(PowerIsAwake, ByModeAndPowerSaveState)
{
    PowerStation station;
    POWER_INFO& p = station.power();
    const struct {
        PowerMode mode;
        PsState ps;
        bool awake;
    } cases[] = {
        {PowerMode::D0, PsState::SLEEP, true},          {PowerMode::D1, PsState::AWAKE, true},
        {PowerMode::D1, PsState::PENDING_SLEEP, false}, {PowerMode::D1, PsState::SLEEP, false},
        {PowerMode::D1, PsState::BLOCKING_SLEEP, true}, {PowerMode::D2, PsState::AWAKE, false},
        {PowerMode::D3, PsState::AWAKE, false},
    };
    for (const auto& c : cases) {
        p.powerMode = c.mode;
        p.psState = c.ps;
        EXPECT_EQ(powerIsAwake(station.a()), c.awake) << static_cast<int>(c.mode) << "/" << static_cast<int>(c.ps);
    }
}

TEST(PowerInitialization, TakesTheProfileOfTheSleepMode)
{
    PowerStation station;
    WLAN_CONFIG& c = station.a().activeConfig;
    c.psPollEnable = 1;
    station.a().powerPresets.values[3] = 0;  // forced sleep asked
    station.power().psWithAp = 1;
    powerInitialization(station.a());
    EXPECT_EQ(station.power().inactivityReload, 2u);  // 200 ms of 100 ms ticks
    EXPECT_EQ(station.power().inactivityLeft, 2u);
    EXPECT_EQ(c.listenTime, 1000);
    EXPECT_EQ(powerListenInterval(station.a()), 1000u);
    EXPECT_EQ(station.sourceValue(PowerSource::ForceSleep), 2u);
    EXPECT_EQ(station.sourceValue(PowerSource::FakeSleep), 2u);
    EXPECT_EQ(station.power().psWithAp, 0);
    EXPECT_EQ(station.power().rxChain.state, 3u);
    EXPECT_EQ(station.power().rxChain.countdown, 5u);
    EXPECT_EQ(station.power().psPollEnable, 1);

    c.SleepMode = 2;
    powerInitialization(station.a());
    EXPECT_EQ(station.power().inactivityReload, 5u);
    EXPECT_EQ(c.listenTime, 100);
}

class PowerPoll : public testing::Test {
protected:
    void SetUp() override
    {
        powerInitialization(station.a());
        station.power().powerMode = PowerMode::D1;
        world.calls.clear();
        world.locks.clear();
    }
    PowerStation station;
};

TEST_F(PowerPoll, IdleStationSleepsWhenItsAwakeTimeRunsOut)
{
    powerMgtPoll(station.a());
    EXPECT_TRUE(world.calls.empty());
    powerMgtPoll(station.a());
    EXPECT_EQ(world.calls, Calls{"null 1"});
    EXPECT_EQ(station.power().psState, PsState::PENDING_SLEEP);
    EXPECT_EQ(station.power().inactivityLeft, 2u);
    // The frame sender takes the power-save frame lock itself: the poll must not hold it then.
    EXPECT_EQ(world.lockReentries, 0);
    EXPECT_EQ(world.locks, (Calls{"+usb", "+ps", "-ps", "-usb", "+usb", "+ps", "-ps", "+ps", "-ps", "-usb"}));
}

TEST_F(PowerPoll, OnMainsPowerTheStationLeavesPowerSaveAtOnce)
{
    station.a().powerPresets.values[2] = 1;  // AC ENABLED
    station.power().psWithAp = 1;
    powerMgtPoll(station.a());
    EXPECT_EQ(world.calls, Calls{"null 0"});

    // Unless mains power is to be treated as battery.
    world.calls.clear();
    station.a().activeConfig.overrideACstatus = 1;
    powerMgtPoll(station.a());
    powerMgtPoll(station.a());
    EXPECT_EQ(world.calls, Calls{"null 1"});
}

TEST_F(PowerPoll, NothingWhileHeldBackOrBusy)
{
    const struct {
        const char* why;
        void (*set)(PowerStation&);
    } cases[] = {
        {"level-1 vote", [](PowerStation& s) { s.power().levels[0].count = 1; }},
        {"Null frame outstanding", [](PowerStation& s) { s.power().heldPsFrame = reinterpret_cast<NBUF_DESC*>(&s); }},
        {"full sleep", [](PowerStation& s) { s.power().powerMode = PowerMode::D2; }},
        {"not awake with the AP", [](PowerStation& s) { s.power().psState = PsState::SLEEP; }},
        {"not associated", [](PowerStation& s) { s.disassociate(); }},
        {"never sleep", [](PowerStation& s) { s.a().activeConfig.overrideACstatus = 2; }},
        {"coexistence owns the frames", [](PowerStation&) { world.coexState = 2; }},
    };
    for (const auto& c : cases) {
        PowerStation s;
        powerInitialization(s.a());
        s.power().powerMode = PowerMode::D1;
        c.set(s);
        for (int i = 0; i < 5; ++i)
            powerMgtPoll(s.a());
        EXPECT_TRUE(world.calls.empty()) << c.why;
    }
}

class BeaconCheck : public PowerPoll {
protected:
    void SetUp() override
    {
        PowerPoll::SetUp();
        station.power().psState = PsState::SLEEP;
        station.power().psWithAp = 1;
        station.power().beaconIntervalTu = 100;
    }
    uint32_t levelOne() { return station.power().levels[0].count; }
};

TEST_F(BeaconCheck, StalledTimestampWakesAfterFivePercentOfAnInterval)
{
    station.a().activeConfig.swBeaconProcess = 1;
    world.beaconTsf = uint64_t{50'000} << 10;  // TU 50000
    powerBeaconCheck(station.a());             // beacons arrive: the counter catches up
    for (int i = 0; i < 4; ++i)
        powerBeaconCheck(station.a());
    EXPECT_EQ(levelOne(), 0u);
    powerBeaconCheck(station.a());  // five TU without a beacon: 5 % of 100 TU
    EXPECT_EQ(levelOne(), 1u);
    EXPECT_EQ(station.power().beaconWakeHeld, 1);
    EXPECT_EQ(station.power().powerMode, PowerMode::D0);

    // Held already: no second vote.
    powerBeaconCheck(station.a());
    EXPECT_EQ(levelOne(), 1u);
}

TEST_F(BeaconCheck, UnchangedCountIsRefreshedOnceUnderALevel3Vote)
{
    world.beaconCount = 7;
    world.nowMs = 10'000;
    powerBeaconCheck(station.a());  // a new count: saved
    EXPECT_EQ(levelOne(), 0u);
    world.nowMs += 3000;
    powerBeaconCheck(station.a());  // within the averaging interval: not looked at
    EXPECT_TRUE(world.calls.empty());

    world.nowMs += 3000;
    world.refreshChangesCount = true;
    world.beaconCountAfterRefresh = 8;
    powerBeaconCheck(station.a());  // the device had counted beacons the node had not seen
    EXPECT_EQ(world.levelThreeDuringRefresh, 1u);
    EXPECT_EQ(station.power().levels[2].count, 0u);
    EXPECT_EQ(levelOne(), 0u);

    world.nowMs += 6000;
    world.refreshChangesCount = false;
    powerBeaconCheck(station.a());
    EXPECT_EQ(levelOne(), 1u);
}

TEST(PowerHwResetNotify, WakesOnceAndForgetsTheHeldFrame)
{
    PowerStation station;
    station.power().heldPsFrame = reinterpret_cast<NBUF_DESC*>(&station);
    powerHwResetNotify(station.a());
    powerHwResetNotify(station.a());
    EXPECT_EQ(station.power().levels[0].count, 1u);
    EXPECT_EQ(station.power().heldPsFrame, nullptr);
}

TEST(WakeOnWireless, CapabilityAndPatterns)
{
    PowerStation station;
    EXPECT_EQ(powerWowCapsInit(station.a()), -1);  // no device to ask
    DevGlueHandle* glue = reinterpret_cast<DevGlueHandle*>(&station);
    station.a().glue = glue;
    EXPECT_EQ(powerWowCapsInit(station.a()), 0);
    EXPECT_EQ(station.a().activeConfig.wowCapable, 1);

    std::vector<uint8_t> pattern(256, 0x42);
    std::vector<uint8_t> mask(32, 0xff);
    EXPECT_EQ(powerAddWakeUpPattern(station.a(), pattern, mask, 1), 0);
    EXPECT_EQ(powerRemoveWakeUpPattern(station.a(), pattern, mask), 0);
    EXPECT_EQ(world.calls, (Calls{"pattern add 66/265", "pattern remove 66"}));

    world.calls.clear();
    std::vector<uint8_t> tooLong(257, 1);
    EXPECT_EQ(powerAddWakeUpPattern(station.a(), tooLong, mask, 1), -1);
    EXPECT_EQ(powerRemoveWakeUpPattern(station.a(), pattern, tooLong), -1);
    world.fromDixResult = -1;
    EXPECT_EQ(powerAddWakeUpPattern(station.a(), pattern, mask, 1), -1);
    EXPECT_TRUE(world.calls.empty());
}

} // namespace
} // namespace zel::test
