/*
 * Checks the beacon code's arithmetic and its handling of the beacon queue. The slot and
 * station-timer tests call plain functions with tables of inputs, so each row stands alone and
 * needs no device. The `Beacons` tests run on the `QueueTest` fixture: they set fields in the
 * device and the fake HAL, call the tasklet or the queue functions, then read back what reached
 * the HAL. State carries over between calls within such a test, above all the stuck count, so the
 * order of its steps matters.
 */
#include <gtest/gtest.h>

#include "common/lmac/device/beacon.h"
#include "tests/common/lmac/device/queue_hal.h"

namespace zel {
namespace {

// Not 0: the rows below treat 0 as a taken slot, so a zeroed slot table is not an empty one.
constexpr uint8_t E = devBeaconSlotEmpty;

TEST(BeaconSlot, ANewInterfaceSpreadsItsBeaconOverTheInterval)
{
    struct Case {
        uint8_t slots[4];
        int32_t chosen;
    };
    // Where two empty slots follow each other the second is chosen: 0 and 1 give 1, 2 and 3 give
    // 3. With lone gaps only, the later one wins, so gaps at 0 and 2 give 2. A full table gives
    // -1, which callers must not use as an index.
    const Case cases[] = {
        {{E, E, E, E}, 1},
        {{E, 0, E, E}, 3},   // slot 2's successor
        {{E, 0, E, 1}, 2},
        {{E, 0, 1, 2}, 0},
        {{0, 1, 2, 3}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(beaconSlotChoose(c.slots), c.chosen)
            << int(c.slots[0]) << " " << int(c.slots[1]) << " " << int(c.slots[2]) << " " << int(c.slots[3]);
}

TEST(BeaconSlot, AStaggeredBeaconsTimestampStartsAtItsSlot)
{
    // The offset is the part of the interval from the slot to its end: slot 1 of 4 leaves 3/4 of
    // 100 TU, and 75 * 1,024 us is 76,800.
    EXPECT_EQ(beaconStaggerOffset(100, 1), 76800u);  // 75 TU
    EXPECT_EQ(beaconStaggerOffset(100, 2), 51200u);  // 50 TU
}

TEST(StationBeaconTimers, ThresholdAndSleepFollowTheListenInterval)
{
    struct Case {
        uint16_t listen, bmissTimeout, dtimPeriod;
        uint32_t interval;
        bool coex;
        uint16_t threshold;
        uint32_t sleep;
    };
    // With a listen interval of 1 the threshold is the timeout over the beacon interval, at most
    // 15: 1000/100 gives 10, while 2000/100 = 20 and 1000/40 = 25 both give 15. A coexistence
    // connection gives 50, beyond that cap. A DTIM period of 10 keeps the DTIM interval too long
    // to cut the sleep; only the last row, at 2 * 40 = 80, reaches it.
    const Case cases[] = {
        {3, 1000, 10, 100, false, 15, 300},
        {1, 1000, 10, 100, false, 10, 100},
        {1, 2000, 10, 100, false, 15, 100},   // clamped
        {1, 1000, 10, 100, true, 50, 100},
        {1, 1000, 10, 40, false, 15, 120},    // the first multiple of 40 of at least 97
        {1, 1000, 2, 40, false, 15, 80},      // cut to the DTIM interval
    };
    for (const Case& c : cases) {
        // TBTT, TSF and DTIM count stay at zero, so a wrong result here can only come from the
        // values in the row.
        const BeaconTimerResult r = beaconStationTimers({.nextTbtt = 0,
                                                         .interval = c.interval,
                                                         .nowTu = 0,
                                                         .listenInterval = c.listen,
                                                         .dtimPeriod = c.dtimPeriod,
                                                         .bmissTimeout = c.bmissTimeout,
                                                         .dtimCount = 0,
                                                         .coexConnected = c.coex});
        EXPECT_EQ(r.bmissThreshold, c.threshold) << c.listen << "/" << c.bmissTimeout << "/" << c.interval;
        EXPECT_EQ(r.sleepDuration, c.sleep) << c.listen << "/" << c.bmissTimeout << "/" << c.interval;
    }
}

TEST(StationBeaconTimers, TheNextBeaconLiesAheadAndTheDtimCountsDown)
{
    // TSF at 1,050 TU: the first TBTT at or after 1,052 is 1,100, one step on, so
    // the DTIM count goes from 1 to 0 and that beacon is a DTIM.
    const BeaconTimerResult r = beaconStationTimers({.nextTbtt = 1000,
                                                     .interval = 100,
                                                     .nowTu = 1050,
                                                     .listenInterval = 1,
                                                     .dtimPeriod = 3,
                                                     .bmissTimeout = 1000,
                                                     .dtimCount = 1,
                                                     .coexConnected = false});
    EXPECT_EQ(r.nextTbtt, 1100u);
    // With the count at 0 the DTIM is the next beacon itself, so both times are equal.
    EXPECT_EQ(r.nextDtim, 1100u);
    EXPECT_EQ(r.dtimInterval, 300u);

    // 5000 already lies past the TSF plus 2 TU, yet one step is still taken. That step moves the
    // DTIM count from 0 round to 2 (period 3), which puts the DTIM two beacons after the new TBTT.
    const BeaconTimerResult ahead = beaconStationTimers({.nextTbtt = 5000,
                                                         .interval = 100,
                                                         .nowTu = 0,
                                                         .listenInterval = 1,
                                                         .dtimPeriod = 3,
                                                         .bmissTimeout = 1000,
                                                         .dtimCount = 0,
                                                         .coexConnected = false});
    EXPECT_EQ(ahead.nextTbtt, 5100u);  // advanced at least once
    EXPECT_EQ(ahead.nextDtim, 5100u + 2 * 100);
}

// The TBTT and TSF come from the air and their TU count wraps: the steps are
// counted, not walked, so a TBTT far behind or just below the wrap still gives the
// first TBTT at or after the TSF plus 2 TU.
TEST(StationBeaconTimers, StepsToTheNextBeaconAreCountedAcrossTheWrap)
{
    struct Case {
        uint32_t nextTbtt, interval, nowTu;
        uint8_t dtimCount;
        uint32_t expectTbtt, expectDtim;
    };
    // The DTIM count follows the number of steps modulo the period of 3. One step takes it from 0
    // to 2, two steps to 1. The last row's 10,001 steps leave a remainder of 2, so the count is
    // again 1 and the DTIM comes one interval after the TBTT.
    const Case cases[] = {
        {0xFFFFFFF0, 1024, 0xFFFFFFF0, 0, 0x3F0, 0x3F0 + 2 * 1024},     // one step across the wrap
        {0xFFFFFC00, 1024, 0xFFFFFFFF, 0, 0x400, 0x400 + 1 * 1024},     // the lead itself wraps: two steps
        {0, 100, 1'000'000, 0, 1'000'100, 1'000'200},                     // 10,001 steps behind
    };
    for (const Case& c : cases) {
        const BeaconTimerResult r = beaconStationTimers({.nextTbtt = c.nextTbtt,
                                                         .interval = c.interval,
                                                         .nowTu = c.nowTu,
                                                         .listenInterval = 1,
                                                         .dtimPeriod = 3,
                                                         .bmissTimeout = 1000,
                                                         .dtimCount = c.dtimCount,
                                                         .coexConnected = false});
        EXPECT_EQ(r.nextTbtt, c.expectTbtt) << std::hex << c.nextTbtt << " at " << c.nowTu;
        EXPECT_EQ(r.nextDtim, c.expectDtim) << std::hex << c.nextTbtt << " at " << c.nowTu;
    }
}

using Beacons = QueueTest;

TEST_F(Beacons, TheThirtySixthAlertWithTheBeaconStillQueuedAsksForAReset)
{
    // The tasklet works on the queue named here, and `pending` makes the HAL report a beacon still
    // waiting in it.
    device().queues.beaconQueue = 9;
    hal().pending = 1;
    // Starts at 1 so that the loop makes one call fewer than the limit; the next call is the one
    // that reaches it.
    for (uint32_t alert = 1; alert < beaconStuckLimit; ++alert)
        EXPECT_FALSE(zel_beacon_tasklet(&device())) << alert;
    EXPECT_TRUE(zel_beacon_tasklet(&device()));
    EXPECT_EQ(zel_beacon_stuck_count(&device()), beaconStuckLimit);

    // One alert that finds the queue empty clears the whole count, so only alerts in a row add up
    // to a reset.
    hal().pending = 0;
    EXPECT_FALSE(zel_beacon_tasklet(&device()));
    EXPECT_EQ(zel_beacon_stuck_count(&device()), 0u);
}

TEST_F(Beacons, WithDiagnosticsTheStuckLimitOnlyReadsTheDmaState)
{
    device().queues.beaconQueue = 9;
    device().config.stuckBeaconCheckOff = 1;
    hal().pending = 1;
    // Runs two alerts past the limit, to show that the DMA state is read once and not again on
    // each later alert.
    for (uint32_t alert = 0; alert < beaconStuckLimit + 2; ++alert)
        EXPECT_FALSE(zel_beacon_tasklet(&device()));
    EXPECT_EQ(hal().dmaDebugReads, 1u);
}

TEST_F(Beacons, TheBeaconQueuesContentionFollowsModeAndSlotTime)
{
    device().queues.beaconQueue = zel_beaconq_setup(device().hal);
    // An ASSERT, since the lines below dereference entry 9 of the HAL's queues.
    ASSERT_EQ(device().queues.beaconQueue, 9);
    EXPECT_EQ(hal().queues[9]->aifs, 1u);
    EXPECT_EQ(hal().queues[9]->flags, txqflag::DescInterrupt);
    device().queues.beaconParams.aifs = 2;
    device().queues.beaconParams.cwMin = 15;
    device().queues.beaconParams.cwMax = 1023;

    struct Case {
        HalOpMode mode;
        uint32_t slotTime, aifs, cwMin, cwMax;
    };
    // Ad hoc scales the configured minimum window of 15 with the slot time: 30 at 20 us and 60 at
    // 9 us, while aifs and the maximum pass through unchanged. The access point comes last, so its
    // 1, 0, 0 must replace the ad hoc values already in the queue.
    for (const Case c : {Case{HalOpMode::Adhoc, 20, 2, 30, 1023}, Case{HalOpMode::Adhoc, 9, 2, 60, 1023},
                         Case{HalOpMode::AccessPoint, 9, 1, 0, 0}}) {
        device().radio.opMode = c.mode;
        hal().slotTime = c.slotTime;
        EXPECT_EQ(zel_beaconq_config(&device()), 1u);
        EXPECT_EQ(hal().queues[9]->aifs, c.aifs);
        EXPECT_EQ(hal().queues[9]->cwMin, c.cwMin);
        EXPECT_EQ(hal().queues[9]->cwMax, c.cwMax);
        // New properties have to be followed by a reset of the same queue.
        EXPECT_EQ(hal().resets.back(), 9u);
    }
    // A HAL that turns the properties down must show up as a 0 result.
    hal().refuseProps = true;
    EXPECT_EQ(zel_beaconq_config(&device()), 0u);
}

} // namespace
} // namespace zel
