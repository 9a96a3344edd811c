#pragma once
// The USB bus layer's state: what bring-up learnt of the device, the four pipes,
// and pipe recovery. OS_DEV_INFO holds one USB_PIPES.

#include <cstdint>

#include "ndis/os/os_memory.h"
#include "platform/usb.h"
#include "usb/command_out.h"
#include "usb/data_in.h"
#include "usb/data_out.h"
#include "usb/message_in.h"
#include "usb/urb.h"

namespace zel {

struct WLAN_DEV_INFO;

// The value of the restart-in-progress marker while the firmware is loaded again;
// the power-down path waits while the marker holds it.
inline constexpr uint32_t usbRestartInProgress = 0x12345678;

// Bits of USB_PIPES::halted: bit n while pipe n awaits its recovery.
constexpr uint32_t usbHaltedBit(UsbPipe pipe) { return 1u << static_cast<uint32_t>(pipe); }

// What zelCheckForHang saved of the transfer counts at its last run.
struct UsbTransferSnapshot {
    uint32_t txSubmitted;
    uint32_t txCompleted;
    uint32_t rxSubmitted;
    uint32_t rxCompleted;
};

struct USB_PIPES {
    // Written once at bring-up, freed by usbFreeDescriptors.
    OsBlock<uint8_t> configDescriptor;  // configDescriptorSize bytes
    uint32_t configLength;              // bytes the device returned
    OsBlock<uint8_t> interfaceInfo;     // the selected interface, as long as its Length says

    uint32_t restartMarker;  // usbRestartInProgress during a firmware reload

    uint32_t halted;             // atomic; usbHaltedBit
    uint32_t pendingRecoveries;  // atomic

    void* recoveryThread;  // the referenced thread object while it exists
    uint8_t recoveryRun;

    UsbTxPipe tx;
    UsbRxPipe rx;
    UsbIntrPipe intr;
    UsbCmdPipe cmd;

    UsbTransferSnapshot saved;
};

// The interface bring-up selected, with its pipes; none before.
inline const USBD_INTERFACE_INFORMATION* usbInterfaceInfo(const USB_PIPES& usb)
{
    return reinterpret_cast<const USBD_INTERFACE_INFORMATION*>(usb.interfaceInfo.get());
}

// PASSIVE_LEVEL. Polls every 10 ms until no pipe has a recovery outstanding.
void usbWaitPipeRecovery(WLAN_DEV_INFO& adapter);

} // namespace zel
