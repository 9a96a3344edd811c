// The station's channel change and chip reset: one at a time, down through the
// glue and the device's operations table to the HAL's reset, and the feature mask
// trimmed to what the device can do.

#include <gtest/gtest.h>

#include <memory>

#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "tests/common/lmac/device/chan/radio_rig.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_change.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"

namespace zel::test {
namespace {

class StationChannel : public RadioRig {
protected:
    void SetUp() override
    {
        RadioRig::SetUp();
        adapter_ = std::make_unique<WLAN_DEV_INFO>();
        own_ = std::make_unique<SIB>();
        WLAN_DEV_INFO& a = *adapter_;
        adapterLocksInit(a);
        a.pOsDevInfo = &os_;
        os_.pWlanDevInfo = &a;
        // As the station start presets them: no hibernation, the radio on.
        for (uint32_t& value : a.powerPresets.values)
            value = static_cast<uint32_t>(PowerSourceValue::DISABLED);
        a.powerPresets.values[static_cast<uint32_t>(PowerSource::Radio) - 1] =
            static_cast<uint32_t>(PowerSourceValue::ENABLED);
        powerInitialization(a);
        glue_.device = &device();
        glue_.ops = &zelDevOps;
        glue_.adapter = &a;
        a.glue = &glue_;
        a.pOwnSib = own_.get();
        a.activeConfig.bssType = static_cast<uint32_t>(BssType::Infrastructure);
        home.flags = chan::Mode11g;
        away.flags = chan::Mode11b;
        a.activeConfig.pHomeChannel = &home;
        a.activeConfig.pCurChannel = &home;
        device().radio.curchan.channelFlags = halchan::Ofdm | halchan::Band2GHz;
        device().radio.curchan.frequency = 0;
    }

    WLAN_DEV_INFO& adapter() { return *adapter_; }
    SIB& own() { return *own_; }

    WLAN_CHANNEL home{.frequency = 2412};
    WLAN_CHANNEL away{.frequency = 2437};

private:
    std::unique_ptr<WLAN_DEV_INFO> adapter_;
    std::unique_ptr<SIB> own_;
    DevGlueHandle glue_{};
    OS_DEV_INFO os_{};
};

TEST_F(StationChannel, AChangeReachesTheHalsResetAndSendsWaitUntilTheRadioIsHome)
{
    EXPECT_EQ(wlanSetChannel(adapter(), nullptr), -1);
    EXPECT_EQ(wlanSetChannel(adapter(), &away), 0);
    ASSERT_EQ(radioLog.resets.size(), 1u);
    EXPECT_EQ(radioLog.resets[0].channelFlags, halchan::Cck | halchan::Band2GHz);
    EXPECT_EQ(radioLog.resets[0].fastChange, 1u);
    EXPECT_EQ(adapter().activeConfig.pCurChannel, &away);
    EXPECT_NE(adapter().chanChangeInProgress, 0u);  // away from home the send thread holds back

    EXPECT_EQ(wlanSetChannel(adapter(), &home), 0);
    EXPECT_EQ(radioLog.resets.size(), 2u);
    EXPECT_EQ(adapter().activeConfig.pCurChannel, &home);
    EXPECT_EQ(adapter().chanChangeInProgress, 0u);
    EXPECT_EQ(adapter().chanSetDepth, 0u);
}

TEST_F(StationChannel, AChangeThatFindsAnotherChangeOrAResetRunningDoesNothing)
{
    adapter().chanSetDepth = 1;  // another thread is changing the channel
    EXPECT_EQ(wlanSetChannel(adapter(), &away), 0);
    EXPECT_EQ(adapter().chanSetDepth, 1u);
    adapter().chanSetDepth = 0;
    adapter().chipResetInProgress = 1;
    EXPECT_EQ(wlanSetChannel(adapter(), &away), 0);
    EXPECT_EQ(adapter().chanSetDepth, 0u);
    EXPECT_TRUE(radioLog.resets.empty());
    EXPECT_EQ(adapter().activeConfig.pCurChannel, &home);
}

TEST_F(StationChannel, AChipResetResetsTheChipOnTheHomeChannelAndCountsItself)
{
    adapter().activeConfig.pCurChannel = &away;
    EXPECT_EQ(wlanChipReset(adapter(), 0, 0), 0);
    ASSERT_EQ(radioLog.resets.size(), 1u);
    EXPECT_EQ(radioLog.resets[0].fastChange, 0u);  // the device's reset on its current channel
    EXPECT_EQ(adapter().activeConfig.pCurChannel, &home);
    EXPECT_EQ(adapter().chipResetCount, 1u);
    EXPECT_EQ(own().chipResetCount, 1u);
    EXPECT_EQ(adapter().chipResetInProgress, 0);
    EXPECT_EQ(adapter().chanSetDepth, 0u);

    wlanChipReset(adapter(), 0, chipResetUncounted);
    EXPECT_EQ(radioLog.resets.size(), 2u);
    EXPECT_EQ(adapter().chipResetCount, 1u);
}

TEST_F(StationChannel, AChipResetNeverRunsBesideAChangeOrAnotherResetAndSaysSo)
{
    adapter().chanSetDepth = 1;  // a set-channel is under way on another thread
    EXPECT_EQ(wlanChipReset(adapter(), 0, 0), chipResetSkipped);
    EXPECT_EQ(adapter().chanSetDepth, 1u);
    EXPECT_EQ(adapter().chipResetInProgress, 0);
    adapter().chanSetDepth = 0;
    adapter().chipResetInProgress = 1;  // a reset is under way
    EXPECT_EQ(wlanChipReset(adapter(), 0, 0), chipResetSkipped);
    EXPECT_EQ(adapter().chipResetInProgress, 1);
    EXPECT_TRUE(radioLog.resets.empty());
    EXPECT_EQ(adapter().chipResetCount, 0u);
}

TEST_F(StationChannel, AResetStartsAnIndependentBssAgain)
{
    adapter().activeConfig.bssType = static_cast<uint32_t>(BssType::Independent);
    own().flags.set(NodeFlag::Joined | NodeFlag::Authenticated);
    wlanChipReset(adapter(), 0, 0);
    EXPECT_TRUE(own().flags.none(NodeFlag::Joined));
    EXPECT_TRUE(own().flags.any(NodeFlag::Authenticated));
}

TEST_F(StationChannel, TheFeatureMaskKeepsOnlyWhatTheDeviceCanDo)
{
    // Queries 3 and 4 both ask the device's double-rate capability, which a
    // device without a country lacks; query 5 has no device capability behind it.
    hal().capabilities = {14, 13};               // device capabilities 0 and 1
    device().flags.set(DevFlag::Bit80);          // device capability 2
    struct Case {
        bool wmm;  // device capability 11, behind query 6
        uint32_t fenix;
        uint32_t expected;
    };
    const Case cases[] = {
        {true, 0xff, 0x3c},
        {false, 0xff, 0x1c},
        {false, 0x1a1, 0x100},  // bits no capability names are kept
        {false, 0, 0},          // an empty mask stays empty
    };
    for (const Case& c : cases) {
        device().flags.assign(DevFlag::Wmm, c.wmm);
        adapter().activeConfig.fenix = c.fenix;
        wlanHalCapsReset(adapter(), 0);
        EXPECT_EQ(adapter().activeConfig.fenix, c.expected) << c.wmm << " " << std::hex << c.fenix;
    }
}

} // namespace
} // namespace zel::test
