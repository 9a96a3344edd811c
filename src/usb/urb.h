#pragma once
// USB requests: the synchronous submit that bring-up, the vendor requests and pipe
// recovery share, and the pieces every asynchronous pipe builds its requests from.

#include <cstdint>

#include "platform/usb.h"

namespace zel {

struct WLAN_DEV_INFO;

// The pipes of the selected interface, by their index in it.
enum class UsbPipe : uint8_t { DataOut = 0, DataIn = 1, MessageIn = 2, CommandOut = 3 };
inline constexpr uint32_t usbPipeCount = 4;

// How long a synchronous request may stay with the lower driver before it is
// cancelled and reported as STATUS_IO_TIMEOUT.
inline constexpr int64_t usbSyncTimeoutMs = 2'000;

// PASSIVE_LEVEL; waits. Sends the URB down in an IRP of its own and waits for it;
// the request's NT status (STATUS_IO_TIMEOUT when it had to be cancelled,
// STATUS_INSUFFICIENT_RESOURCES when no IRP could be had).
NTSTATUS usbSubmitUrbSync(WLAN_DEV_INFO& adapter, URB& urb);
// The completion routine of usbSubmitUrbSync; runs at up to DISPATCH_LEVEL.
NTSTATUS NTAPI usbSyncUrbComplete(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);

// Any IRQL up to DISPATCH_LEVEL. An IRP for the lower device object (one more
// stack location than it has); null when none can be had.
PIRP usbIrpAlloc(WLAN_DEV_INFO& adapter);
// Any IRQL up to DISPATCH_LEVEL. Readies a completed IRP of ours for its next
// request and points its next stack location at the URB, with the completion
// routine called on success, error and cancel.
void usbIrpPrepare(PIRP irp, URB& urb, PIO_COMPLETION_ROUTINE routine, void* context);
// Any IRQL up to DISPATCH_LEVEL. The lower device object of the adapter.
PDEVICE_OBJECT usbLowerDevice(WLAN_DEV_INFO& adapter);

// Any IRQL. A zeroed bulk or interrupt transfer request.
void usbBuildBulkUrb(URB& urb, USBD_PIPE_HANDLE pipe, void* buffer, uint32_t length, uint32_t flags);
// Any IRQL. The handle of a pipe of the selected interface; null before the
// configuration was selected.
USBD_PIPE_HANDLE usbPipeHandle(WLAN_DEV_INFO& adapter, UsbPipe pipe);

// Whether a failed transfer means the device went away or the transfer was
// cancelled, so that no recovery is queued for it.
constexpr bool usbStatusGone(NTSTATUS status)
{
    return status == STATUS_CANCELLED || status == STATUS_NO_SUCH_DEVICE || status == STATUS_DEVICE_NOT_CONNECTED;
}

} // namespace zel
