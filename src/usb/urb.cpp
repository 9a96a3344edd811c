/*
 * Builds USB requests and sends them to the device object below the driver. An asynchronous caller
 * allocates an IRP, fills a URB and arms the IRP with its own completion routine, while
 * usbSubmitUrbSync does the IRP work itself and blocks until the request is over. The synchronous
 * path shares a SyncWait on its own stack with the completion routine, so it must not return while
 * that routine can still run.
 */
#include "usb/urb.h"

#include <cstring>

#include "base/rules.h"
#include "ndis/adapter.h"

namespace zel {

namespace {

// An IRP that cannot be had is tried again a few times: bring-up and recovery
// run at PASSIVE_LEVEL and can wait for memory to come back.
constexpr int irpAllocAttempts = 10;
constexpr ULONG irpRetrySleepUs = 10'000;
constexpr int64_t hundredNsPerMs = 10'000;

struct SyncWait {
    KEVENT done;
    NTSTATUS status;
};

} // namespace

PDEVICE_OBJECT usbLowerDevice(WLAN_DEV_INFO& adapter) { return adapter.pOsDevInfo->nextDeviceObject; }

PIRP usbIrpAlloc(WLAN_DEV_INFO& adapter)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    PDEVICE_OBJECT lower = usbLowerDevice(adapter);
    if (!lower)
        return nullptr;
    return IoAllocateIrp(static_cast<CCHAR>(lower->StackSize + 1), FALSE);
}

void usbIrpPrepare(PIRP irp, URB& urb, PIO_COMPLETION_ROUTINE routine, void* context)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    // Wipes the IRP's stack locations, so it has to come before the next one is filled; the IRP
    // must not be in flight.
    IoReuseIrp(irp, STATUS_SUCCESS);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    // Only the pointer is stored: the URB must stay valid until the IRP completes.
    next->Parameters.Others.Argument1 = &urb;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    IoSetCompletionRoutine(irp, routine, context, TRUE, TRUE, TRUE);
}

void usbBuildBulkUrb(URB& urb, USBD_PIPE_HANDLE pipe, void* buffer, uint32_t length, uint32_t flags)
{
    std::memset(&urb, 0, sizeof(URB_BULK_OR_INTERRUPT_TRANSFER));
    URB_BULK_OR_INTERRUPT_TRANSFER& t = urb.UrbBulkOrInterruptTransfer;
    t.Hdr.Length = sizeof(URB_BULK_OR_INTERRUPT_TRANSFER);
    t.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    t.PipeHandle = pipe;
    t.TransferFlags = flags;
    t.TransferBufferLength = length;
    t.TransferBuffer = buffer;
}

USBD_PIPE_HANDLE usbPipeHandle(WLAN_DEV_INFO& adapter, UsbPipe pipe)
{
    const USB_PIPES& usb = adapter.pOsDevInfo->usb;
    const auto index = static_cast<uint32_t>(pipe);
    const USBD_INTERFACE_INFORMATION* info = usbInterfaceInfo(usb);
    // Null before an interface is selected; with four pipes, index 3 is the last one accepted.
    if (!info || index >= info->NumberOfPipes)
        return nullptr;
    return info->Pipes[index].PipeHandle;
}

NTSTATUS NTAPI usbSyncUrbComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    auto* wait = static_cast<SyncWait*>(context);
    // Stored before the event is set, because the waiter may return at once and take `wait` with
    // it.
    wait->status = irp->IoStatus.Status;
    KeSetEvent(&wait->done, 0, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;  // the IRP is ours to free
}

NTSTATUS usbSubmitUrbSync(WLAN_DEV_INFO& adapter, URB& urb)
{
    assertPassiveLevel(ZEL_HERE);
    SyncWait wait{};
    KeInitializeEvent(&wait.done, NotificationEvent, FALSE);

    PIRP irp = nullptr;
    // A missing lower device also yields null, so that case fails only after all ten tries, about
    // 100 ms.
    for (int attempt = 0; attempt < irpAllocAttempts && !irp; ++attempt) {
        irp = usbIrpAlloc(adapter);
        if (!irp)
            NdisMSleep(irpRetrySleepUs);
    }
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;

    usbIrpPrepare(irp, urb, usbSyncUrbComplete, &wait);
    NTSTATUS status = IoCallDriver(usbLowerDevice(adapter), irp);
    if (status == STATUS_PENDING) {
        LARGE_INTEGER timeout;
        // Negative means relative to now, in 100 ns units: 5 ms would be -50,000.
        timeout.QuadPart = -usbSyncTimeoutMs * hundredNsPerMs;
        if (KeWaitForSingleObject(&wait.done, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT) {
            IoCancelIrp(irp);
            // The completion routine still runs and touches `wait`.
            KeWaitForSingleObject(&wait.done, Executive, KernelMode, FALSE, nullptr);
            // Reported even if the request managed to finish before the cancel reached it.
            status = STATUS_IO_TIMEOUT;
        } else {
            status = wait.status;
        }
    }
    // Otherwise the lower driver completed the IRP before returning, and its
    // status is the result.
    IoFreeIrp(irp);
    return status;
}

} // namespace zel
