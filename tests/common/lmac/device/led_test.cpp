// LED control over a HAL double that records every GPIO call with the bench time,
// driven through the device's own timers on the virtual clock.

#include "common/lmac/device/led.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/timer.h"
#include "common/lmac/hal/hal.h"
#include "platform/hal.h"
#include "tests/ndis/os/adapter_bench.h"
#include "wlan/channel/channel.h"

namespace zel::test {
namespace {

enum class Gpio { Set, Masked, Input, Output, LedState };
struct GpioCall {
    Gpio kind;
    uint32_t pin;  // the mask for Masked, the state for LedState
    uint32_t value;
    int64_t atMs;
};

struct GpioHal {
    HalState state{};
    uint32_t pins = 16;
    std::vector<GpioCall> calls;
};
GpioHal* gpioHal = nullptr;

void record(Gpio kind, uint32_t pin, uint32_t value)
{
    gpioHal->calls.push_back({kind, pin, value, zelsim::now() / zelsim::ticksPerMs});
}

class Leds : public AdapterBench {
protected:
    void SetUp() override
    {
        AdapterBench::SetUp();
        os->stateFlags.set(AdapterState::TimersMayRun | AdapterState::TimersInitialised);
        ASSERT_EQ(zelCommonThreadStart(*adapter), 0);
        hal_ = std::make_unique<GpioHal>();
        gpioHal = hal_.get();
        HalMethodTable& m = hal_->state.methods;
        m.getCapability = [](HalState*, HalCap id, uint32_t, uint32_t* value) -> uint32_t {
            if (id != HalCap::GpioCount)
                return HAL_ENOTSUPP;
            *value = gpioHal->pins;
            return HAL_OK;
        };
        m.gpioSet = [](HalState*, uint32_t pin, uint32_t v) -> uint32_t { return record(Gpio::Set, pin, v), 0; };
        m.gpioSetMasked = [](HalState*, uint32_t mask, uint32_t v) -> uint32_t {
            return record(Gpio::Masked, mask, v), 0;
        };
        m.gpioCfgInput = [](HalState*, uint32_t pin) -> uint32_t { return record(Gpio::Input, pin, 0), 0; };
        m.gpioCfgOutput = [](HalState*, uint32_t pin, uint32_t t) -> uint32_t {
            return record(Gpio::Output, pin, t), 0;
        };
        m.setLedState = [](HalState*, uint32_t s) { record(Gpio::LedState, s, 0); };
        device_ = std::make_unique<ZelDevice>();
        device_->os = os;
        device_->hal = &hal_->state;
        std::fill(std::begin(params.gpioPinFunc), std::end(params.gpioPinFunc), uint8_t{255});
    }

    void TearDown() override
    {
        zel_halt_led_control(&led());
        AdapterBench::TearDown();
        device_.reset();
        hal_.reset();
        gpioHal = nullptr;
    }

    // LEDs 0-2 on pins 5, 6, 7, lit by a 1.
    void threeLeds(uint8_t scheme)
    {
        params.gpioPinFunc[0] = 5;
        params.gpioPinFunc[1] = 6;
        params.gpioPinFunc[2] = 7;
        params.gpioFuncActiveHigh[0] = params.gpioFuncActiveHigh[1] = params.gpioFuncActiveHigh[2] = 1;
        params.customLedGpio = scheme;
    }

    void init() { zel_led_init(device_.get(), adapter, &hal_->state, &led(), &params); }
    ZelLedBlock& led() { return device_->led; }
    ZelDevice* device() { return device_.get(); }
    std::vector<GpioCall>& calls() { return hal_->calls; }

    std::vector<GpioCall> of(Gpio kind, uint32_t pin) const
    {
        std::vector<GpioCall> out;
        for (const GpioCall& c : hal_->calls)
            if (c.kind == kind && c.pin == pin)
                out.push_back(c);
        return out;
    }

    ZelDevAttachParams params{};

private:
    std::unique_ptr<GpioHal> hal_;
    std::unique_ptr<ZelDevice> device_;
};

TEST_F(Leds, WithoutPinsTheMacShowsEachStateWhileTheBarAndBlinkStillRun)
{
    init();
    zel_start_led_control(&led(), 1);
    zel_set_led_state(&led(), LedState::Ready);
    zel_led_vap_up(&led(), 0);
    std::vector<uint32_t> shown;
    for (const GpioCall& c : calls())
        if (c.kind == Gpio::LedState)
            shown.push_back(c.pin);
    EXPECT_EQ(shown, (std::vector<uint32_t>{1, 2, 6}));
    for (uint32_t pin : {5u, 6u, 7u})
        EXPECT_TRUE(of(Gpio::Set, pin).empty());

    calls().clear();
    zelsim::advanceMs(2100);
    const auto pn = of(Gpio::Set, 0);
    ASSERT_EQ(pn.size(), 4u);  // every 500 ms, toggling
    EXPECT_EQ(pn[0].atMs, 500);
    EXPECT_NE(pn[0].value, pn[1].value);
    EXPECT_EQ(of(Gpio::Set, 1).size(), 4u);
    const auto bar = of(Gpio::Masked, ledBarMask);
    ASSERT_EQ(bar.size(), 1u);
    EXPECT_EQ(bar[0].value, ledBarMask);  // not connected: dark
}

TEST_F(Leds, TheBarFollowsHalfTheQuality)
{
    struct Case {
        int32_t quality;
        uint32_t value;
        uint32_t blinkPin;
    } cases[] = {
        {0, 0xA010, ledNoPin},   {13, 0xA010, ledNoPin}, {14, 0xA010, 4},        {20, 0xA010, 4},
        {26, 0xA000, ledNoPin},  {34, 0xA000, 15},       {44, 0x2000, ledNoPin}, {52, 0x2000, 13},
        {59, 0x2000, 13},        {60, 0, ledNoPin},      {100, 0, ledNoPin},
    };
    for (const Case& c : cases) {
        const LedBar bar = zel_led_bar_for_quality(c.quality);
        EXPECT_EQ(bar.value, c.value) << c.quality;
        EXPECT_EQ(bar.blinkPin, c.blinkPin) << c.quality;
    }
}

TEST_F(Leds, AWeakLinkBlinksItsSegment200On150Off)
{
    WLAN_CHANNEL channel{};
    channel.noise[0] = -85;  // an RSSI of 0 over it: 20 percent
    adapter->activeConfig.pCurChannel = &channel;
    os->connected = 1;
    init();
    zel_start_led_control(&led(), 1);
    calls().clear();
    zelsim::advanceMs(2100);
    const auto bar = of(Gpio::Masked, ledBarMask);
    ASSERT_EQ(bar.size(), 1u);
    EXPECT_EQ(bar[0].value, 0xA010u);
    calls().clear();
    zelsim::advanceMs(1500);
    const auto segment = of(Gpio::Set, 4);
    ASSERT_GE(segment.size(), 6u);
    bool lit = false, dark = false;
    for (size_t i = 0; i < segment.size(); ++i) {
        lit |= segment[i].value == 0;
        dark |= segment[i].value == 1;
        if (i > 0) {
            const int64_t gap = segment[i].atMs - segment[i - 1].atMs;
            EXPECT_TRUE(gap == 200 || gap == 150) << "gap " << gap;
        }
    }
    EXPECT_TRUE(lit && dark);
    adapter->activeConfig.pCurChannel = nullptr;
}

TEST_F(Leds, AScanHoldKeepsLaterStatesPendingButNotRun)
{
    threeLeds(1);  // scheme 1: a 4000 ms scan hold
    init();
    zel_start_led_control(&led(), 1);
    zel_led_scan_start(&led());
    EXPECT_EQ(led().current, LedState::Scan);
    zelsim::advanceMs(1000);
    zel_set_led_state(&led(), LedState::Auth);
    EXPECT_EQ(led().current, LedState::Scan);
    EXPECT_EQ(led().pending, LedState::Auth);
    zel_led_vap_up(&led(), 1);
    EXPECT_EQ(led().current, LedState::Run);

    // A scan that ends goes back to what it held off.
    zel_led_scan_start(&led());
    zel_led_scan_end(&led());
    EXPECT_EQ(led().current, LedState::Run);
}

TEST_F(Leds, APatternDrivesEachLedToItsLevelAndLeavesABlinkingLinkLed)
{
    threeLeds(2);  // scheme 2: LED 0 on, steady
    params.gpioFuncActiveHigh[1] = 0;  // LED 1 lit by a 0
    init();
    EXPECT_EQ(led().linkLed, 1u);
    zel_start_led_control(&led(), 1);
    EXPECT_EQ(of(Gpio::Set, 5).back().value, 1u);  // on
    EXPECT_EQ(of(Gpio::Set, 6).back().value, 1u);  // off, active low
    EXPECT_EQ(of(Gpio::Set, 7).back().value, 0u);  // off
}

TEST_F(Leds, ASecondStartLeavesTheGpiosReleased)
{
    threeLeds(0);
    init();
    zel_start_led_control(&led(), 1);
    zel_start_led_control(&led(), 1);
    for (uint32_t pin : {0u, 1u, 2u, 4u, 13u, 15u}) {
        const GpioCall* last = nullptr;
        for (const GpioCall& c : calls())
            if ((c.kind == Gpio::Input || c.kind == Gpio::Output) && c.pin == pin)
                last = &c;
        ASSERT_NE(last, nullptr) << pin;
        EXPECT_EQ(last->kind, Gpio::Input) << pin;
    }
}

TEST_F(Leds, RadioOffShowsResetAndRadioOnReturnsWithTheTimersStopped)
{
    threeLeds(0);
    init();
    zel_start_led_control(&led(), 1);
    zel_led_vap_up(&led(), 1);
    zel_led_disable(&led());
    EXPECT_EQ(led().current, LedState::Reset);
    EXPECT_EQ(led().pending, LedState::Run);
    calls().clear();
    zelsim::advanceMs(3000);
    EXPECT_TRUE(calls().empty());  // nothing blinks while the radio is off

    zel_led_enable(&led());
    EXPECT_EQ(led().current, LedState::Run);
    zel_led_suspend(device());
    calls().clear();
    zel_led_report_data_flow(device(), 100);  // suspended: no timer starts
    zelsim::advanceMs(3000);
    EXPECT_TRUE(calls().empty());
}

// The transmit and receive paths report traffic at DISPATCH_LEVEL: the report
// starts the stopped timers when the LED lock is free and is dropped, without a
// wait, while another LED operation holds it.
TEST_F(Leds, TrafficReportsAtDispatchLevelNeverWaitForTheLock)
{
    init();
    zel_start_led_control(&led(), 1);
    zel_halt_led_control(&led());
    const auto reportAtDispatch = [&] {
        KIRQL old = PASSIVE_LEVEL;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        zel_led_report_data_flow(device(), 100);
        KeLowerIrql(old);
    };

    ASSERT_TRUE(led().lock.tryAcquire());   // another operation is under way
    const int64_t before = zelsim::now();
    reportAtDispatch();
    EXPECT_EQ(zelsim::now(), before);
    EXPECT_FALSE(zel_timer_running(led().barTimer));
    led().lock.release();

    reportAtDispatch();
    EXPECT_TRUE(zel_timer_running(led().barTimer));
    EXPECT_TRUE(zel_timer_running(led().blinkTimer));
}

TEST_F(Leds, WpsValuesAreKeptPerLedAndTheQuerySkipsNullPointers)
{
    threeLeds(0);
    init();
    zel_start_led_control(&led(), 1);
    zel_led_wps_control(&led(), 2, 1, 10, 20, 30);
    EXPECT_EQ(led().current, LedState::Wps);
    uint32_t active = 0;
    uint16_t a = 0, b = 0, c = 0;
    zel_led_wps_query(&led(), 2, &active, &a, &b, &c);
    EXPECT_EQ(active, 1u);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 20);
    EXPECT_EQ(c, 30);
    zel_led_wps_query(&led(), 2, nullptr, nullptr, nullptr, nullptr);
    zel_led_wps_query(&led(), 7, &active, &a, nullptr, nullptr);  // no such LED
    EXPECT_EQ(a, 0);

    zel_led_wps_control(&led(), 3, 0, 0, 0, 0);  // off: back to the network state
    EXPECT_EQ(led().current, LedState::Init);
}

} // namespace
} // namespace zel::test
