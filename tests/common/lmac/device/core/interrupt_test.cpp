// The interrupt operations: what is ours, what ends the walk, what is counted, and a
// beacon miss while armed for wake-up.

#include <gtest/gtest.h>

#include "common/lmac/device/core/open.h"
#include "tests/common/lmac/device/core/fake_hal.h"

namespace zel {
namespace {

constexpr uint32_t fatal = 0x40000000;
constexpr uint32_t rxOverrun = 0x20;
constexpr uint32_t rx = 0x1;
constexpr uint32_t mib = 0x1000;
constexpr uint32_t beaconAlert = 0x10000;
constexpr uint32_t beaconMiss = 0x40000;
// Holds fatal, rxOverrun and rx, but not mib, beaconAlert or beaconMiss; a test has to OR those in
// before zel_intr takes them as the device's own.
constexpr uint32_t openMask = 0xC0000071;

class DeviceInterrupt : public FakeHalTest {
protected:
    IntrResult interrupt(uint32_t pending)
    {
        // The fake does not clear pending bits when they are read, so each call sets the full word
        // anew.
        hal().pendingInterrupts = pending;
        return zel_intr(&device());
    }
};

TEST_F(DeviceInterrupt, BitsOutsideTheMaskAreNotOursAndLeaveNoTrace)
{
    device().radio.interruptMask = openMask;
    EXPECT_EQ(interrupt(mib), IntrResult::NotOurs);
    EXPECT_EQ(device().radio.interruptStatus, 0u);
    EXPECT_TRUE(hal().interruptMasks.empty());
    EXPECT_EQ(device().intrCounts.mib, 0u);

    // rx is inside openMask, so here it is the Invalid flag alone that turns the interrupt away.
    device().flags.set(DevFlag::Invalid);
    EXPECT_EQ(interrupt(rx), IntrResult::NotOurs);
}

TEST_F(DeviceInterrupt, AFatalInterruptEndsTheWalkAndLeavesOnlyTheBeaconAlert)
{
    device().radio.interruptMask = openMask | beaconAlert;
    EXPECT_EQ(interrupt(fatal | rxOverrun | rx), IntrResult::Deferred);
    EXPECT_EQ(device().radio.interruptStatus, fatal | rxOverrun | rx);
    EXPECT_EQ(device().intrCounts.fatal, 1u);
    // The overrun was pending together with the fatal bit and is kept in the status, but the walk
    // ended before counting it.
    EXPECT_EQ(device().intrCounts.rxOverrun, 0u);
    EXPECT_EQ(hal().interruptMasks, std::vector<uint32_t>{beaconAlert});

    // The same bit without the fatal one is counted, which shows that the zero above came from the
    // early end.
    EXPECT_EQ(interrupt(rxOverrun), IntrResult::Deferred);
    EXPECT_EQ(device().intrCounts.rxOverrun, 1u);
}

TEST_F(DeviceInterrupt, ABeaconMissWhileArmedForWakeIsKeptFromTheDeferredHandler)
{
    device().radio.interruptMask = openMask | beaconMiss;
    device().flags2.set(DevFlag2::WowArmed);
    EXPECT_EQ(interrupt(beaconMiss), IntrResult::Handled);
    EXPECT_EQ(device().radio.interruptStatus & beaconMiss, 0u);
    EXPECT_TRUE(device().flags2.any(DevFlag2::WowBeaconMiss));
    EXPECT_EQ(device().intrCounts.beaconMiss, 1u);
    EXPECT_TRUE(hal().interruptMasks.empty());

    // Both flags are cleared so that the second miss starts unarmed and a WowBeaconMiss left from
    // the first cannot hide a wrong result.
    device().flags2.clear(DevFlag2::WowArmed | DevFlag2::WowBeaconMiss);
    EXPECT_EQ(interrupt(beaconMiss), IntrResult::Deferred);
    EXPECT_NE(device().radio.interruptStatus & beaconMiss, 0u);
    EXPECT_FALSE(device().flags2.any(DevFlag2::WowBeaconMiss));
}

TEST_F(DeviceInterrupt, AMibEventHandsTheHalTheNodeStatisticsWithInterruptsOff)
{
    const uint32_t mask = openMask | mib;
    device().radio.interruptMask = mask;
    EXPECT_EQ(interrupt(mib), IntrResult::Handled);
    EXPECT_EQ(hal().mibEvents, std::vector<const HalNodeStats*>{&device().calibration.nodeStats});
    // Mask 0 goes to the HAL first and the full mask last, so the interrupts are back on when the
    // handler returns.
    EXPECT_EQ(hal().interruptMasks, (std::vector<uint32_t>{0, mask}));
    EXPECT_EQ(device().intrCounts.mib, 1u);
}

} // namespace
} // namespace zel
