// The software radio switch as the station drives it through the operations
// table, over the bench's adapter: what the HAL sees, in order, and what reaches
// the target.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/lmac/device/led.h"
#include "common/lmac/device/pwrsave.h"
#include "sim/kernel/bench.h"
#include "tests/common/lmac/device/bench/device_bench.h"
#include "wlan/channel/channel.h"

namespace zel {
namespace {

using test::DeviceBench;
using test::HalCall;

constexpr uint16_t stopRecv = 14;
constexpr uint16_t drainTxqAll = 12;
constexpr uint16_t abortTxq = 7;
constexpr uint16_t startRecv = 13;
constexpr uint32_t radioKillOnly = 0x81000000;

class RadioSwitch : public DeviceBench {
protected:
    void SetUp() override
    {
        DeviceBench::SetUp();
        // LED control runs as the device attach leaves it, its pins going nowhere.
        HalMethodTable& m = rig.hal.state.methods;
        m.gpioSet = [](HalState*, uint32_t, uint32_t) -> uint32_t { return 0; };
        m.gpioSetMasked = [](HalState*, uint32_t, uint32_t) -> uint32_t { return 0; };
        m.gpioCfgInput = [](HalState*, uint32_t) -> uint32_t { return 0; };
        m.gpioCfgOutput = [](HalState*, uint32_t, uint32_t) -> uint32_t { return 0; };
        m.setLedState = [](HalState*, uint32_t) {};
        onNdis([&] { zel_led_init(rig.device, rig.adapter, &rig.hal.state, &rig.device->led, &rig.device->attach); });
        WLAN_CHANNEL channel{};
        channel.frequency = 2437;
        channel.flags = ChanFlag::Band2GHz | ChanFlag::Ofdm;
        int result = 1;
        onNdis([&] { result = devOpen(rig.glue, &channel); });
        ASSERT_EQ(result, 0);
        rig.hal.calls.clear();
    }

    void TearDown() override
    {
        onNdis([&] { zel_halt_led_control(&rig.device->led); });
        DeviceBench::TearDown();
    }

    NDIS_STATUS radioOff()
    {
        NDIS_STATUS status = 1;
        onNdis([&] { status = devRadioDisable(rig.glue); });
        return status;
    }
    NDIS_STATUS radioOn()
    {
        NDIS_STATUS status = 1;
        onNdis([&] { status = devRadioEnable(rig.glue); });
        return status;
    }

    // The chip-level calls in order: interrupts, resets, PHY and power.
    std::vector<std::string> chipCalls() const
    {
        std::vector<std::string> out;
        for (const HalCall& call : rig.hal.calls) {
            const std::string& m = call.method;
            if (m == "setInterrupts" || m == "setPowerMode" || m == "setRxAbort")
                out.push_back(m + " " + std::to_string(call.argument));
            else if (m == "reset" || m == "phyDisable")
                out.push_back(m);
        }
        return out;
    }

    // Every call ran awake except the power change at the bracket's close, and
    // the second lock was held only around the chip reset.
    void expectBracketed()
    {
        for (const HalCall& call : rig.hal.calls) {
            if (!call.powerStateChange) {
                EXPECT_GE(call.wakeCount, 1u) << call.method;
            }
            EXPECT_EQ(call.resetLockHeld, call.method == "reset") << call.method;
        }
        EXPECT_EQ(rig.device->power.wakeCount, 0u);
    }
};

TEST_F(RadioSwitch, RadioOffStopsTheChipAwakeAndRadioOnBringsItBack)
{
    using Calls = std::vector<std::string>;
    rig.device->flags.set(DevFlag::RfkillAttached);
    const size_t off = commandCount();
    ASSERT_EQ(radioOff(), NDIS_STATUS_SUCCESS);
    // Only the radio-kill switch's interrupt stays on; the chip sleeps once the
    // bracket closes.
    EXPECT_EQ(chipCalls(), (Calls{"setInterrupts 0", "reset", "phyDisable", "setInterrupts " + std::to_string(radioKillOnly),
                                  "setRxAbort 1", "setPowerMode 1"}));
    // The queues drain at the target and receive stops before the reset; the reset
    // ends with the queue abort.
    EXPECT_EQ(commandsFrom(off), (std::vector<uint16_t>{drainTxqAll, drainTxqAll, stopRecv, abortTxq}));
    expectBracketed();
    EXPECT_EQ(rig.device->power.current, PowerState::FullSleep);
    EXPECT_TRUE(rig.device->flags2.any(DevFlag2::FullChannelChange));
    EXPECT_EQ(station().pauses, 1u);
    EXPECT_EQ(station().resumes, 1u);

    rig.hal.calls.clear();
    const size_t on = commandCount();
    ASSERT_EQ(radioOn(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(chipCalls(), (Calls{"setPowerMode 0", "setRxAbort 0", "reset",
                                  "setInterrupts " + std::to_string(rig.device->radio.interruptMask)}));
    EXPECT_NE(rig.device->radio.interruptMask, 0u);
    EXPECT_EQ(commandsFrom(on), (std::vector<uint16_t>{startRecv}));
    expectBracketed();
    EXPECT_EQ(rig.device->power.current, PowerState::Awake);
    EXPECT_EQ(station().pauses, 2u);
    EXPECT_EQ(station().resumes, 2u);
}

TEST_F(RadioSwitch, ASleepAskedForWhileTheRadioIsOffWaitsForTheBracketAndRadioOnWakesTheChip)
{
    ASSERT_EQ(radioOff(), NDIS_STATUS_SUCCESS);
    // The station's network sleep never replaces the full sleep of radio off.
    onNdis([&] { devPowerStateSet(rig.glue, static_cast<uint32_t>(PowerState::NetworkSleep)); });
    EXPECT_EQ(rig.device->power.current, PowerState::FullSleep);
    rig.hal.calls.clear();
    ASSERT_EQ(radioOn(), NDIS_STATUS_SUCCESS);
    // Radio on asks for awake itself, so the chip stays awake after the bracket.
    EXPECT_EQ(rig.device->power.current, PowerState::Awake);
    EXPECT_TRUE(rig.hal.callsOf("setPowerMode").size() == 1u);
}

TEST_F(RadioSwitch, WithLinkPowerOffRadioOffAllowsTheLinksPowerStatesAndRadioOnTakesThemBack)
{
    zelsim::pciConfigFit();
    zelsim::pciConfig()[pcieLinkControl] = 0x40;
    rig.hal.state.methods.getCapability = [](HalState*, HalCap id, uint32_t, uint32_t*) -> uint32_t {
        return id == HalCap::LinkPower ? HAL_OK : HAL_EINVAL;
    };
    rig.device->config.linkPowerOff = 1;
    rig.device->config.linkPowerBits = 0x3;
    ASSERT_EQ(radioOff(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(zelsim::pciConfig()[pcieLinkControl], 0x43);
    ASSERT_EQ(radioOn(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(zelsim::pciConfig()[pcieLinkControl], 0x40);

    // Without the byte, radio on and off leave the link alone.
    rig.device->config.linkPowerOff = 0;
    ASSERT_EQ(radioOff(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(zelsim::pciConfig()[pcieLinkControl], 0x40);
}

TEST_F(RadioSwitch, AnInvalidDeviceIsRefusedAndLeftAsItIs)
{
    rig.device->flags.set(DevFlag::Invalid);
    const size_t before = commandCount();
    EXPECT_EQ(radioOff(), NDIS_STATUS_FAILURE);
    EXPECT_EQ(radioOn(), NDIS_STATUS_FAILURE);
    EXPECT_TRUE(rig.hal.calls.empty());
    EXPECT_EQ(commandCount(), before);
    EXPECT_EQ(rig.device->power.current, PowerState::Awake);
    EXPECT_EQ(station().pauses, 0u);
}

} // namespace
} // namespace zel
