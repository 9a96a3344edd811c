// Open, suspend and reset as the station drives them through the operations
// table: what reaches the target and the HAL, and that every chip operation runs
// inside the wake bracket with the device lock free, the second lock held around
// the chip reset and nowhere else.

#include <gtest/gtest.h>

#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/force_ppm.h"
#include "tests/common/lmac/device/bench/device_bench.h"
#include "wlan/channel/channel.h"

namespace zel {
namespace {

using test::DeviceBench;
using test::HalCall;

constexpr uint16_t flushRecv = 15;
constexpr uint16_t zelInit = 6;
constexpr uint16_t stopRecv = 14;
constexpr uint16_t drainTxqAll = 12;
constexpr uint16_t abortTxq = 7;
constexpr uint16_t startRecv = 13;
constexpr uint16_t setMode = 16;
constexpr uint32_t halChannel11g = 0xc0;  // the HAL's flags of a 2.4 GHz OFDM channel

// 2437 MHz, 11g.
WLAN_CHANNEL channel6()
{
    WLAN_CHANNEL channel{};
    channel.frequency = 2437;
    channel.flags = ChanFlag::Band2GHz | ChanFlag::Ofdm;
    return channel;
}

class DeviceLifecycle : public DeviceBench {
protected:
    int open()
    {
        WLAN_CHANNEL channel = channel6();
        int result = 1;
        onNdis([&] { result = devOpen(rig.glue, &channel); });
        return result;
    }
    int suspend()
    {
        int result = 1;
        onNdis([&] { result = devSuspend(rig.glue); });
        return result;
    }
    int reset(uint32_t kind)
    {
        int result = 1;
        onNdis([&] { result = devReset(rig.glue, kind); });
        return result;
    }

    // The HAL saw the device lock free at every call, and the second lock only
    // around chip resets.
    void expectLockDiscipline()
    {
        for (const HalCall& call : rig.hal.calls) {
            EXPECT_TRUE(call.deviceLockFree || call.powerStateChange) << call.method;
            EXPECT_EQ(call.resetLockHeld, call.method == "reset") << call.method;
        }
        EXPECT_EQ(rig.device->power.wakeCount, 0u);
    }
};

TEST_F(DeviceLifecycle, TheFirstOpenInitialisesChipAndTargetAndLaterOnesChangeNothing)
{
    const size_t before = commandCount();
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(commandsFrom(before), (std::vector<uint16_t>{flushRecv, setMode, zelInit}));
    const auto resets = rig.hal.callsOf("reset");
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].argument, halChannel11g);
    EXPECT_TRUE(devIsValid(*rig.device));
    EXPECT_EQ(rig.device->targetResetMark, 0);
    expectLockDiscipline();

    const size_t calls = rig.hal.calls.size();
    const size_t commands = commandCount();
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(rig.hal.calls.size(), calls);
    EXPECT_EQ(commandCount(), commands);
}

TEST_F(DeviceLifecycle, SuspendStopsTheChipInsideTheBracketAndTheNextOpenOnlyResumes)
{
    ASSERT_EQ(open(), 0);
    rig.hal.calls.clear();
    const size_t before = commandCount();
    ASSERT_EQ(suspend(), 0);
    // The queues drain at the target before receive stops.
    EXPECT_EQ(commandsFrom(before), (std::vector<uint16_t>{drainTxqAll, stopRecv}));
    EXPECT_FALSE(devIsValid(*rig.device));
    // The stop runs awake; disabling the chip and the link comes after the bracket.
    for (const char* inside : {"setInterrupts", "setRxFilter", "phyDisable"}) {
        const auto calls = rig.hal.callsOf(inside);
        ASSERT_FALSE(calls.empty()) << inside;
        EXPECT_EQ(calls[0].wakeCount, 1u) << inside;
        EXPECT_EQ(calls[0].argument, 0u) << inside;
    }
    ASSERT_EQ(rig.hal.callsOf("disable").size(), 1u);
    ASSERT_EQ(rig.hal.callsOf("configPcieSerdes").size(), 1u);
    EXPECT_EQ(rig.hal.callsOf("configPcieSerdes")[0].argument, 1u);
    expectLockDiscipline();

    // A suspended device refuses a second suspend and is left as it is.
    const size_t calls = rig.hal.calls.size();
    EXPECT_EQ(suspend(), -1);
    EXPECT_EQ(rig.hal.calls.size(), calls);

    // Resuming the same target needs no chip reset; a reloaded target does.
    EXPECT_EQ(open(), 0);
    EXPECT_TRUE(devIsValid(*rig.device));
    EXPECT_TRUE(rig.hal.callsOf("reset").empty());
    EXPECT_EQ(commandCount(), before + 2);

    ASSERT_EQ(suspend(), 0);
    onNdis([&] { EXPECT_EQ(devMarkTargetReset(rig.glue), 0); });
    const size_t reload = commandCount();
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(rig.hal.callsOf("reset").size(), 1u);
    EXPECT_EQ(commandsFrom(reload), (std::vector<uint16_t>{flushRecv, setMode, zelInit}));
}

TEST_F(DeviceLifecycle, ForcedPpmTicksAgainAfterEveryOpen)
{
    HalMethodTable& m = rig.hal.state.methods;
    m.getCapability = [](HalState*, HalCap id, uint32_t, uint32_t*) -> uint32_t {
        return id == HalCap::ForcePpm ? HAL_OK : HAL_EINVAL;
    };
    m.ppmUnForce = [](HalState*) {};
    ZelDevice& device = *rig.device;
    device.attach.forcePpmConfigured = 1;
    onNdis([&] { zel_initialize_force_ppm_module(&device.ppm, &device, device.os, device.hal, &device.attach); });
    ASSERT_EQ(device.ppm.enabled, 1);

    ASSERT_EQ(open(), 0);
    EXPECT_TRUE(zel_timer_running(device.ppm.timer));
    ASSERT_EQ(suspend(), 0);
    EXPECT_FALSE(zel_timer_running(device.ppm.timer));
    ASSERT_EQ(open(), 0);  // the quick resume
    EXPECT_TRUE(zel_timer_running(device.ppm.timer));
    ASSERT_EQ(suspend(), 0);
}

TEST_F(DeviceLifecycle, AResetRunsItsThreePhasesAwakeAroundOneChipReset)
{
    ASSERT_EQ(open(), 0);
    rig.hal.calls.clear();
    // The station had asked for network sleep before the reset.
    rig.device->power.current = PowerState::NetworkSleep;
    const size_t before = commandCount();
    ASSERT_EQ(reset(1), 0);

    EXPECT_EQ(commandsFrom(before), (std::vector<uint16_t>{drainTxqAll, drainTxqAll, stopRecv, drainTxqAll, stopRecv,
                                                           abortTxq, startRecv, setMode}));
    const auto& wmi = rig.target->wmiCommands();
    EXPECT_EQ(wmi[before + 5].payload, (std::vector<uint8_t>{0x00, 0x00}));
    // The mode value goes low byte first: 0x0700 for a 5 GHz mode, else 0x0800.
    const uint8_t modeByte = zelModeIs5GHz(zel_chan2mode(&rig.device->radio.curchan)) ? 0x07 : 0x08;
    EXPECT_EQ(wmi[before + 7].payload, (std::vector<uint8_t>{0x00, modeByte}));
    EXPECT_EQ(rig.hal.callsOf("reset").size(), 1u);
    for (const HalCall& call : rig.hal.calls)
        if (!call.powerStateChange) {
            EXPECT_GE(call.wakeCount, 1u) << call.method;
        }
    expectLockDiscipline();
    EXPECT_EQ(rig.device->power.saved, PowerState::NetworkSleep);
    EXPECT_EQ(station().pauses, 1u);
    EXPECT_EQ(station().resumes, 1u);
    // Interrupts come back with the mask of the open.
    ASSERT_FALSE(rig.hal.callsOf("setInterrupts").empty());
    EXPECT_EQ(rig.hal.callsOf("setInterrupts").back().argument, rig.device->radio.interruptMask);
    EXPECT_NE(rig.device->radio.interruptMask, 0u);
}

TEST_F(DeviceLifecycle, AFailedChipResetIsReportedWithTheStationResumedAndTheChipLeftAwakeNoLonger)
{
    rig.hal.resetFails = true;
    EXPECT_EQ(open(), -1);
    EXPECT_FALSE(devIsValid(*rig.device));
    expectLockDiscipline();

    rig.hal.resetFails = false;
    ASSERT_EQ(open(), 0);
    rig.hal.resetFails = true;
    const size_t before = commandCount();
    EXPECT_EQ(reset(0), -1);
    // The reset ends with the queue abort; reset end does not run.
    EXPECT_EQ(commandsFrom(before),
              (std::vector<uint16_t>{drainTxqAll, drainTxqAll, stopRecv, drainTxqAll, stopRecv, abortTxq}));
    EXPECT_EQ(station().pauses, station().resumes);
    expectLockDiscipline();
}

} // namespace
} // namespace zel
