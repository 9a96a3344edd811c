// The device's channel change through its operations table, the scan hooks that
// make the next change a full one, and the wireless modes of channels.

#include <gtest/gtest.h>

#include "common/lmac/device/chan/channel.h"
#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/upcall.h"
#include "tests/common/lmac/device/chan/radio_rig.h"

namespace zel::test {
namespace {

class DeviceChannel : public RadioRig {
protected:
    void setChannel(uint16_t frequency, uint32_t flags)
    {
        HalChannelSummary channel{.frequency = frequency, .channelFlags = flags};
        zelDevOps.zel_set_channel(&device(), &channel);
    }
};

TEST_F(DeviceChannel, ANewChannelIsAFastResetOfTheHalThatBecomesCurrent)
{
    setChannel(5180, 0x140);
    ASSERT_EQ(radioLog.resets.size(), 1u);
    EXPECT_EQ(radioLog.resets[0].frequency, 5180);
    EXPECT_EQ(radioLog.resets[0].channelFlags, 0x140u);
    EXPECT_EQ(radioLog.resets[0].fastChange, 1u);
    EXPECT_EQ(radioLog.resets[0].opMode, HalOpMode::Station);
    EXPECT_EQ(device().radio.curchan.frequency, 5180);
    EXPECT_EQ(device().radio.curMode, DevMode::A);
    EXPECT_EQ(device().power.wakeCount, 0u);
}

TEST_F(DeviceChannel, TheCurrentChannelAgainResetsNothingUnlessForced)
{
    setChannel(2412, 0xc0);
    EXPECT_TRUE(radioLog.resets.empty());
    // A join asks for the BSS's channel to be tuned again.
    device().flags2.set(DevFlag2::ForceChannelChange);
    setChannel(2412, 0xc0);
    ASSERT_EQ(radioLog.resets.size(), 1u);
    EXPECT_TRUE(device().flags2.none(DevFlag2::ForceChannelChange));
}

TEST_F(DeviceChannel, TheFirstChangeAfterAScanIsAFullOneEvenToTheSameChannel)
{
    zel_scan_start(&device());
    EXPECT_TRUE(device().flags.any(DevFlag::Scanning));
    setChannel(2437, 0xc0);
    zel_scan_end(&device());
    EXPECT_TRUE(device().flags.none(DevFlag::Scanning));
    setChannel(2437, 0xc0);
    setChannel(2462, 0xc0);
    ASSERT_EQ(radioLog.resets.size(), 3u);
    EXPECT_EQ(radioLog.resets[0].fastChange, 1u);
    EXPECT_EQ(radioLog.resets[1].fastChange, 0u);
    EXPECT_EQ(radioLog.resets[2].fastChange, 1u);
}

// What the reset lock's event showed when the station was resumed (1: free).
ZelDevice* resumedDevice = nullptr;
LONG resetLockAtResume = -1;
void recordResume(DevGlueHandle*) { resetLockAtResume = resumedDevice->power.resetLock.event().Header.SignalState; }

TEST_F(DeviceChannel, AFailedResetKeepsTheOldChannel)
{
    // The station may reset the chip itself once resumed: the reset lock must be free by then.
    DevUpcallTable upcalls{};
    upcalls.resume = recordResume;
    device().upcalls = &upcalls;
    resumedDevice = &device();
    resetLockAtResume = -1;

    radioLog.resetFails = true;
    HalChannelSummary channel{.frequency = 5200, .channelFlags = 0x140};
    EXPECT_EQ(zel_chan_set(&device(), &channel), NDIS_STATUS_FAILURE);
    EXPECT_EQ(device().radio.curchan.frequency, 2412);
    EXPECT_EQ(resetLockAtResume, 1);
    device().upcalls = nullptr;
    // The operation itself reports nothing.
    EXPECT_EQ(zelDevOps.zel_set_channel(&device(), &channel), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(device().radio.curchan.frequency, 2412);
}

TEST_F(DeviceChannel, NothingHappensWithARadioSwitchOffOrAnInvalidDevice)
{
    device().flags.clear(DevFlag::SwRadioOn);
    setChannel(5180, 0x140);
    device().flags.set(DevFlag::SwRadioOn | DevFlag::Invalid);
    setChannel(5180, 0x140);
    EXPECT_TRUE(radioLog.resets.empty());
}

TEST(DeviceModes, EachChannelHasItsWirelessModeAndItsSetModeValue)
{
    struct Case {
        uint32_t flags;
        DevMode mode;
        bool fiveGHz;
    };
    const Case cases[] = {
        {0x150, DevMode::DoubleRate5GHz, true},  // also matches 11a: double rate wins
        {0xd0, DevMode::DoubleRate2GHz, false},
        {0x140, DevMode::A, true},
        {0xc0, DevMode::G, false},
        {0xa0, DevMode::B, false},
        {0x10100, DevMode::NaHt20, true},
        {0x10080, DevMode::NgHt20, false},
        {0x20100, DevMode::NaHt40Plus, true},
        {0x40100, DevMode::NaHt40Minus, true},
        {0x20080, DevMode::NgHt40Plus, false},
        {0x40080, DevMode::NgHt40Minus, false},
        {0x0, DevMode::B, false},  // nothing matches
    };
    for (const Case& c : cases) {
        const HalChannelSummary channel{.frequency = 2412, .channelFlags = c.flags};
        EXPECT_EQ(zel_chan2mode(&channel), c.mode) << std::hex << c.flags;
        EXPECT_EQ(zelModeIs5GHz(c.mode), c.fiveGHz) << std::hex << c.flags;
    }
}

TEST(DeviceModes, AReceiveStampIsPlacedInThePeriodOfTheTsf)
{
    EXPECT_EQ(zelTsfExtend(0x123450010, 0x7ff0), 0x12344fff0u);  // the counter wrapped after the stamp
    EXPECT_EQ(zelTsfExtend(0x123457ff5, 0x7ff0), 0x123457ff0u);
    EXPECT_EQ(zelTsfExtend(0x8005, 0x0001), 0x8001u);
}

} // namespace
} // namespace zel::test
