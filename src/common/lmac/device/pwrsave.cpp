#include "base/rules.h"
#include "common/lmac/device/pwrsave.h"

#include "common/lmac/device/beacon.h"
#include "common/lmac/device/btcoex/btcoex.h"
#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/hal_call.h"
#include "common/lmac/device/core/wmi_commands.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/led.h"
#include "common/lmac/device/rx/rx_filter.h"
#include "common/lmac/device/tx/htc_tx.h"
#include "ndis/adapter.h"
#include "platform/ndis.h"

namespace zel {

namespace {

// The TIM-timer interrupt: it brings the chip out of network sleep when the access
// point has traffic for us, so it is on only while the chip is in network sleep.
constexpr uint32_t timTimerInterrupt = 0x100;
// With the radio off only the radio-kill switch's GPIO interrupt stays on.
constexpr uint32_t radioOffInterrupts = 0x81000000;
// HAL capability 29 says the link supports power states (sub-id 0) and that the
// configuration lets the driver use them (sub-id 1).
// Coexistence follows the chip into full sleep.
constexpr uint32_t btCoexEventFullSleep = 7;
constexpr uint32_t allBeaconSlots = 0xff;

constexpr uint32_t halPowerSetChip = 1;

bool btCoexActive(const ZelDevice& device) { return device.flags2.any(DevFlag2::BtCoexActive); }
bool sleepsWithoutRxAbort(const ZelDevice& device) { return device.flags.any(DevFlag::SleepNoRxAbort); }

void setMode(ZelDevice& device, PowerState state)
{
    halSetPowerMode(device.hal, static_cast<uint32_t>(state), halPowerSetChip);
}

uint32_t rxAbort(ZelDevice& device, uint32_t on) { return halSetRxAbort(device.hal, on); }

// Awake from either sleep: the receive abort and the TIM-timer interrupt of network
// sleep are undone.
void wakeFromSleep(ZelDevice& device)
{
    setMode(device, PowerState::Awake);
    if (sleepsWithoutRxAbort(device))
        return;
    rxAbort(device, 0);
    HalState* hal = device.hal;
    const uint32_t chip = halGetInterrupts(hal);
    if ((chip & timTimerInterrupt) != 0) {
        halSetInterrupts(hal, chip & ~timTimerInterrupt);
        device.radio.interruptMask &= ~timTimerInterrupt;
    }
}

// False when the chip stays awake: the refusal after a TIM-timer interrupt, or a
// receive abort the chip did not take.
bool enterNetworkSleep(ZelDevice& device)
{
    if (sleepsWithoutRxAbort(device)) {
        setMode(device, PowerState::NetworkSleep);
        return true;
    }
    // A TIM-timer interrupt cleared the receive abort: network sleep waits until
    // the next beacon's signal level clears the refusal.
    if (device.flags.any(DevFlag::TimClearedRxAbort))
        return false;
    device.radio.interruptMask |= timTimerInterrupt;
    HalState* hal = device.hal;
    const uint32_t chip = halGetInterrupts(hal);
    if ((chip & timTimerInterrupt) == 0)
        halSetInterrupts(hal, chip | timTimerInterrupt);
    if (rxAbort(device, 1) == 0)
        return false;
    setMode(device, PowerState::NetworkSleep);
    return true;
}

uint8_t pciByteRead(ZelDevice& device, uint32_t offset)
{
    uint8_t value = 0;
    OS_DEV_INFO* os = device.os;
    if (os != nullptr)
        NdisReadPciSlotInformation(os->miniportAdapterHandle, os->pciSlot, offset, &value, sizeof(value));
    return value;
}

void pciByteWrite(ZelDevice& device, uint32_t offset, uint8_t value)
{
    OS_DEV_INFO* os = device.os;
    if (os != nullptr)
        NdisWritePciSlotInformation(os->miniportAdapterHandle, os->pciSlot, offset, &value, sizeof(value));
}

void linkPowerWrite(ZelDevice& device, uint8_t bits)
{
    const uint8_t control = pciByteRead(device, pcieLinkControl);
    pciByteWrite(device, pcieLinkControl,
                 static_cast<uint8_t>((control & ~pcieLinkPowerMask) | (bits & pcieLinkPowerMask)));
}

uint32_t channelWidthWord(ZelDevice& device)
{
    const DevUpcallTable* upcalls = device.upcalls;
    return upcalls != nullptr && upcalls->chWidthQuery != nullptr ? upcalls->chWidthQuery(device.glue) : 0;
}

void stationPause(ZelDevice& device)
{
    if (device.upcalls != nullptr && device.upcalls->pause != nullptr)
        device.upcalls->pause(device.glue);
}

void stationResume(ZelDevice& device)
{
    if (device.upcalls != nullptr && device.upcalls->resume != nullptr)
        device.upcalls->resume(device.glue);
}

// The chip reset of radio on and off: on the current channel, never a fast change.
// A failure shows at the next open or reset; radio on and off carry on.
void radioReset(ZelDevice& device, uint32_t width)
{
    HalState* hal = device.hal;
    uint32_t status = 0;
    (void)halReset(hal, device.radio.opMode, &device.radio.curchan, width, device.radio.txChainMask,
                             device.radio.rxChainMask, device.radio.extSpacing, 0, &status);
}

uint32_t buttonWord(const ZelDevice& device) { return device.flags3.bits(); }
void buttonWordSet(ZelDevice& device, uint32_t word) { device.flags3 = Flags<DevFlag3>::fromBits(word); }

} // namespace

void zel_pwrsave_init(ZelDevice* device)
{
    ZelDevicePower& power = device->power;
    power.wakeCount = 0;
    power.saved = PowerState::Awake;
    power.current = PowerState::Awake;
    setMode(*device, PowerState::Awake);
    if (!sleepsWithoutRxAbort(*device))
        rxAbort(*device, 0);
    if (btCoexActive(*device))
        device->savedLinkPowerBits = pciByteRead(*device, pcieLinkControl) & pcieLinkPowerMask;
}

void zel_pwrsave_state_apply(ZelDevice* device, PowerState state)
{
    assertHeld(device->power.lock, ZEL_HERE);
    // A USB adapter registers no interrupt object, so there is no interrupt service
    // to exclude: the state machine runs directly.
    device->power.requested = state;
    zel_pwrsave_set_state(device);
}

void zel_pwrsave_set_state(ZelDevice* device)
{
    ZelDevicePower& power = device->power;
    assertHeld(power.lock, ZEL_HERE);
    const PowerState from = power.current;
    const PowerState to = power.requested;
    if (from == to)
        return;
    switch (to) {
    case PowerState::Awake:
        wakeFromSleep(*device);
        break;
    case PowerState::FullSleep:
        if (from == PowerState::Awake && !sleepsWithoutRxAbort(*device))
            rxAbort(*device, 1);
        setMode(*device, PowerState::FullSleep);
        break;
    case PowerState::NetworkSleep:
        // Network sleep never replaces full sleep, and a refused one leaves the chip
        // awake. The current state stays what the chip is in, so that the next
        // request for network sleep is tried again rather than taken as done.
        if (from != PowerState::Awake || !enterNetworkSleep(*device))
            return;
        break;
    }
    power.current = to;
    // What the chip lost in full sleep is programmed again by a full channel change.
    if (to == PowerState::FullSleep)
        device->flags2.set(DevFlag2::FullChannelChange);
}

void zel_pwrsave_awake(ZelDevice* device)
{
    ZelDevicePower& power = device->power;
    const UsbLockGuard guard{power.lock, ZEL_HERE};
    power.saved = PowerState::Awake;
    if (power.current != PowerState::Awake)
        zel_pwrsave_state_apply(device, PowerState::Awake);
}

void zel_pwrsave_fullsleep(ZelDevice* device)
{
    if (btCoexActive(*device))
        zel_bt_coex_event(device, btCoexEventFullSleep, nullptr);
    ZelDevicePower& power = device->power;
    const UsbLockGuard guard{power.lock, ZEL_HERE};
    if (power.wakeCount != 0)
        power.saved = PowerState::FullSleep;
    else
        zel_pwrsave_state_apply(device, PowerState::FullSleep);
}

void zel_pwrsave_netsleep(ZelDevice* device)
{
    ZelDevicePower& power = device->power;
    const UsbLockGuard guard{power.lock, ZEL_HERE};
    if (power.wakeCount != 0) {
        if (power.saved != PowerState::FullSleep)
            power.saved = PowerState::NetworkSleep;
    } else if (power.current != PowerState::FullSleep) {
        zel_pwrsave_state_apply(device, PowerState::NetworkSleep);
    }
}

void zel_aspm_config(ZelDevice* device, uint32_t enable)
{
    if (!halHasCap(*device, HalCap::LinkPower, 1) || !halHasCap(*device, HalCap::LinkPower, 0))
        return;
    const uint8_t bits = enable != 0 ? device->config.linkPowerBits & pcieLinkPowerMask : 0;
    // While coexistence holds the link's power states itself, only what it restores
    // later changes.
    if (btCoexActive(*device) && zel_bt_coex_state_get(device, 0) != 0) {
        device->savedLinkPowerBits = bits;
        return;
    }
    linkPowerWrite(*device, bits);
}

void zel_aspm_set(ZelDevice* device, uint32_t disable)
{
    linkPowerWrite(*device, disable != 0 ? 0 : device->savedLinkPowerBits);
}

NDIS_STATUS zel_radio_disable(ZelDevice* device)
{
    if (device == nullptr || !devIsValid(*device))
        return NDIS_STATUS_FAILURE;
    const uint32_t width = channelWidthWord(*device);
    const WakeBracket awake{*device};
    zel_led_disable(&device->led);
    halSetInterrupts(*device, 0);
    zel_beaconq_stop_all(device, 0);
    stationPause(*device);
    zel_wmi_drain_txq_all(device);
    zel_stoprecv(device);
    zel_rx_drain_pending(device);
    {
        const ResetLockGuard resetting{*device};
        radioReset(*device, width);
        zel_wmi_abort_txq(device, 0);
    }
    stationResume(*device);
    halPhyDisable(device->hal);
    if (device->flags.any(DevFlag::RfkillAttached))
        halSetInterrupts(*device, radioOffInterrupts);
    if (device->config.linkPowerOff != 0)
        zel_aspm_config(device, 1);
    // Recorded as the saved state: the chip sleeps when the bracket closes.
    zel_pwrsave_fullsleep(device);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS zel_radio_enable(ZelDevice* device)
{
    if (device == nullptr || !devIsValid(*device))
        return NDIS_STATUS_FAILURE;
    const uint32_t width = channelWidthWord(*device);
    const WakeBracket awake{*device};
    zel_pwrsave_awake(device);
    if (device->config.linkPowerOff != 0)
        zel_aspm_config(device, 0);
    stationPause(*device);
    zel_htc_txstatus_tasklet(device, 0);
    {
        const ResetLockGuard resetting{*device};
        radioReset(*device, width);
    }
    zel_update_txpow(device, 0);
    zel_wmi_start_recv(device);
    zel_startrecv(device);
    stationResume(*device);
    if (device->flags.any(DevFlag::BeaconsConfigured))
        zel_beacon_config(device, allBeaconSlots);
    halSetInterrupts(*device, device->radio.interruptMask);
    zel_led_enable(&device->led);
    return NDIS_STATUS_SUCCESS;
}

void zel_periodic_poll(ZelDevice* device)
{
    assertPassiveLevel(ZEL_HERE);
    HalState* hal = device->hal;
    if (hal != nullptr && hal->ext.analogCalPeriodic != nullptr)
        hal->ext.analogCalPeriodic(hal);
    if (device->flags3.any(DevFlag3::GpioInput))
        zel_rfkill_poll_state(device);
}

void zel_rfkill_poll_state(ZelDevice* device)
{
    assertPassiveLevel(ZEL_HERE);
    ULONG nowMs = 0;
    NdisGetSystemUpTime(&nowMs);
    HalState* hal = device->hal;
    const uint32_t level = halGpioGet(hal, device->attach.gpioInputPin) != 0 ? 1 : 0;
    ZelPushButton& state = device->pushButton;
    uint32_t word = buttonWord(*device);
    word = level != 0 ? word | button::Level : word & ~button::Level;
    if (state.lastLevel == 0 && level != 0) {
        word |= button::Pressed;
        state.pressTimeMs = nowMs;
    } else if (state.lastLevel != 0 && level == 0) {
        const uint32_t duration = static_cast<uint16_t>(nowMs - state.pressTimeMs);
        word = (word & 0xFFFF) | button::Released | (duration << button::DurationShift);
    }
    state.lastLevel = level;
    buttonWordSet(*device, word);
}

NDIS_STATUS zel_rfkill_state_get(ZelDevice* device, uint32_t* state)
{
    const uint32_t word = buttonWord(*device) | button::ReadMarks;
    if (state != nullptr)
        *state = word;
    if ((word & button::Released) != 0) {
        // A completed press is reported once; the next press starts afresh.
        device->pushButton = {};
        buttonWordSet(*device, word & button::InputConfigured);
    } else {
        buttonWordSet(*device, word);
    }
    return NDIS_STATUS_SUCCESS;
}

} // namespace zel
