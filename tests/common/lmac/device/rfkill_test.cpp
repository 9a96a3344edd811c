// The radio-kill switch over a HAL double whose GPIO pin a test moves, polled by
// the device's own timer on the bench's virtual clock.

#include "common/lmac/device/rfkill.h"

#include <memory>
#include <vector>

#include "common/lmac/device/core/device.h"
#include "common/lmac/hal/hal.h"
#include "tests/ndis/os/adapter_bench.h"

namespace zel::test {
namespace {

constexpr uint32_t subEnable = 1;
constexpr uint32_t subPinAndLevel = 2;
constexpr uint32_t subInterrupt = 3;
constexpr uint32_t switchPin = 6;

struct SwitchHal {
    HalState state{};  // first: the methods get this address
    bool enabled = true;         // capability 25/1 answers
    bool interrupt = false;      // capability 25/3 answers
    uint32_t offLevel = 0;
    uint32_t level = 1;
    int64_t onFromMs = -1;       // from then on the pin reads on, when not negative
    std::vector<int64_t> readsAtMs;
    struct Arm {
        uint32_t pin, level;
    };
    std::vector<Arm> arms;
    std::vector<uint32_t> setCaps;   // sub-ids of capability 25 set to 1
    std::vector<uint32_t> powerModes;
    uint32_t interrupts = 0;
};
SwitchHal& of(HalState* hal) { return *reinterpret_cast<SwitchHal*>(hal); }
int64_t nowMs() { return zelsim::now() / zelsim::ticksPerMs; }

class RadioKill : public AdapterBench {
protected:
    void SetUp() override
    {
        AdapterBench::SetUp();
        os->stateFlags.set(AdapterState::TimersMayRun | AdapterState::TimersInitialised);
        ASSERT_EQ(zelCommonThreadStart(*adapter), 0);
        hal_ = std::make_unique<SwitchHal>();
        HalMethodTable& m = hal_->state.methods;
        m.getCapability = [](HalState* h, HalCap id, uint32_t sub, uint32_t* value) -> uint32_t {
            const SwitchHal& s = of(h);
            if (id != HalCap::RadioKill)
                return HAL_ENOTSUPP;
            switch (sub) {
            case subEnable: return s.enabled ? HAL_OK : HAL_EINVAL;
            case subPinAndLevel: *value = switchPin | (s.offLevel << 16); return HAL_OK;
            case subInterrupt: return s.interrupt ? HAL_OK : HAL_ENOTSUPP;
            default: return HAL_ENOTSUPP;
            }
        };
        m.setCapability = [](HalState* h, HalCap id, uint32_t sub, uint32_t value, uint32_t*) -> uint32_t {
            if (id == HalCap::RadioKill && value == 1)
                of(h).setCaps.push_back(sub);
            return 0;
        };
        m.gpioGet = [](HalState* h, uint32_t pin) -> uint32_t {
            SwitchHal& s = of(h);
            EXPECT_EQ(pin, switchPin);
            s.readsAtMs.push_back(nowMs());
            if (s.onFromMs >= 0 && nowMs() >= s.onFromMs)
                return s.offLevel != 0 ? 0 : 1;
            return s.level;
        };
        m.gpioSetIntr = [](HalState* h, uint32_t pin, uint32_t level) -> uint32_t {
            of(h).arms.push_back({pin, level});
            return 0;
        };
        m.setPowerMode = [](HalState* h, uint32_t mode, uint32_t) -> uint32_t {
            of(h).powerModes.push_back(mode);
            return 1;
        };
        m.setRxAbort = [](HalState*, uint32_t) -> uint32_t { return 1; };
        m.getInterrupts = [](HalState* h) -> uint32_t { return of(h).interrupts; };
        m.setInterrupts = [](HalState* h, uint32_t mask) -> uint32_t { return of(h).interrupts = mask, 0; };
        device_ = std::make_unique<ZelDevice>();
        device_->os = os;
        device_->hal = &hal_->state;
        device_->power.lock.init();
        device_->power.resetLock.init();
        device_->flags.set(DevFlag::RfkillAttached);
        device_->flags.set(devRadioOn);
        adapter->activeConfig.radioEnable = 1;
    }

    void TearDown() override
    {
        zel_rfkill_stop(device_.get());
        AdapterBench::TearDown();
        device_.reset();
        hal_.reset();
    }

    void attach() { ASSERT_EQ(zel_rfkill_attach(device_.get()), 0u); }

    // Moves the switch. The adapter core already shows the new position, so its
    // own switching stays out of what these tests judge.
    void moveSwitch(bool on)
    {
        hal().level = on == (hal().offLevel != 0) ? 0 : 1;
        adapter->activeConfig.radioEnable = on ? 1 : 0;
    }
    bool hwRadioOn() const { return device_->flags.any(DevFlag::HwRadioOn); }

    SwitchHal& hal() { return *hal_; }
    ZelDevice& device() { return *device_; }

private:
    std::unique_ptr<SwitchHal> hal_;
    std::unique_ptr<ZelDevice> device_;
};

TEST_F(RadioKill, TheSwitchReadsOffAtTheLevelTheHalNamesAndOnWhileTheHalHasItDisabled)
{
    struct Case {
        bool enabled;
        uint32_t offLevel, level, disabled;
    } cases[] = {
        {true, 0, 0, 1}, {true, 0, 1, 0}, {true, 1, 1, 1}, {true, 1, 0, 0}, {false, 0, 0, 0}, {false, 1, 1, 0},
    };
    for (const Case& c : cases) {
        hal().enabled = c.enabled;
        hal().offLevel = c.offLevel;
        hal().level = c.level;
        hal().readsAtMs.clear();
        attach();
        EXPECT_EQ(device().rfkill.pin, switchPin);
        EXPECT_EQ(device().rfkill.offLevel, c.offLevel);
        EXPECT_EQ(zel_rfkill_is_disabled(&device()), c.disabled) << c.enabled << c.offLevel << c.level;
        // A disabled switch is not read at all.
        EXPECT_EQ(hal().readsAtMs.empty(), !c.enabled);
    }
    // Every attach enabled the switch in the HAL.
    EXPECT_EQ(hal().setCaps, std::vector<uint32_t>(std::size(cases), subEnable));
}

TEST_F(RadioKill, APolledSwitchIsFollowedEveryTwoSecondsAndAStopEndsThePoll)
{
    attach();
    EXPECT_EQ(device().rfkill.interruptMode, 0u);
    zel_rfkill_start(&device());
    zelsim::advanceMs(500);
    moveSwitch(false);
    zelsim::advanceMs(1400);
    EXPECT_TRUE(hwRadioOn());
    zelsim::advanceMs(200);  // the poll at 2 s
    EXPECT_FALSE(hwRadioOn());
    zelsim::advanceMs(2000);  // still off: nothing changes
    EXPECT_FALSE(hwRadioOn());
    moveSwitch(true);
    zelsim::advanceMs(2000);
    EXPECT_TRUE(hwRadioOn());
    EXPECT_EQ(hal().readsAtMs, (std::vector<int64_t>{2000, 4000, 6000}));

    zel_rfkill_stop(&device());
    zelsim::advanceMs(5000);
    EXPECT_EQ(hal().readsAtMs.size(), 3u);
    EXPECT_TRUE(hal().arms.empty());
}

TEST_F(RadioKill, AnInvalidDeviceEndsThePoll)
{
    attach();
    zel_rfkill_start(&device());
    zelsim::advanceMs(2100);
    ASSERT_EQ(hal().readsAtMs.size(), 1u);
    device().flags.set(DevFlag::Invalid);
    EXPECT_EQ(zel_rfkill_poll(&device()), static_cast<uint32_t>(NDIS_STATUS_FAILURE));
    zelsim::advanceMs(6000);
    EXPECT_EQ(hal().readsAtMs.size(), 1u);
    EXPECT_FALSE(zel_timer_running(device().rfkill.pollTimer));
}

TEST_F(RadioKill, AMovedSwitchRaisesOneEventAndArmsTheInterruptForTheOppositeLevel)
{
    struct Case {
        uint32_t offLevel;
        bool moveTo;
        uint32_t armed;  // the level the pin does not show now
    } cases[] = {{0, false, 1}, {0, true, 0}, {1, false, 0}, {1, true, 1}};
    hal().interrupt = true;
    for (const Case& c : cases) {
        hal().offLevel = c.offLevel;
        attach();
        ASSERT_EQ(device().rfkill.interruptMode, 1u);
        device().flags.assign(DevFlag::HwRadioOn, !c.moveTo);
        moveSwitch(!c.moveTo);
        hal().arms.clear();
        // The switch agrees with the bit: no event, nothing re-armed.
        EXPECT_EQ(zel_rfkill_check(&device()), 0u);
        zel_rfkill_intr(&device());
        EXPECT_EQ(hwRadioOn(), !c.moveTo);

        moveSwitch(c.moveTo);
        EXPECT_EQ(zel_rfkill_check(&device()), 1u);
        ASSERT_EQ(hal().arms.size(), 1u);
        EXPECT_EQ(hal().arms[0].pin, switchPin);
        EXPECT_EQ(hal().arms[0].level, c.armed) << c.offLevel << c.moveTo;
        zel_rfkill_intr(&device());
        EXPECT_EQ(hwRadioOn(), c.moveTo);
        // The event was taken: a second deferred call changes nothing.
        zel_rfkill_intr(&device());
        EXPECT_EQ(hwRadioOn(), c.moveTo);
    }

    // A polled switch never raises an event.
    hal().interrupt = false;
    attach();
    moveSwitch(false);
    EXPECT_EQ(zel_rfkill_check(&device()), 0u);
}

TEST_F(RadioKill, WithAnInterruptThePollOnlyWakesTheChipAndPutsItBackToSleep)
{
    hal().interrupt = true;
    attach();
    device().power.current = PowerState::FullSleep;
    zel_rfkill_start(&device());
    moveSwitch(false);
    zelsim::advanceMs(4100);
    EXPECT_EQ(hal().powerModes, (std::vector<uint32_t>{0, 1, 0, 1}));
    EXPECT_EQ(device().power.wakeCount, 0u);
    EXPECT_EQ(device().power.current, PowerState::FullSleep);
    // The switch is left to its interrupt.
    EXPECT_TRUE(hwRadioOn());
    EXPECT_TRUE(hal().readsAtMs.empty());
}

TEST_F(RadioKill, AnOpenAfterTheFirstWaitsUpToASecondForASwitchFoundOff)
{
    struct Case {
        bool interrupt;
        bool first;
        int64_t onAfterMs;  // negative: it stays off
        int64_t waitedMs;
    } cases[] = {
        {false, true, -1, 0},      // the first open after attach does not wait
        {false, false, 300, 300},  // read again every 20 ms until it reads on
        {false, false, -1, 1000},  // and give up after a second
        {true, false, -1, 0},      // an interrupting switch reports itself
    };
    for (const Case& c : cases) {
        hal().interrupt = c.interrupt;
        hal().onFromMs = -1;
        attach();
        if (!c.first)
            zel_rfkill_wait_stable(&device());
        moveSwitch(false);
        hal().onFromMs = c.onAfterMs < 0 ? -1 : nowMs() + c.onAfterMs;
        const int64_t start = nowMs();
        zel_rfkill_wait_stable(&device());
        EXPECT_EQ(nowMs() - start, c.waitedMs) << c.interrupt << c.first << c.onAfterMs;
        EXPECT_EQ(device().rfkill.openedBefore, 1u);
    }
}

} // namespace
} // namespace zel::test
