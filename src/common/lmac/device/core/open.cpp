/*
 * Brings the chip from stopped to running and back, and splits interrupt work into a quick first
 * half and a deferred second half. zel_open stops what ran before, resets the chip, starts receive
 * and stores the interrupt mask, which zel_enable_intr writes to the hardware. zel_intr gathers
 * the enabled causes in radio.interruptStatus and, when more work is needed, narrows the hardware
 * mask; zel_handle_intr takes that status, serves it and restores the mask. DevFlag::Invalid links
 * the two sides: open clears it, suspend sets it, and zel_intr disowns interrupts while it is set.
 */
#include "common/lmac/device/core/open.h"

#include "common/lmac/device/beacon.h"
#include "common/lmac/device/btcoex/btcoex.h"
#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/hal_call.h"
#include "common/lmac/device/core/reset.h"
#include "common/lmac/device/gen_timer.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/led.h"
#include "common/lmac/device/pwrsave.h"
#include "common/lmac/device/force_ppm.h"
#include "common/lmac/device/rfkill.h"
#include "common/lmac/device/rx/rx_done.h"
#include "common/lmac/device/rx/rx_filter.h"
#include "common/lmac/device/tx/tx_done.h"

namespace zel {

// Interrupt bits of the HAL the device object handles.
namespace intr {
inline constexpr uint32_t Rx = 0x1;
// The union of Rx, RxEol and RxOrn (0x1 + 0x10 + 0x20), so an overrun also leads zel_handle_intr
// into receive completion.
inline constexpr uint32_t RxAny = 0x31;     // the receive-completion bits
inline constexpr uint32_t RxEol = 0x10;
inline constexpr uint32_t RxOrn = 0x20;
inline constexpr uint32_t Tx = 0x40;
// Fatal, Tx, RxOrn, RxEol and Rx, plus bit 31, which has no name in this list: 0x80000000 +
// 0x40000000 + 0x40 + 0x31.
inline constexpr uint32_t Base = 0xC0000071;
inline constexpr uint32_t RxAbortTim = 0x100;
inline constexpr uint32_t TxUrn = 0x800;
inline constexpr uint32_t Mib = 0x1000;
inline constexpr uint32_t BeaconAlert = 0x10000;
inline constexpr uint32_t BeaconMiss = 0x40000;
inline constexpr uint32_t Tim = 0x200000;
inline constexpr uint32_t Gpio = 0x1000000;
inline constexpr uint32_t GenTimer = 0x8000000;
inline constexpr uint32_t Cap30 = 0x10000000;
inline constexpr uint32_t Cap31 = 0x20000000;
inline constexpr uint32_t Fatal = 0x40000000;
} // namespace intr

namespace {

uint32_t channelWidthWord(ZelDevice& device)
{
    const DevUpcallTable* upcalls = device.upcalls;
    return upcalls != nullptr && upcalls->chWidthQuery != nullptr ? upcalls->chWidthQuery(device.glue) : 0;
}

// Adds to the base bits what capabilities, operating mode and the attach block allow. A station
// with aggregation, the MIB interrupt and TIM, but without capability 31, gets 0xC0000071 +
// 0x10000000 + 0x1000 + 0x200000 = 0xD0201071.
uint32_t openInterruptMask(ZelDevice& device)
{
    uint32_t mask = intr::Base;
    if (halHasCap(device, HalCap::Id31))
        mask |= intr::Cap31;
    if (device.flags2.any(DevFlag2::Aggregation))
        mask |= intr::Cap30;
    const HalOpMode mode = device.radio.opMode;
    if (device.flags.any(DevFlag::MibInterrupt) && (mode == HalOpMode::Station || mode == HalOpMode::Adhoc))
        mask |= intr::Mib;
    if (halHasCap(device, HalCap::Tim) && mode == HalOpMode::Station && device.attach.timInterruptOff == 0)
        mask |= intr::Tim;
    return mask;
}

// Settles HwRadioOn and adds the GPIO bit to the mask. It must run before zel_open stores the mask
// and before it asks devRadioIsOn for the LED state.
void radioKillAtOpen(ZelDevice& device, uint32_t& mask)
{
    if (device.flags.any(DevFlag::RfkillAttached)) {
        if (zel_rfkill_uses_interrupt(&device))
            mask |= intr::Gpio;
        if (device.attach.rfkillWaitAtOpen != 0)
            zel_rfkill_wait_stable(&device);
        device.flags.assign(DevFlag::HwRadioOn, zel_rfkill_is_disabled(&device) == 0);
        zel_rfkill_start(&device);
    }
    // Stands outside the rfkill test because coexistence can need the GPIO interrupt on a device
    // without rfkill. Both sources share one bit, so zel_handle_intr has to offer the interrupt to
    // both.
    if (zel_bt_coex_uses_gpio_intr(&device))
        mask |= intr::Gpio;
}

} // namespace

// The caller's channel is copied into radio.curchan, and the reset works on that copy. A failed
// reset returns before receive is started and before Invalid is cleared.
NDIS_STATUS zel_open(ZelDevice* device, HalChannelSummary* channel)
{
    HalState* hal = device->hal;
    const uint32_t width = channelWidthWord(*device);
    zel_pwrsave_init(device);
    // On a device still marked invalid this takes the short path, which leaves the interrupt mask
    // and the PHY alone. It also halts the force-PPM module, so the timer start has to come after
    // it.
    zel_stop_locked(device);
    device->radio.txChainMask = device->config.txChainMask;
    device->radio.rxChainMask = device->config.rxChainMask;
    zel_force_ppm_timer_start(&device->ppm);
    halConfigPcieSerdes(hal, 0);
    device->radio.curchan = *channel;
    {
        const ResetLockGuard resetting{*device};
        uint32_t status = 0;
        // The HAL returns 0 for failure. The guard's scope ends with this block, so the second
        // lock is released on the early return as well and is not held for the steps below.
        if (halReset(hal, device->radio.opMode, &device->radio.curchan, width, device->radio.txChainMask,
                               device->radio.rxChainMask, device->radio.extSpacing, 0, &status) == 0)
            return NDIS_STATUS_FAILURE;
    }
    zel_update_txpow(device, 0);
    zel_startrecv(device);
    uint32_t mask = openInterruptMask(*device);
    radioKillAtOpen(*device, mask);
    device->radio.interruptMask = mask;
    zel_chan_mode_apply(device, &device->radio.curchan);
    zel_aspm_config(device, device->attach.aspmOffOnRfWake == 0 ? 1 : 0);
    // From here on zel_intr accepts interrupts; the steps above ran with it still answering
    // NotOurs on a device that came in invalid.
    device->flags.clear(DevFlag::Invalid);
    zel_start_led_control(&device->led, devRadioIsOn(*device) ? 1 : 0);
    return NDIS_STATUS_SUCCESS;
}

// Works on valid and invalid devices alike; the flag is read once, so both tests below agree.
// Interrupts go off first, so that none arrives for beacons or receive while they are being taken
// down.
int zel_stop_locked(ZelDevice* device)
{
    HalState* hal = device->hal;
    zel_halt_force_ppm_module(&device->ppm);
    const WakeBracket awake{*device};
    const bool valid = devIsValid(*device);
    if (valid)
        halSetInterrupts(*device, 0);
    else
        zel_halt_led_control(&device->led);
    zel_beaconq_stop_all(device, 0);
    if (valid) {
        zel_stoprecv(device);
        halPhyDisable(hal);
    } else {
        // Receive is not stopped through the chip here, so just the ring's software link is
        // forgotten.
        device->rxRing.link = nullptr;
    }
    return 0;
}

// Power save and LEDs are touched only on a valid device; for an invalid one zel_stop_locked halts
// the LED control itself.
int zel_stop(ZelDevice* device)
{
    if (devIsValid(*device)) {
        zel_pwrsave_awake(device);
        zel_led_disable(&device->led);
    }
    const int result = zel_stop_locked(device);
    if (device->flags.any(DevFlag::RfkillAttached))
        zel_rfkill_stop(device);
    return result;
}

// Needs a valid device, so a second suspend without an open in between fails at once. With the
// radio off, the full stop is replaced by its smaller part: awake, interrupts off, rfkill and LEDs
// stopped.
NDIS_STATUS zel_suspend(ZelDevice* device)
{
    if (!devIsValid(*device))
        return NDIS_STATUS_FAILURE;
    HalState* hal = device->hal;
    if (devRadioIsOn(*device)) {
        zel_stop(device);
    } else {
        zel_pwrsave_awake(device);
        halSetInterrupts(*device, 0);
        if (device->flags.any(DevFlag::RfkillAttached))
            zel_rfkill_stop(device);
        zel_led_disable(&device->led);
    }
    // Set only after zel_stop, which reads the flag: set earlier, it would skip turning off
    // interrupts, receive and the PHY.
    device->flags.set(DevFlag::Invalid);
    halDisable(hal);
    halConfigPcieSerdes(hal, 1);
    zel_pwrsave_fullsleep(device);
    return NDIS_STATUS_SUCCESS;
}

int zel_mark_target_reset(ZelDevice* device)
{
    device->targetResetMark = 1;
    return 0;
}

void zel_enable_intr(ZelDevice* device) { halSetInterrupts(*device, device->radio.interruptMask); }

void zel_disable_intr(ZelDevice* device) { halSetInterrupts(*device, 0); }

// Runs the short work in place and returns Deferred when zel_handle_intr has to follow. Handled
// means that the hardware mask is left as it was.
IntrResult zel_intr(ZelDevice* device)
{
    HalState* hal = device->hal;
    if (!devIsValid(*device) || halIsInterruptPending(hal) == 0)
        return IntrResult::NotOurs;
    uint32_t pending = 0;
    halGetPendingInterrupts(hal, &pending);
    // Causes that are not enabled are dropped here. BeaconMiss and TxUrn, for example, are not in
    // the mask built at open, so they count only once other code adds them to interruptMask.
    pending &= device->radio.interruptMask;
    if (pending == 0)
        return IntrResult::NotOurs;
    // Added with OR, not assigned, so causes that zel_handle_intr has not yet taken are kept.
    device->radio.interruptStatus |= pending;

    bool schedule = false;
    ZelIntrCounts& counts = device->intrCounts;
    // The fatal and overrun interrupts end the walk: the deferred handler resets.
    if ((pending & intr::Fatal) != 0) {
        ++counts.fatal;
        schedule = true;
    } else if ((pending & intr::RxOrn) != 0) {
        ++counts.rxOverrun;
        schedule = true;
    } else {
        if ((pending & intr::BeaconAlert) != 0 && zel_beacon_tasklet(device))
            schedule = true;
        if ((pending & intr::RxEol) != 0) {
            ++counts.rxEnd;
            schedule = true;
        }
        if ((pending & intr::TxUrn) != 0) {
            ++counts.txUnderrun;
            // Served completely here; an underrun alone does not schedule the deferred handler.
            halUpdateTxTrigLevel(hal, 1);
        }
        if ((pending & intr::Rx) != 0)
            schedule = true;
        if ((pending & intr::Tx) != 0) {
            if (device->radio.opMode == HalOpMode::AccessPoint && device->flags.any(DevFlag::BeaconDescFlags)) {
                uint32_t queues = 0;
                halGetTxIntrQueue(hal, &queues);
                // The sign test must come first: -1 means no beacon queue, and shifting by it is
                // undefined. Beacon queue 9 tests bit 0x200.
                if (device->queues.beaconQueue >= 0 && (queues & (1u << device->queues.beaconQueue)) != 0)
                    device->flags.clear(DevFlag::BeaconDescFlags);
            }
            schedule = true;
        }
        if ((pending & intr::BeaconMiss) != 0) {
            ++counts.beaconMiss;
            if (device->flags2.any(DevFlag2::WowArmed)) {
                // Armed for wake-up, a beacon miss is a wake reason, not a lost link:
                // the deferred handler must not see it.
                device->radio.interruptStatus &= ~intr::BeaconMiss;
                device->flags2.set(DevFlag2::WowBeaconMiss);
                schedule = false;
            } else {
                schedule = true;
            }
        }
        if ((pending & intr::Cap31) != 0)
            ++counts.bit29;
        if ((pending & intr::Cap30) != 0) {
            ++counts.bit28;
            schedule = true;
        }
        if ((pending & intr::Mib) != 0) {
            ++counts.mib;
            // Interrupts stay off while the HAL processes the MIB event and nodeStats, then the
            // full mask returns; if work is deferred, it is narrowed again below.
            halSetInterrupts(*device, 0);
            halProcMibEvent(hal, &device->calibration.nodeStats);
            halSetInterrupts(*device, device->radio.interruptMask);
        }
        if ((pending & intr::Gpio) != 0 && (zel_rfkill_check(device) != 0 || zel_bt_coex_uses_gpio_intr(device)))
            schedule = true;
        if ((pending & intr::RxAbortTim) != 0) {
            if (device->flags.none(DevFlag::SleepNoRxAbort)) {
                halSetRxAbort(hal, 0);
                device->flags.set(DevFlag::TimClearedRxAbort);
            }
            schedule = true;
        }
        if ((pending & intr::GenTimer) != 0)
            schedule = true;
    }
    // The narrowing below changes the hardware mask but not radio.interruptMask, from which
    // zel_handle_intr later restores the full set.
    if (!schedule)
        return IntrResult::Handled;
    // Only the beacon alert stays enabled until the deferred handler has run.
    halSetInterrupts(*device, device->radio.interruptMask & intr::BeaconAlert);
    return IntrResult::Deferred;
}

void zel_handle_intr(ZelDevice* device)
{
    const uint32_t status = device->radio.interruptStatus;
    // Cleared before the work starts, so causes recorded while it runs wait for the next pass
    // instead of being wiped at the end.
    device->radio.interruptStatus = 0;
    const WakeBracket awake{*device};
    if ((status & intr::Fatal) != 0) {
        // The other causes taken with a fatal one are dropped. Interrupts come back on through
        // zel_reset_end, so returning early does not leave them off.
        zel_full_reset(device);
        return;
    }
    // Checked on each non-fatal pass, whatever the cause, and ahead of receive and transmit
    // completion.
    if (device->config.stuckBeaconCheckOff == 0 && zel_beacon_stuck_count(device) >= beaconStuckLimit) {
        zel_bstuck_tasklet(device);
        return;
    }
    if ((status & intr::RxAny) != 0)
        zel_rx_done_entry(device);
    if ((status & intr::Tx) != 0)
        zel_tx_done_entry(device);
    if ((status & intr::BeaconMiss) != 0)
        zel_bmiss_notify(device);
    if ((status & intr::Tim) != 0 && device->upcalls != nullptr && device->upcalls->timNotify != nullptr)
        device->upcalls->timNotify(device->glue);
    if ((status & intr::Gpio) != 0) {
        zel_rfkill_intr(device);
        if (zel_bt_coex_uses_gpio_intr(device))
            zel_bt_coex_gpio_intr(device);
    }
    if ((status & intr::GenTimer) != 0)
        zel_gen_timer_isr(device);
    // Comes last, so the interrupts narrowed by zel_intr stay off until the causes above are
    // served.
    halSetInterrupts(*device, device->radio.interruptMask);
}

} // namespace zel
