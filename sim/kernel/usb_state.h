#pragma once
// What the IRP layer and the USB stack of the bench kernel share. Not for
// tests or the adapter: they use usb_function.h.

#include "platform/usb.h"
#include "sim/kernel/state.h"
#include "sim/kernel/usb_function.h"

namespace zelsim::detail {

// USBD status codes the stack writes into a URB's header.
inline constexpr USBD_STATUS usbdSuccess = 0;
inline constexpr USBD_STATUS usbdStallPid = static_cast<USBD_STATUS>(0xC0000004u);
inline constexpr USBD_STATUS usbdDevNotResponding = static_cast<USBD_STATUS>(0xC0000005u);
inline constexpr USBD_STATUS usbdEndpointHalted = static_cast<USBD_STATUS>(0xC0000030u);
inline constexpr USBD_STATUS usbdShortTransfer = static_cast<USBD_STATUS>(0xC0000900u);
inline constexpr USBD_STATUS usbdCanceled = static_cast<USBD_STATUS>(0xC0010000u);
inline constexpr USBD_STATUS usbdDeviceGone = static_cast<USBD_STATUS>(0xC0007000u);
inline constexpr USBD_STATUS usbdInvalidUrbFunction = static_cast<USBD_STATUS>(0x80000200u);
inline constexpr USBD_STATUS usbdInvalidParameter = static_cast<USBD_STATUS>(0x80000300u);
inline constexpr USBD_STATUS usbdInvalidPipeHandle = static_cast<USBD_STATUS>(0x80000600u);
inline constexpr USBD_STATUS usbdBufferTooSmall = static_cast<USBD_STATUS>(0x80003000u);

inline constexpr NTSTATUS statusInvalidDeviceRequest = ntStatus(0xC0000010);

// --- irp.cpp ---------------------------------------------------------------

// Whether `irp` came from IoAllocateIrp and is not freed.
bool irpLive(PIRP irp);
void irpInFlight(PIRP irp, bool inFlight);
// Runs the completion routines of the IRP's stack locations from the current
// one upward, as IoCompleteRequest does, at the caller's IRQL.
void completeIrp(PIRP irp, NTSTATUS status, ULONG_PTR information);
// A zeroed block of system pool that the driver frees with ExFreePool.
void* allocatePool(size_t size);

// --- usb_stack.cpp ---------------------------------------------------------

// The stack below `lower`, or null when no function was ever plugged there.
struct UsbDevice;
UsbDevice* usbDeviceBelow(PDEVICE_OBJECT lower);
// Takes an URB IRP whose current stack location is the stack's own. Returns
// what IofCallDriver returns.
NTSTATUS usbSubmit(UsbDevice& device, PIRP irp, PURB urb);
// Ends a transfer in flight with STATUS_CANCELLED; false when the stack does
// not hold the IRP (any more).
bool usbCancel(PIRP irp);
// checkFreedUsbRange, resetUsb, resetIrps, leaksUsb and leaksIrps are
// declared with the other parts' hooks in state.h.

} // namespace zelsim::detail
