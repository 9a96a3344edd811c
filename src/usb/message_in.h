#pragma once
// The message-in pipe: HTC control messages, WMI responses and events arrive in
// interrupt transfers of at most 64 bytes through one context, posted again
// after every completion. The busy flag changes under the pipe's lock; the
// counters atomically.

#include <cstdint>

#include "base/lock.h"
#include "ndis/os/os_memory.h"
#include "platform/usb.h"

namespace zel {

struct OS_DEV_INFO;
struct WLAN_DEV_INFO;

inline constexpr uint32_t usbIntrMessageSize = 64;

struct USB_INTR_CONTEXT {
    WLAN_DEV_INFO* adapter;
    URB urb;
    PIRP irp;
    uint8_t buffer[usbIntrMessageSize];
    uint32_t busy;
};

struct UsbIntrPipe {
    SpinLock lock;  // the busy flag
    OsBlock<USB_INTR_CONTEXT> context;
    uint32_t submitted;
    uint32_t outstanding;
    uint32_t completed;
    uint32_t cancelRounds;
    uint32_t dropped;  // messages for which no control buffer was granted
};

// PASSIVE_LEVEL. 0, or -1 after freeing what was allocated / 0.
int usbIntrPipeAlloc(WLAN_DEV_INFO& adapter);
int usbIntrPipeFree(WLAN_DEV_INFO& adapter);
// Any IRQL up to DISPATCH_LEVEL. Submits the context when it is idle; 0.
int usbIntrStart(WLAN_DEV_INFO& adapter);
// PASSIVE_LEVEL (HIF's start). Posts the message transfer again; 0.
int usbIntrRestart(OS_DEV_INFO& os);
// Any IRQL up to DISPATCH_LEVEL; each takes the pipe's lock itself. The
// completion routine runs at up to DISPATCH_LEVEL.
NTSTATUS usbIntrSubmit(WLAN_DEV_INFO& adapter, USB_INTR_CONTEXT& context);
NTSTATUS NTAPI usbIntrComplete(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);
void usbIntrContextPut(WLAN_DEV_INFO& adapter, USB_INTR_CONTEXT& context);
// PASSIVE_LEVEL. Cancels the transfer in flight and waits until it ended; 0.
int usbIntrCancel(WLAN_DEV_INFO& adapter);

} // namespace zel
