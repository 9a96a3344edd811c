#pragma once
// Repairs on the USB side. A failed transfer on any of the four pipes stops that
// pipe until a work item has aborted, reset and restarted it. Every 10 ms the
// recovery thread packs transmit data the packer kept back and polls the device
// layer; every 100 ms it makes sure bulk-out transfers are still completing; every
// 500 ms it works out the send rates; and it reloads a target that went missing.

#include <cstdint>

#include "platform/ndis.h"
#include "usb/urb.h"

namespace zel {

struct WLAN_DEV_INFO;
struct OS_DEV_INFO;

// The bulk-out stall rule of the recovery thread, checked every 100 ms: a check
// that finds no completion since the last one while more than 4 transfers are
// outstanding counts as stalled, and the seventh stalled check in a row asks
// for a chip reset. Any other check starts the count again.
struct TxStallWatch {
    static constexpr uint32_t outstandingAbove = 4;
    static constexpr uint32_t checksBeforeReset = 5;

    uint32_t stalled = 0;

    // True when the chip is to be reset; `completedSinceCheck` is then kept.
    constexpr bool stalledCheck(uint32_t completedSinceCheck, uint32_t outstanding)
    {
        if (completedSinceCheck != 0 || outstanding <= outstandingAbove) {
            stalled = 0;
            return false;
        }
        if (stalled > checksBeforeReset) {
            stalled = 0;
            return true;
        }
        ++stalled;
        return false;
    }
};

// Any IRQL up to DISPATCH_LEVEL. Marks the pipe halted and schedules its
// recovery; 0.
int usbPipeRecoveryQueue(WLAN_DEV_INFO& adapter, UsbPipe pipe);
// NDIS work item, PASSIVE_LEVEL: the recovery of one pipe.
void NTAPI usbPipeRecoveryWorkItem(NDIS_WORK_ITEM* workItem, void* context);

// PASSIVE_LEVEL; each waits for its request, up to 6 tries 1 ms apart. 0 done,
// 1 the device is gone or USB is not ready, -1 failed or no such pipe.
int usbAbortPipe(WLAN_DEV_INFO& adapter, UsbPipe pipe);
int usbResetPipe(WLAN_DEV_INFO& adapter, UsbPipe pipe);
// Any IRQL up to DISPATCH_LEVEL. Starts the pipe's traffic again; 0, or -1 when
// USB is not ready.
int usbPipeRestart(WLAN_DEV_INFO& adapter, UsbPipe pipe);

// PASSIVE_LEVEL. 0, or non-zero when the thread cannot be had; nothing happens
// when it runs already.
int usbRecoveryThreadStart(WLAN_DEV_INFO& adapter);
// PASSIVE_LEVEL. Tells the thread to end and waits until it has; a target
// restart under way is finished first. 0.
int usbRecoveryThreadStop(WLAN_DEV_INFO& adapter);

// Any IRQL up to DISPATCH_LEVEL. Marks the target lost; the recovery thread reloads it.
void usbMarkTargetLost(OS_DEV_INFO& os);

// One for the driver. While set, the host-target receive handler reports a target
// restart; the D3 transition clears it before the device goes down and a D0
// resume sets it again.
extern uint8_t targetWatchFlag;

} // namespace zel
