// The power-state machine, the wake bracket's deferral of what the station asks,
// PCIe link power and the push-button input, over a HAL double that records the
// power, receive-abort and interrupt calls in order.

#include "common/lmac/device/pwrsave.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/lmac/device/core/device.h"
#include "common/lmac/hal/hal.h"
#include "ndis/adapter.h"
#include "sim/kernel/bench.h"
#include "sim/kernel/bench_fixture.h"

namespace zel {
namespace {

constexpr uint32_t timInterrupt = 0x100;
constexpr uint32_t openMask = 0xC0000071;
constexpr uint32_t buttonPin = 4;

struct PowerHal {
    HalState state{};  // first: the methods get this address
    std::vector<std::string> calls;
    uint32_t chipInterrupts = 0;
    uint32_t abortResult = 1;
    bool linkPowerCap[2] = {true, true};  // sub-ids 0 and 1 of capability 29
    uint32_t button = 0;
    unsigned analogCals = 0;
};
PowerHal& of(HalState* hal) { return *reinterpret_cast<PowerHal*>(hal); }

class PowerSave : public zelsim::BenchTest {
protected:
    void SetUp() override
    {
        BenchTest::SetUp();
        hal_ = std::make_unique<PowerHal>();
        HalMethodTable& m = hal_->state.methods;
        m.setPowerMode = [](HalState* h, uint32_t mode, uint32_t setChip) -> uint32_t {
            EXPECT_EQ(setChip, 1u);
            of(h).calls.push_back("mode " + std::to_string(mode));
            return 1;
        };
        m.setRxAbort = [](HalState* h, uint32_t on) -> uint32_t {
            of(h).calls.push_back("abort " + std::to_string(on));
            return on != 0 ? of(h).abortResult : 1;
        };
        m.getInterrupts = [](HalState* h) -> uint32_t { return of(h).chipInterrupts; };
        m.setInterrupts = [](HalState* h, uint32_t mask) -> uint32_t {
            of(h).chipInterrupts = mask;
            of(h).calls.push_back("interrupts " + std::to_string(mask));
            return 0;
        };
        m.getCapability = [](HalState* h, HalCap id, uint32_t sub, uint32_t*) -> uint32_t {
            return id == HalCap::LinkPower && sub < 2 && of(h).linkPowerCap[sub] ? HAL_OK : HAL_ENOTSUPP;
        };
        m.gpioGet = [](HalState* h, uint32_t pin) -> uint32_t {
            EXPECT_EQ(pin, buttonPin);
            return of(h).button;
        };
        hal_->state.ext.analogCalPeriodic = [](HalState* h) { ++of(h).analogCals; };
        os_ = std::make_unique<OS_DEV_INFO>();
        device_ = std::make_unique<ZelDevice>();
        device_->hal = &hal_->state;
        device_->os = os_.get();  // the PCI configuration space's way in
        device_->power.lock.init();
        device_->radio.interruptMask = openMask;
        device_->attach.gpioInputPin = buttonPin;
    }

    void TearDown() override
    {
        device_.reset();
        os_.reset();
        hal_.reset();
        BenchTest::TearDown();
    }

    // The HAL calls made by `step`.
    std::vector<std::string> callsOf(const std::function<void()>& step)
    {
        hal_->calls.clear();
        step();
        return hal_->calls;
    }
    using Calls = std::vector<std::string>;

    PowerHal& hal() { return *hal_; }
    ZelDevice& device() { return *device_; }
    ZelDevicePower& power() { return device_->power; }

private:
    std::unique_ptr<PowerHal> hal_;
    std::unique_ptr<ZelDevice> device_;
    std::unique_ptr<OS_DEV_INFO> os_;
};

std::string interrupts(uint32_t mask) { return "interrupts " + std::to_string(mask); }

TEST_F(PowerSave, TheStateMachineMovesTheChipFromStateToState)
{
    using P = PowerState;
    constexpr uint32_t noAbort = static_cast<uint32_t>(DevFlag::SleepNoRxAbort);
    constexpr uint32_t refused = static_cast<uint32_t>(DevFlag::TimClearedRxAbort);
    struct Case {
        const char* what;
        P from, to;
        uint32_t flags;
        uint32_t chip;  // the chip's interrupts before
        uint32_t abortResult;
        std::vector<std::string> calls;
        bool timInMask;  // afterwards
        bool fullChange;
        std::optional<P> after;  // the state the chip is in, when not the requested one
    } cases[] = {
        {"awake to full sleep", P::Awake, P::FullSleep, 0, 0x10, 1, {"abort 1", "mode 1"}, false, true},
        {"awake to full sleep, no abort", P::Awake, P::FullSleep, noAbort, 0x10, 1, {"mode 1"}, false, true},
        {"awake to network sleep", P::Awake, P::NetworkSleep, 0, 0x10, 1,
         {interrupts(0x10 | timInterrupt), "abort 1", "mode 2"}, true, false},
        {"awake to network sleep, TIM already on", P::Awake, P::NetworkSleep, 0, 0x110, 1, {"abort 1", "mode 2"}, true, false},
        {"awake to network sleep, the abort failed", P::Awake, P::NetworkSleep, 0, 0x10, 0,
         {interrupts(0x10 | timInterrupt), "abort 1"}, true, false, P::Awake},
        {"awake to network sleep, no abort", P::Awake, P::NetworkSleep, noAbort, 0x10, 1, {"mode 2"}, false, false},
        {"awake to network sleep, refused", P::Awake, P::NetworkSleep, refused, 0x10, 1, {}, false, false, P::Awake},
        {"full sleep to awake", P::FullSleep, P::Awake, 0, 0x10, 1, {"mode 0", "abort 0"}, false, false},
        {"network sleep to awake", P::NetworkSleep, P::Awake, 0, 0x110, 1, {"mode 0", "abort 0", interrupts(0x10)}, false, false},
        {"network sleep to awake, no abort", P::NetworkSleep, P::Awake, noAbort, 0x110, 1, {"mode 0"}, true, false},
        {"full sleep to network sleep", P::FullSleep, P::NetworkSleep, 0, 0x10, 1, {}, false, false, P::FullSleep},
        {"network sleep to full sleep", P::NetworkSleep, P::FullSleep, 0, 0x110, 1, {"mode 1"}, true, true},
        {"awake to awake", P::Awake, P::Awake, 0, 0x10, 1, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device().flags = Flags<DevFlag>::fromBits(c.flags);
        device().flags2 = {};
        device().radio.interruptMask = (c.chip & timInterrupt) != 0 ? openMask | timInterrupt : openMask;
        hal().chipInterrupts = c.chip;
        hal().abortResult = c.abortResult;
        power().current = c.from;
        EXPECT_EQ(callsOf([&] {
                      const UsbLockGuard held{power().lock, ZEL_HERE};  // as the wake bracket holds it
                      zel_pwrsave_state_apply(&device(), c.to);
                  }),
                  c.calls);
        EXPECT_EQ(power().current, c.after.value_or(c.to));
        EXPECT_EQ((device().radio.interruptMask & timInterrupt) != 0, c.timInMask);
        EXPECT_EQ(device().radio.interruptMask & ~timInterrupt, openMask);
        EXPECT_EQ(device().flags2.any(DevFlag2::FullChannelChange), c.fullChange);
    }
}

TEST_F(PowerSave, OutsideABracketTheStationsWishIsProgrammedAtOnceButNetworkSleepNeverReplacesFullSleep)
{
    EXPECT_EQ(callsOf([&] { zel_pwrsave_fullsleep(&device()); }), (Calls{"abort 1", "mode 1"}));
    EXPECT_TRUE(callsOf([&] { zel_pwrsave_netsleep(&device()); }).empty());
    EXPECT_EQ(power().current, PowerState::FullSleep);
    EXPECT_EQ(callsOf([&] { zel_pwrsave_awake(&device()); }), (Calls{"mode 0", "abort 0"}));
    EXPECT_TRUE(callsOf([&] { zel_pwrsave_awake(&device()); }).empty());
    EXPECT_EQ(callsOf([&] { zel_pwrsave_netsleep(&device()); }),
              (Calls{interrupts(timInterrupt), "abort 1", "mode 2"}));
    EXPECT_EQ(callsOf([&] { zel_pwrsave_fullsleep(&device()); }), (Calls{"mode 1"}));
}

TEST_F(PowerSave, ARefusedNetworkSleepIsTriedAgainAtTheNextRequest)
{
    device().flags.set(DevFlag::TimClearedRxAbort);
    EXPECT_TRUE(callsOf([&] { zel_pwrsave_netsleep(&device()); }).empty());
    EXPECT_EQ(power().current, PowerState::Awake);
    device().flags.clear(DevFlag::TimClearedRxAbort);
    hal().abortResult = 0;
    EXPECT_EQ(callsOf([&] { zel_pwrsave_netsleep(&device()); }), (Calls{interrupts(timInterrupt), "abort 1"}));
    EXPECT_EQ(power().current, PowerState::Awake);
    hal().abortResult = 1;
    EXPECT_EQ(callsOf([&] { zel_pwrsave_netsleep(&device()); }), (Calls{"abort 1", "mode 2"}));
    EXPECT_EQ(power().current, PowerState::NetworkSleep);
}

TEST_F(PowerSave, InsideABracketTheWishWaitsForTheLastBracketToClose)
{
    struct Case {
        const char* what;
        std::vector<void (*)(ZelDevice*)> asked;
        std::vector<std::string> atClose;
        PowerState after;
    } cases[] = {
        {"network sleep", {zel_pwrsave_netsleep}, {interrupts(timInterrupt), "abort 1", "mode 2"}, PowerState::NetworkSleep},
        {"network sleep, then awake", {zel_pwrsave_netsleep, zel_pwrsave_awake}, {}, PowerState::Awake},
        {"full sleep", {zel_pwrsave_fullsleep}, {"abort 1", "mode 1"}, PowerState::FullSleep},
        {"full sleep, then network sleep", {zel_pwrsave_fullsleep, zel_pwrsave_netsleep}, {"abort 1", "mode 1"},
         PowerState::FullSleep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        power().current = power().saved = PowerState::Awake;
        hal().chipInterrupts = 0;
        device().radio.interruptMask = openMask;
        std::optional<WakeBracket> outer, inner;
        outer.emplace(device());
        inner.emplace(device());
        EXPECT_TRUE(callsOf([&] {
                        for (auto ask : c.asked)
                            ask(&device());
                    }).empty());
        EXPECT_TRUE(callsOf([&] { inner.reset(); }).empty());
        EXPECT_EQ(power().current, PowerState::Awake);
        EXPECT_EQ(callsOf([&] { outer.reset(); }), c.atClose);
        EXPECT_EQ(power().current, c.after);
        EXPECT_EQ(power().wakeCount, 0u);
    }
}

TEST_F(PowerSave, ABracketWakesASleepingChipAndPutsItBackToTheSameSleep)
{
    zel_pwrsave_netsleep(&device());
    std::optional<WakeBracket> awake;
    EXPECT_EQ(callsOf([&] { awake.emplace(device()); }), (Calls{"mode 0", "abort 0", interrupts(0)}));
    EXPECT_EQ(device().radio.interruptMask, openMask);
    EXPECT_EQ(callsOf([&] { awake.reset(); }), (Calls{interrupts(timInterrupt), "abort 1", "mode 2"}));
    EXPECT_EQ(power().current, PowerState::NetworkSleep);
}

TEST_F(PowerSave, InitialisingLeavesTheChipAwakeWithTheBracketEmpty)
{
    zelsim::pciConfigFit();
    zelsim::pciConfig()[pcieLinkControl] = 0x4A;
    power().wakeCount = 3;
    power().current = power().saved = PowerState::FullSleep;
    EXPECT_EQ(callsOf([&] { zel_pwrsave_init(&device()); }), (Calls{"mode 0", "abort 0"}));
    EXPECT_EQ(power().wakeCount, 0u);
    EXPECT_EQ(power().current, PowerState::Awake);
    EXPECT_EQ(power().saved, PowerState::Awake);
    EXPECT_EQ(device().savedLinkPowerBits, 0);

    // Sleeping without the abort, and with coexistence keeping the link's power bits.
    device().flags.set(DevFlag::SleepNoRxAbort);
    device().flags2.set(DevFlag2::BtCoexActive);
    EXPECT_EQ(callsOf([&] { zel_pwrsave_init(&device()); }), (Calls{"mode 0"}));
    EXPECT_EQ(device().savedLinkPowerBits, 0x2);
}

TEST_F(PowerSave, LinkPowerChangesOnlyTheTwoLowBitsOfTheLinkControlByte)
{
    zelsim::pciConfigFit();
    device().config.linkPowerBits = 0x3;
    struct Case {
        bool cap0, cap1;
        uint32_t enable;
        uint8_t after;  // from 0xF1
    } cases[] = {
        {true, true, 1, 0xF3}, {true, true, 0, 0xF0}, {true, false, 1, 0xF1}, {false, true, 1, 0xF1},
    };
    for (const Case& c : cases) {
        zelsim::pciConfig()[pcieLinkControl] = 0xF1;
        hal().linkPowerCap[0] = c.cap0;
        hal().linkPowerCap[1] = c.cap1;
        zel_aspm_config(&device(), c.enable);
        EXPECT_EQ(zelsim::pciConfig()[pcieLinkControl], c.after) << c.cap0 << c.cap1 << c.enable;
    }
    // What coexistence restores: the saved bits, or none.
    device().savedLinkPowerBits = 0x2;
    zelsim::pciConfig()[pcieLinkControl] = 0xF1;
    zel_aspm_set(&device(), 0);
    EXPECT_EQ(zelsim::pciConfig()[pcieLinkControl], 0xF2);
    zel_aspm_set(&device(), 1);
    EXPECT_EQ(zelsim::pciConfig()[pcieLinkControl], 0xF0);
}

TEST_F(PowerSave, ACompletedPressIsReportedOnceWithItsDuration)
{
    constexpr uint32_t configured = button::InputConfigured;
    constexpr uint32_t marks = button::ReadMarks;
    device().flags3.set(DevFlag3::GpioInput);
    auto poll = [&] { zel_periodic_poll(&device()); };
    auto read = [&] {
        uint32_t word = 0;
        EXPECT_EQ(zel_rfkill_state_get(&device(), &word), NDIS_STATUS_SUCCESS);
        return word;
    };
    zelsim::advanceMs(100);
    poll();
    hal().button = 1;
    poll();
    EXPECT_EQ(read(), configured | button::Pressed | button::Level | marks);
    zelsim::advanceMs(1500);
    poll();
    hal().button = 0;
    poll();
    EXPECT_EQ(read(), configured | button::Pressed | button::Released | marks | (1500u << 16));
    EXPECT_EQ(read(), configured | marks);
    hal().button = 1;
    poll();
    EXPECT_EQ(read() & (button::Pressed | button::Level), button::Pressed | button::Level);
    EXPECT_EQ(hal().analogCals, 5u);

    // The duration keeps 16 bits.
    zelsim::advanceMs(70'000);
    hal().button = 0;
    poll();
    EXPECT_EQ(read() >> 16, 70'000u - 65'536u);
}

TEST_F(PowerSave, WithoutAConfiguredInputThePollOnlyCalibrates)
{
    hal().button = 1;
    zel_periodic_poll(&device());
    EXPECT_EQ(hal().analogCals, 1u);
    uint32_t word = 0;
    zel_rfkill_state_get(&device(), &word);
    EXPECT_EQ(word, button::ReadMarks);
}

} // namespace
} // namespace zel
