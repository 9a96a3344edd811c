#include "common/lmac/device/rfkill.h"

#include "base/rules.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/hal_call.h"
#include "ndis/teardown.h"
#include "platform/hal.h"

namespace zel {

namespace {

// Sub-ids of HAL capability 25.
constexpr uint32_t rfkillEnable = 1;
constexpr uint32_t rfkillPinAndLevel = 2;
constexpr uint32_t rfkillInterrupt = 3;

constexpr uint32_t pinMask = 0xFFFF;
constexpr unsigned levelShift = 16;

constexpr uint32_t stableStepUs = 20'000;
constexpr uint32_t stableLimitUs = 1'000'000;
// The poll keeps the chip awake this long so that a pending GPIO interrupt is seen.
constexpr uint32_t pollAwakeUs = 2;
// The poll's lock sites, as a lock time-out names them.
constexpr CallSite pollEnter{"zel_rfkill_poll", 82};
constexpr CallSite pollLeave{"zel_rfkill_poll", 84};

uint32_t pinLevel(ZelDevice& device)
{
    return halGpioGet(device.hal, device.rfkill.pin);
}

// Arms the GPIO interrupt for the level opposite to the one the pin shows now.
void interruptRearm(ZelDevice& device)
{
    const ZelRfkill& rfkill = device.rfkill;
    const uint32_t off = rfkill.offLevel;
    const uint32_t wanted = pinLevel(device) != off ? off : (off != 0 ? 0 : 1);
    halGpioSetIntr(device.hal, rfkill.pin, wanted);
}

bool switchOn(ZelDevice& device) { return zel_rfkill_is_disabled(&device) == 0; }

} // namespace

uint32_t zel_rfkill_attach(ZelDevice* device)
{
    ZelRfkill& rfkill = device->rfkill;
    uint32_t value = 0;
    halHasCap(*device, HalCap::RadioKill, rfkillPinAndLevel, &value);
    rfkill.pin = static_cast<uint16_t>(value & pinMask);
    rfkill.offLevel = static_cast<uint16_t>(value >> levelShift);
    rfkill.interruptMode = halHasCap(*device, HalCap::RadioKill, rfkillInterrupt) ? 1 : 0;
    rfkill.eventPending = 0;
    halSetCap(*device, HalCap::RadioKill, rfkillEnable, 1);
    zel_timer_setup(*device->os, &rfkill.pollTimer, rfkillPollMs, zel_rfkill_poll, device);
    rfkill.openedBefore = 0;
    return 0;
}

void zel_rfkill_detach(ZelDevice*) {}

void zel_rfkill_start(ZelDevice* device)
{
    if (zel_timer_valid(device->rfkill.pollTimer))
        zel_timer_arm(device->rfkill.pollTimer);
}

void zel_rfkill_stop(ZelDevice* device)
{
    if (zel_timer_valid(device->rfkill.pollTimer))
        zel_timer_stop(device->rfkill.pollTimer, true);
}

uint32_t zel_rfkill_is_disabled(ZelDevice* device)
{
    if (!halHasCap(*device, HalCap::RadioKill, rfkillEnable))
        return 0;
    return pinLevel(*device) == device->rfkill.offLevel ? 1 : 0;
}

void zel_rfkill_wait_stable(ZelDevice* device)
{
    ZelRfkill& rfkill = device->rfkill;
    const bool first = rfkill.openedBefore == 0;
    rfkill.openedBefore = 1;
    if (first || rfkill.interruptMode != 0 || device->flags.none(DevFlag::HwRadioOn))
        return;
    if (switchOn(*device) || switchOn(*device))
        return;
    // A switch just moved to on may still bounce: give it a second to settle.
    for (uint32_t waited = 0; waited < stableLimitUs; waited += stableStepUs) {
        KeStallExecutionProcessor(stableStepUs);
        if (switchOn(*device))
            return;
    }
}

bool zel_rfkill_uses_interrupt(const ZelDevice* device) { return device->rfkill.interruptMode != 0; }

uint32_t zel_rfkill_check(ZelDevice* device)
{
    ZelRfkill& rfkill = device->rfkill;
    if (rfkill.interruptMode == 0)
        return 0;
    if (switchOn(*device) == device->flags.any(DevFlag::HwRadioOn))
        return 0;
    interruptRearm(*device);
    rfkill.eventPending = 1;
    return 1;
}

void zel_rfkill_intr(ZelDevice* device)
{
    ZelRfkill& rfkill = device->rfkill;
    if (rfkill.interruptMode == 0 || rfkill.eventPending == 0)
        return;
    rfkill.eventPending = 0;
    zel_power_flag_set(device, device->flags.any(DevFlag::HwRadioOn) ? 0 : 1);
}

uint32_t zel_rfkill_poll(void* argument)
{
    auto& device = *static_cast<ZelDevice*>(argument);
    if (!devIsValid(device))
        return static_cast<uint32_t>(NDIS_STATUS_FAILURE);
    if (device.rfkill.interruptMode != 0) {
        // The switch reports through its interrupt; the poll only wakes the chip
        // long enough for a pending one to come through.
        zel_wake_enter(device, pollEnter);
        KeStallExecutionProcessor(pollAwakeUs);
        zel_wake_leave(device, pollLeave);
        return 0;
    }
    const bool on = switchOn(device);
    if (device.flags.any(DevFlag::HwRadioOn) != on)
        zel_power_flag_set(&device, on ? 1 : 0);
    return 0;
}

void zel_power_flag_set(ZelDevice* device, uint32_t on)
{
    assertPassiveLevel(ZEL_HERE);
    if (device->flags.any(DevFlag::HwRadioOn) == (on != 0))
        return;
    device->flags.assign(DevFlag::HwRadioOn, on != 0);
    zelDrvRadioSwitch(device->os, on);
}

} // namespace zel
