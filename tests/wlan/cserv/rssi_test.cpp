/*
 * Feeds RSSI readings to staSmeRssiCallback and checks what they leave behind: the average, kept
 * at 128 times the reading, the sample count and the rssiStable flag. That flag then steers
 * powerBeaconFilterUpdate, which must keep the station's beaconFilterOn and the device's
 * rxFilterRequest in step. Changes to the adapter's state go through run, on an NDIS thread, while
 * the expectations read it directly between runs.
 */
#include <gtest/gtest.h>

#include "common/lmac/device/glue/adapter_state.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "tests/system/system_bench.h"
#include "wlan/channel/channel_change.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/cserv/rssi_track.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"

namespace {

// The beacon RSSI average of an adapter that came up on the bench, fed beacon by
// beacon as the beacon path feeds it.
class BeaconRssi : public systest::SystemTest {
protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        adapter_ = &bringUp();
        // adapter_ is set before this check because TearDown still runs after a fatal failure
        // here, and it dereferences the pointer.
        ASSERT_EQ(adapter_->status, NDIS_STATUS_SUCCESS);
        run([](zel::WLAN_DEV_INFO& a) {
            a.pOwnSib->link.beaconRssi = zel::sibNoRssi;
            a.activeConfig.swBeaconProcess = 0;
            // With no interval, beacons fed back to back are sampled; a window then closes after
            // three of them.
            a.activeConfig.shortTermAvgInterval = 0;
            a.activeConfig.shortTermRssiValues = 3;
            a.activeConfig.deltaRssiThresh = 2;
            a.cserv->sampleCount = 0;
        });
    }

    void TearDown() override
    {
        host.halt(*adapter_);
        SystemTest::TearDown();
    }

    template <typename Body>
    void run(Body body)
    {
        ASSERT_TRUE(zelsim::runOnNdisThread([&] { body(ctx()); }));
    }

    void beacon(int8_t rssi)
    {
        // The callback takes the reading as an unsigned byte, so -21 goes in as 235.
        run([rssi](zel::WLAN_DEV_INFO& a) { zel::staSmeRssiCallback(a, static_cast<uint8_t>(rssi)); });
    }

    zel::WLAN_DEV_INFO& ctx() { return *static_cast<zel::WLAN_DEV_INFO*>(adapter_->context()); }
    int32_t average() { return ctx().pOwnSib->link.beaconRssi; }

    systest::Host::Adapter* adapter_ = nullptr;
};

TEST_F(BeaconRssi, TheFirstBeaconReplacesNoValueAndWeakOnesLeaveTheAverageButStillCount)
{
    // A window of five keeps the three beacons below from closing it, which would replace the
    // smoothed average and reset the count.
    run([](zel::WLAN_DEV_INFO& a) { a.activeConfig.shortTermRssiValues = 5; });
    beacon(30);
    EXPECT_EQ(average(), 30 * 128);
    beacon(20);
    // A new reading weighs one tenth: (2560 + 34560) / 10 = 3712, which is 29 on the reading's
    // scale.
    EXPECT_EQ(average(), (20 * 128 + 9 * 30 * 128) / 10);
    const int32_t before = average();
    beacon(-21);
    EXPECT_EQ(average(), before);
    EXPECT_EQ(ctx().cserv->sampleCount, 3u);
}

TEST_F(BeaconRssi, AFullWindowSetsTheAverageAndTellsWhetherTheSignalHeld)
{
    for (int8_t r : {30, 30, 30})
        beacon(r);
    EXPECT_EQ(ctx().cserv->sampleCount, 0u);
    EXPECT_EQ(average(), 30 * 128);
    // The mean is 30 again, so the signal has held against the window before.
    for (int8_t r : {30, 31, 29})
        beacon(r);
    EXPECT_EQ(ctx().cserv->rssiStable, 1);
    // These readings agree with each other, so it is the fall from 30 to 10, far over the
    // threshold of 2, that clears the flag. The closed window replaces the average outright:
    // smoothing alone would still leave it near 24.6.
    for (int8_t r : {10, 10, 10})
        beacon(r);
    EXPECT_EQ(ctx().cserv->rssiStable, 0);
    EXPECT_EQ(average(), 10 * 128);
}

TEST_F(BeaconRssi, TheBeaconFilterFollowsSleepAndASteadySignalAndAChipResetLiftsIt)
{
    constexpr uint32_t networkSleep = 2;
    constexpr uint32_t awake = 0;
    const auto deviceFilters = [this] {
        return (ctx().devState.rxFilterRequest & zel::rxrequest::BeaconFilter) != 0;
    };
    run([](zel::WLAN_DEV_INFO& a) {
        a.cserv->rssiStable = 0;
        zel::powerBeaconFilterUpdate(a, networkSleep);
    });
    EXPECT_FALSE(deviceFilters()) << "a moving signal keeps every beacon";

    run([](zel::WLAN_DEV_INFO& a) {
        a.cserv->rssiStable = 1;
        zel::powerBeaconFilterUpdate(a, networkSleep);
    });
    EXPECT_EQ(ctx().cserv->beaconFilterOn, 1);
    EXPECT_TRUE(deviceFilters());
    // rssiStable is still 1 here, so waking up is enough to lift the filter.
    run([](zel::WLAN_DEV_INFO& a) { zel::powerBeaconFilterUpdate(a, awake); });
    EXPECT_EQ(ctx().cserv->beaconFilterOn, 0);
    EXPECT_FALSE(deviceFilters());

    // A chip reset forgets the filter in the station; the device must forget it too.
    run([](zel::WLAN_DEV_INFO& a) {
        // The filter goes on again first, as the signal still counts as steady; otherwise the
        // reset would have nothing to lift.
        zel::powerBeaconFilterUpdate(a, networkSleep);
        ASSERT_EQ(zel::wlanChipReset(a, 0, 0), 0);
    });
    EXPECT_EQ(ctx().cserv->beaconFilterOn, 0);
    EXPECT_FALSE(deviceFilters());
}

TEST_F(BeaconRssi, AStaleWindowForgetsTheSteadySignalAndLiftsTheFilter)
{
    struct Case {
        uint32_t ageMs;
        bool stale;
    } const cases[] = {{500, false}, {5000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ageMs);
        uint8_t stable = 0;
        uint8_t filterOn = 0;
        bool deviceFilters = true;
        // Starts at a value the check below rejects, so a body that did not run cannot pass.
        uint32_t levelThreeVotes = 1;
        run([&](zel::WLAN_DEV_INFO& a) {
            const auto flags = a.pOwnSib->flags;
            a.pOwnSib->flags = zel::NodeFlag::Authenticated | zel::NodeFlag::Associated | zel::NodeFlag::Joined;
            a.activeConfig.shortTermAvgInterval = 1000;
            a.cserv->rssiStable = 1;
            zel::powerBeaconFilterUpdate(a, 2);
            // Moves the last sample into the past instead of waiting. Against an interval of 1000,
            // an age of 500 ms is fresh and 5000 ms is stale.
            a.cserv->sampleTime = zel::osGetSystemUpTime() - c.ageMs;
            zel::cservRssiStableCheck(a);
            // The results are copied out before the clean-up at the end of the body, which lifts
            // the filter and would hide the fresh case's outcome.
            stable = a.cserv->rssiStable;
            filterOn = a.cserv->beaconFilterOn;
            deviceFilters = (a.devState.rxFilterRequest & zel::rxrequest::BeaconFilter) != 0;
            levelThreeVotes = a.power.levels[2].count;
            a.pOwnSib->flags = flags;
            zel::powerBeaconFilterUpdate(a, 0);
        });
        EXPECT_EQ(stable, c.stale ? 0 : 1);
        EXPECT_EQ(filterOn, c.stale ? 0 : 1);
        EXPECT_EQ(deviceFilters, !c.stale);
        EXPECT_EQ(levelThreeVotes, 0u) << "the vote is given back";
    }
}

TEST_F(BeaconRssi, BeaconsBeforeTheWindowIntervalAreNotSampled)
{
    // 1,000 time units are 1,024 ms.
    struct Case {
        uint32_t ageMs;
        uint32_t samples;
    } const cases[] = {{0, 0}, {1023, 0}, {1024, 1}, {5000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ageMs);
        run([&](zel::WLAN_DEV_INFO& a) {
            a.activeConfig.shortTermAvgInterval = 1000;
            a.cserv->sampleCount = 0;
            // Set in the same body as the beacon, so that little time passes between them: an age
            // of 1023 ms is one short of the limit.
            a.cserv->sampleTime = zel::osGetSystemUpTime() - c.ageMs;
            zel::staSmeRssiCallback(a, 30);
        });
        EXPECT_EQ(ctx().cserv->sampleCount, c.samples);
    }
}

} // namespace
