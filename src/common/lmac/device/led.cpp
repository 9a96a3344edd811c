#include "common/lmac/device/led.h"

#include <algorithm>
#include <iterator>

#include "base/rules.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/hal/hal.h"
#include "ndis/os/os_memory.h"
#include "ndis/radio.h"

namespace zel {

const char* const zelLedStateNames[ledStateCount] = {"RESET", "INIT", "READY", "SCAN", "AUTH", "ASSOC", "RUN", "WPS"};

namespace {

// HAL capability 36: the number of GPIO pins.

constexpr uint8_t noPin = 255;
constexpr uint32_t gpioOutputSignal = 0;

// GPIO 0 and 1 blink together; the bar's segments are GPIO 2, 4, 13 and 15.
constexpr uint32_t blinkPins[] = {0, 1};
constexpr uint32_t claimedPins[] = {0, 1, 2, 4, 15, 13};
constexpr uint32_t barDark = ledBarMask;
constexpr uint32_t barLit = 0;

constexpr uint32_t barPeriodMs = 2000;
constexpr uint32_t segmentFirstPeriodMs = 500;
constexpr uint32_t blinkPeriodMs = 500;
constexpr uint32_t segmentOnMs = 200;
constexpr uint32_t segmentOffMs = 150;
constexpr uint32_t wpsBlinkMs = 50;

// The link and activity pin words: bit 0 enable, bits 1-3 the pin, bit 4 polarity.
constexpr uint16_t pinWordEnable = 0x1;
constexpr unsigned pinWordPinShift = 1;
constexpr uint16_t pinWordPinMask = 0x7;
constexpr uint16_t pinWordActiveHigh = 0x10;

// Wireless-mode bits that scheme 7 shows on LEDs 0 and 1.
constexpr HalMode modeBitLed0 = HalMode::A;
constexpr HalMode modeBitLed1 = HalMode::G;

// Schemes 8 and 9 hold the scan state longer on a long channel list.
constexpr uint32_t longListChannels = 11;
constexpr uint32_t holdShortMs = 3000;
constexpr uint32_t holdLongMs = 5000;
constexpr uint32_t holdShortLongListMs = 4000;
constexpr uint32_t holdLongLongListMs = 6000;

constexpr ZelLedPattern connectedPattern = {{1, 1, 1}, 0, 0};
constexpr ZelLedPattern pinWordPattern = {{1, 0, 0}, 3000, 500};
constexpr ZelLedPattern defaultPattern = {{1, 1, 0}, 200, 5000};

// What a custom scheme shows while not connected and while scanning.
struct SchemeRow {
    uint8_t scheme;
    ZelLedPattern common;   // INIT, READY, AUTH and ASSOC
    ZelLedPattern scan;
    uint32_t scanHoldMs;
};
constexpr uint8_t schemeModeBits = 7;
constexpr uint8_t schemeHoldA = 8;
constexpr uint8_t schemeHoldB = 9;
constexpr SchemeRow schemeRows[] = {
    {0, {{1, 1, 0}, 200, 5000}, {{1, 1, 0}, 200, 5000}, 0},
    {1, {{0, 1, 0}, 100, 1000}, {{0, 1, 0}, 250, 100}, 4000},
    {2, {{1, 0, 0}, 0, 0}, {{1, 0, 0}, 0, 0}, 0},
    {4, {{1, 1, 0}, 4800, 200}, {{1, 1, 0}, 4800, 200}, 0},
    {schemeHoldA, {{0, 0, 0}, 0, 0}, {{0, 1, 0}, 500, 500}, 0},
    {schemeHoldB, {{0, 0, 0}, 0, 0}, {{0, 1, 0}, 500, 500}, 0},
    {128, {{1, 1, 0}, 4800, 200}, {{1, 1, 0}, 4800, 200}, 0},
};

// The bar by half the quality: the first row whose bound holds the value.
struct BarRow {
    int32_t upToHalfQuality;
    LedBar bar;
};
constexpr int32_t barTop = 0x7fffffff;
constexpr BarRow barRows[] = {
    {6, {0xA010, ledNoPin}},  {12, {0xA010, 4}}, {16, {0xA000, ledNoPin}}, {21, {0xA000, 15}},
    {25, {0x2000, ledNoPin}}, {29, {0x2000, 13}}, {barTop, {0, ledNoPin}},
};

constexpr uint32_t index(LedState state) { return static_cast<uint32_t>(state); }

class [[nodiscard]] LedLockGuard {
public:
    LedLockGuard(ZelLedBlock& block, const char* routine = __builtin_FUNCTION(), int line = __builtin_LINE())
        : guard_(block.lock, CallSite{routine, line})
    {
    }

private:
    UsbLockGuard guard_;
};

void gpioSet(ZelLedBlock& b, uint32_t pin, uint32_t level) { halGpioSet(b.hal, pin, level); }
void gpioBar(ZelLedBlock& b, uint32_t value) { halGpioSetMasked(b.hal, ledBarMask, value); }
void gpioOutput(ZelLedBlock& b, uint32_t pin) { halGpioCfgOutput(b.hal, pin, gpioOutputSignal); }
void gpioInput(ZelLedBlock& b, uint32_t pin) { halGpioCfgInput(b.hal, pin); }

// The setter of one LED: nothing for an LED without a pin.
void ledSet(ZelLedBlock& b, uint32_t led, uint32_t on)
{
    const ZelLedPin& pin = b.pins[led];
    if (pin.present != 0)
        gpioSet(b, pin.pin, on != 0 ? pin.onLevel : pin.offLevel);
}

void presentPinsToOutputs(ZelLedBlock& b)
{
    for (const ZelLedPin& pin : b.pins)
        if (pin.present != 0)
            gpioOutput(b, pin.pin);
}

void startTimer(zel_timer& timer)
{
    if (!zel_timer_running(timer))
        zel_timer_arm(timer);
}

void startTrafficTimers(ZelLedBlock& b)
{
    startTimer(b.barTimer);
    startTimer(b.blinkTimer);
}

void stopTimers(ZelLedBlock& b)
{
    if (zel_timer_running(b.barTimer))
        gpioBar(b, barDark);
    zel_timer_stop(b.barTimer, false);
    zel_timer_stop(b.segmentTimer, false);
    zel_timer_stop(b.blinkTimer, false);
}

void releaseGpios(ZelLedBlock& b)
{
    // One HAL call for the run of pins, so that their writes leave together.
    const HalCall call{b.hal};
    for (uint32_t pin : claimedPins)
        gpioInput(b, pin);
}

void claimGpios(ZelLedBlock& b)
{
    if (b.flags.none(LedFlag::Halted))
        return;
    const HalCall call{b.hal};
    for (uint32_t pin : claimedPins)
        gpioOutput(b, pin);
    if (b.flags.none(LedFlag::GpioLed))
        return;
    ledSet(b, 0, 0);
    ledSet(b, 1, 0);
    ledSet(b, 2, 0);
    presentPinsToOutputs(b);
}

// Shows a state as it is: the MAC's logic, then the GPIO LEDs.
void show(ZelLedBlock& b, LedState state)
{
    const bool changed = b.current != state;
    b.current = state;
    if (b.flags.any(LedFlag::MacLogic))
        halSetLedState(b.hal, index(state));
    if (b.flags.none(LedFlag::GpioLed))
        return;
    if (state == LedState::Run) {
        startTrafficTimers(b);
        return;
    }
    if (!changed)
        return;
    const ZelLedPattern& pattern = b.patterns[index(state)];
    const bool blinks = pattern.time1 != 0;
    // A blinking pattern leaves the link LED to the blink.
    for (uint32_t led = 0; led < 2; ++led)
        if (!(led == b.linkLed && blinks))
            ledSet(b, led, pattern.led[led]);
    ledSet(b, 2, pattern.led[2]);
    if (state == LedState::Scan)
        b.scanStartMs = osGetSystemUpTime();
    if (!blinks && pattern.led[b.linkLed] == 0)
        ledSet(b, b.linkLed, 0);
}

bool scanHolding(const ZelLedBlock& b)
{
    const uint32_t elapsed = osGetSystemUpTime() - static_cast<uint32_t>(b.scanStartMs);
    return elapsed < b.scanHoldMs;
}

// A state transition; the caller holds the LED lock.
void transition(ZelLedBlock& b, LedState state)
{
    if (state != LedState::Scan && state != LedState::Wps)
        b.lastNetwork = state;
    if (b.wpsActive != 0) {
        if (b.current == LedState::Wps)
            return;
    } else if (b.current == LedState::Scan && state != LedState::Run && scanHolding(b)) {
        b.pending = state;
        return;
    }
    if (b.longHoldSelect != 0) {
        if (state == LedState::Run)
            b.scanHoldMs = b.longHoldMs;
        else if (state == LedState::Init || state == LedState::Ready)
            b.scanHoldMs = b.shortHoldMs;
    }
    show(b, state);
}

void halt(ZelLedBlock& b)
{
    b.flags.set(LedFlag::Halted);
    stopTimers(b);
}

bool stopped(const ZelLedBlock& b) { return b.flags.any(LedFlag::Halted | LedFlag::Suspended); }

uint32_t distinctFrequencies(const HalState& hal)
{
    const uint32_t count = std::min<uint32_t>(hal.channels.count, halChannelCapacity);
    uint32_t distinct = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t frequency = hal.channels.records[i].frequency;
        bool seen = false;
        for (uint32_t j = 0; j < i && !seen; ++j)
            seen = hal.channels.records[j].frequency == frequency;
        distinct += seen ? 0 : 1;
    }
    return distinct;
}

void mapPins(ZelLedBlock& b, const ZelDevAttachParams& params)
{
    for (uint32_t led = 0; led < ledCount; ++led) {
        const uint8_t pin = params.gpioPinFunc[led];
        if (pin == noPin || pin >= b.gpioCount)
            continue;
        const bool activeHigh = params.gpioFuncActiveHigh[led] != 0;
        b.pins[led] = {1, pin, static_cast<uint8_t>(activeHigh ? 0 : 1), static_cast<uint8_t>(activeHigh ? 1 : 0)};
    }
    const uint16_t words[] = {params.linkLedFunc, params.activityLedFunc};
    for (uint32_t led = 0; led < std::size(words); ++led) {
        const uint16_t word = words[led];
        if ((word & pinWordEnable) == 0)
            continue;
        b.flags.set(LedFlag::PinWords);
        const uint8_t pin = static_cast<uint8_t>((word >> pinWordPinShift) & pinWordPinMask);
        if (pin >= b.gpioCount)
            continue;
        const bool activeHigh = (word & pinWordActiveHigh) != 0;
        b.pins[led] = {1, pin, static_cast<uint8_t>(activeHigh ? 0 : 1), static_cast<uint8_t>(activeHigh ? 1 : 0)};
    }
    const bool any = std::any_of(std::begin(b.pins), std::end(b.pins), [](const ZelLedPin& p) { return p.present != 0; });
    b.flags.assign(LedFlag::GpioLed, any);
    b.flags.assign(LedFlag::MacLogic, !any);
}

void fillPatterns(ZelLedBlock& b, const ZelDevAttachParams& params, const HalState& hal)
{
    ZelLedPattern common{};
    ZelLedPattern scan{};
    if (b.flags.any(LedFlag::PinWords)) {
        common = scan = pinWordPattern;
    } else if (b.flags.any(LedFlag::GpioLed)) {
        common = scan = defaultPattern;
        if (b.scheme == schemeModeBits) {
            const uint32_t led0 = params.wirelessModes.any(modeBitLed0) ? 1 : 0;
            const uint32_t led1 = params.wirelessModes.any(modeBitLed1) ? 1 : 0;
            common = scan = {{led0, led1, 0}, 0, 0};
            b.flags.set(LedFlag::MacLogic);
        }
        for (const SchemeRow& row : schemeRows)
            if (row.scheme == b.scheme) {
                common = row.common;
                scan = row.scan;
                b.scanHoldMs = row.scanHoldMs;
            }
        if (b.scheme == schemeHoldA || b.scheme == schemeHoldB) {
            b.flags.set(LedFlag::HoldSchemes);
            b.longHoldSelect = 1;
            const bool longList = distinctFrequencies(hal) > longListChannels;
            b.shortHoldMs = longList ? holdShortLongListMs : holdShortMs;
            b.longHoldMs = longList ? holdLongLongListMs : holdLongMs;
            b.scanHoldMs = b.shortHoldMs;
        }
    }
    for (LedState state : {LedState::Init, LedState::Ready, LedState::Auth, LedState::Assoc})
        b.patterns[index(state)] = common;
    b.patterns[index(LedState::Scan)] = scan;
}

// The timers' handlers. A handler that waited for the lock while a stop ran finds
// its timer cancelled and leaves the pins alone.
uint32_t barExpired(void* argument)
{
    ZelLedBlock& b = *static_cast<ZelLedBlock*>(argument);
    const LedLockGuard held{b};
    if (b.barTimer.cancelled != 0)
        return 1;
    LedBar bar{barDark, ledNoPin};
    int32_t quality = 0;
    if (b.adapter != nullptr && getSignalQuality(b.adapter, &quality) == 1)
        bar = zel_led_bar_for_quality(quality);
    gpioBar(b, bar.value);
    if (bar.blinkPin == ledNoPin) {
        b.segmentBlinking = 0;
    } else {
        if (b.segmentBlinking == 0)
            b.blinkPhase = 1;
        b.segmentBlinking = 1;
        b.segmentPin = bar.blinkPin;
    }
    return 0;
}

uint32_t segmentExpired(void* argument)
{
    ZelLedBlock& b = *static_cast<ZelLedBlock*>(argument);
    const LedLockGuard held{b};
    if (b.segmentTimer.cancelled != 0)
        return 1;
    if (b.segmentBlinking == 0)
        return 0;
    const bool lighting = b.blinkPhase == 1;
    b.blinkPhase = lighting ? 0 : 1;
    gpioSet(b, b.segmentPin, lighting ? 0 : 1);
    zel_timer_set_interval(b.segmentTimer, lighting ? b.segmentOnMs : b.segmentOffMs);
    return 0;
}

uint32_t blinkExpired(void* argument)
{
    ZelLedBlock& b = *static_cast<ZelLedBlock*>(argument);
    const LedLockGuard held{b};
    if (b.blinkTimer.cancelled != 0)
        return 1;
    b.blinkPhase = b.blinkPhase != 0 ? 0 : 1;
    for (uint32_t pin : blinkPins)
        gpioSet(b, pin, b.blinkPhase);
    return 0;
}

} // namespace

LedBar zel_led_bar_for_quality(int32_t qualityPercent)
{
    const int32_t half = qualityPercent / 2;
    for (const BarRow& row : barRows)
        if (half <= row.upToHalfQuality)
            return row.bar;
    return {barLit, ledNoPin};
}

void zel_led_init(ZelDevice* device, WLAN_DEV_INFO* adapter, HalState* hal, ZelLedBlock* block,
                  const ZelDevAttachParams* params)
{
    ZelLedBlock& b = *block;
    b = ZelLedBlock{};
    b.adapter = adapter;
    b.device = device;
    b.hal = hal;
    b.patterns[index(LedState::Run)] = connectedPattern;
    b.patterns[index(LedState::Wps)] = connectedPattern;
    b.flags.set(LedFlag::Halted);
    b.scheme = params->customLedGpio;
    halGetCapability(hal, HalCap::GpioCount, 0, &b.gpioCount);

    mapPins(b, *params);
    const bool swapped = params->swapDefaultLed != 0;
    const bool pinWords = b.flags.any(LedFlag::PinWords);
    b.linkLed = swapped == pinWords ? 1 : 0;
    fillPatterns(b, *params, *hal);

    b.segmentOnMs = segmentOnMs;
    b.segmentOffMs = segmentOffMs;
    b.lock.init();
    zel_timer_setup(*device->os, &b.barTimer, barPeriodMs, barExpired, &b);
    zel_timer_setup(*device->os, &b.segmentTimer, segmentFirstPeriodMs, segmentExpired, &b);
    zel_timer_setup(*device->os, &b.blinkTimer, blinkPeriodMs, blinkExpired, &b);
}

void zel_start_led_control(ZelLedBlock* block, uint32_t enable)
{
    ZelLedBlock& b = *block;
    const LedLockGuard held{b};
    b.flags.clear(LedFlag::Suspended);
    {
        // The pins' and the LED logic's writes leave together, before the timers run.
        const HalCall call{b.hal};
        releaseGpios(b);
        claimGpios(b);
        gpioBar(b, barLit);
        if (enable != 0) {
            b.flags.clear(LedFlag::Halted);
            transition(b, LedState::Init);
        }
    }
    startTimer(b.barTimer);
    startTimer(b.segmentTimer);
    startTimer(b.blinkTimer);
}

void zel_halt_led_control(ZelLedBlock* block)
{
    const LedLockGuard held{*block};
    halt(*block);
}

void zel_led_suspend(ZelDevice* device)
{
    ZelLedBlock& b = device->led;
    const LedLockGuard held{b};
    b.flags.set(LedFlag::Halted | LedFlag::Suspended);
    halt(b);
}

void zel_led_disable(ZelLedBlock* block)
{
    ZelLedBlock& b = *block;
    const LedLockGuard held{b};
    stopTimers(b);
    if (stopped(b))
        return;
    if (b.current != LedState::Scan)
        b.pending = b.current;
    if (b.wpsActive == 0) {
        transition(b, LedState::Reset);
        for (uint32_t pin : blinkPins)
            gpioOutput(b, pin);
    }
    b.flags.set(LedFlag::Halted);
    if (b.flags.any(LedFlag::GpioLed))
        for (uint32_t led = 0; led < 2; ++led)
            if (b.pins[led].present != 0)
                gpioInput(b, b.pins[led].pin);
}

void zel_led_enable(ZelLedBlock* block)
{
    ZelLedBlock& b = *block;
    const LedLockGuard held{b};
    if (b.flags.none(LedFlag::Halted) || b.flags.any(LedFlag::Suspended))
        return;
    claimGpios(b);
    b.flags.clear(LedFlag::Halted);
    transition(b, b.pending);
    if (b.flags.any(LedFlag::GpioLed)) {
        for (uint32_t led = 0; led < ledCount; ++led)
            ledSet(b, led, 0);
        presentPinsToOutputs(b);
    }
}

void zel_set_led_state(ZelLedBlock* block, LedState state)
{
    const LedLockGuard held{*block};
    transition(*block, state);
}

void zel_led_vap_up(ZelLedBlock* block, uint32_t vapFlags)
{
    ZelLedBlock& b = *block;
    const LedLockGuard held{b};
    if (b.flags.any(LedFlag::HoldSchemes) && vapFlags == 0)
        return;
    transition(b, LedState::Run);
}

void zel_led_state_entry(ZelLedBlock* block, uint32_t on)
{
    ZelLedBlock& b = *block;
    const LedLockGuard held{b};
    if (b.flags.any(LedFlag::HoldSchemes))
        transition(b, on != 0 ? LedState::Run : LedState::Init);
}

void zel_led_scan_start(ZelLedBlock* block)
{
    ZelLedBlock& b = *block;
    const LedLockGuard held{b};
    if (stopped(b) || b.wpsActive != 0 || b.scanHoldMs == 0)
        return;
    b.pending = b.current;
    transition(b, LedState::Scan);
}

// The scan state is only entered while a scan hold is configured; its end shows
// the state the scan held off.
void zel_led_scan_end(ZelLedBlock* block)
{
    ZelLedBlock& b = *block;
    const LedLockGuard held{b};
    if (stopped(b) || b.current != LedState::Scan || b.scanHoldMs == 0)
        return;
    const LedState back = b.pending == LedState::Init ? LedState::Ready : b.pending;
    // The hold has served its purpose once the scan is over.
    b.scanStartMs = osGetSystemUpTime() - b.scanHoldMs;
    transition(b, back);
}

void zel_led_wps_control(ZelLedBlock* block, uint32_t led, uint32_t wpsActive, uint16_t first, uint16_t second,
                         uint16_t third)
{
    ZelLedBlock& b = *block;
    const LedLockGuard held{b};
    if (b.flags.none(LedFlag::GpioLed))
        return;
    ZelLedPattern& wps = b.patterns[index(LedState::Wps)];
    if (led < ledCount) {
        b.wpsActive = wpsActive != 0 ? 1 : 0;
        b.wpsValues[led][0] = first;
        b.wpsValues[led][1] = second;
        b.wpsValues[led][2] = third;
        wps.time0 = wps.time1 = wpsBlinkMs;
    } else {
        b.wpsActive = 0;
    }
    if (b.wpsActive != 0)
        show(b, LedState::Wps);
    else
        transition(b, b.lastNetwork);
    if (wps.time1 == 0)
        ledSet(b, b.linkLed, 0);
    if (wps.time0 == 0)
        ledSet(b, b.linkLed, 1);
}

void zel_led_wps_query(ZelLedBlock* block, uint32_t led, uint32_t* wpsActive, uint16_t* first, uint16_t* second,
                       uint16_t* third)
{
    ZelLedBlock& b = *block;
    const LedLockGuard held{b};
    if (wpsActive != nullptr)
        *wpsActive = b.wpsActive;
    // An LED the block does not have reads as zeros.
    const uint32_t* values = led < ledCount ? b.wpsValues[led] : nullptr;
    uint16_t* const outs[] = {first, second, third};
    for (uint32_t i = 0; i < std::size(outs); ++i)
        if (outs[i] != nullptr)
            *outs[i] = values != nullptr ? static_cast<uint16_t>(values[i]) : 0;
}

// The transmit and receive paths report at DISPATCH_LEVEL, where nothing may wait:
// a report that finds another LED operation under way is dropped, and the next
// frame reports again.
void zel_led_report_data_flow(ZelDevice* device, uint32_t)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    ZelLedBlock& b = device->led;
    const UsbLockTryGuard held{b.lock};
    if (held.held() && b.flags.none(LedFlag::Suspended))
        startTrafficTimers(b);
}

} // namespace zel
