#pragma once
// The radio-kill switch: a GPIO pin of the chip wired to the adapter's hardware
// radio switch, mirrored in the device's hardware-radio bit. The HAL names the pin,
// the level that means off and whether the pin can interrupt; without an interrupt
// the switch is polled every 2 seconds.
//
// PASSIVE_LEVEL. The poll runs on the common thread as a device timer; the check
// runs in the device's interrupt path and the intr in its deferred handling. The
// event-pending word passes from the one to the other without a lock.

#include <cstdint>

#include "common/lmac/device/core/timer.h"

namespace zel {

struct ZelDevice;

struct ZelRfkill {
    uint16_t pin;
    uint16_t offLevel;          // the pin level that means radio off
    uint32_t interruptMode;     // 1: the pin raises the GPIO interrupt
    uint32_t eventPending;
    uint32_t openedBefore;      // the first open after attach skips the stability wait
    zel_timer pollTimer;
};

inline constexpr uint32_t rfkillPollMs = 2000;

// Device attach: reads the switch's pin and mode and enables it in the HAL. 0.
uint32_t zel_rfkill_attach(ZelDevice* device);
void zel_rfkill_detach(ZelDevice* device);
// Open arms the poll; stop, suspend and free stop it (waiting for a running poll).
void zel_rfkill_start(ZelDevice* device);
void zel_rfkill_stop(ZelDevice* device);
// 1 while the switch is in the off position; 0 when the HAL has it disabled.
uint32_t zel_rfkill_is_disabled(ZelDevice* device);
// Open: after the first open, waits up to 1 s for a polled switch found off to read on.
void zel_rfkill_wait_stable(ZelDevice* device);
// True when the switch raises the GPIO interrupt.
bool zel_rfkill_uses_interrupt(const ZelDevice* device);
// Interrupt path: 1 when the switch moved (the GPIO interrupt is armed again for
// the opposite level); the deferred handling then runs zel_rfkill_intr.
uint32_t zel_rfkill_check(ZelDevice* device);
void zel_rfkill_intr(ZelDevice* device);
// The poll timer's handler: 0 to run again, NDIS_STATUS_FAILURE once the device is invalid.
uint32_t zel_rfkill_poll(void* device);

// PASSIVE_LEVEL. Mirrors the hardware radio switch in the device's flags and tells
// the adapter core when it changed.
void zel_power_flag_set(ZelDevice* device, uint32_t on);

} // namespace zel
