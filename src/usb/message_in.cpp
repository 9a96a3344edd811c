// The message-in pipe: one interrupt transfer, posted again after every completion.

#include "usb/message_in.h"

#include <cstring>

#include "base/atomic.h"
#include "base/byte_reader.h"
#include "base/rules.h"
#include "common/lmac/htc/hif/hif.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "ndis/adapter.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/os_memory.h"
#include "usb/pipes.h"
#include "usb/recovery.h"

namespace zel {

namespace {

constexpr ULONG cancelPollUs = 10;
// A message opening with these bytes (00 C6) is the target's watchdog report; it
// also lets control buffers be handed out again.
constexpr uint16_t watchdogReportWord = 0xC600;

OS_DEV_INFO& osOf(WLAN_DEV_INFO& adapter) { return *adapter.pOsDevInfo; }
UsbIntrPipe& intrOf(WLAN_DEV_INFO& adapter) { return adapter.pOsDevInfo->usb.intr; }
bool ready(WLAN_DEV_INFO& adapter) { return atomicLoad(osOf(adapter).usbReady) != 0; }
bool halted(WLAN_DEV_INFO& adapter)
{
    return (atomicLoad(osOf(adapter).usb.halted) & usbHaltedBit(UsbPipe::MessageIn)) != 0;
}

// Marks the context busy when it is idle and readies it for the next transfer.
bool claimIdle(UsbIntrPipe& intr, USB_INTR_CONTEXT& context)
{
    {
        const SpinLockGuard hold{intr.lock};
        if (context.busy)
            return false;
        context.busy = 1;
    }
    std::memset(context.buffer, 0, sizeof(context.buffer));
    return true;
}

void deliver(OS_DEV_INFO& os, USB_INTR_CONTEXT& context)
{
    const uint32_t reported = context.urb.UrbBulkOrInterruptTransfer.TransferBufferLength;
    const uint32_t length = reported < usbIntrMessageSize ? reported : usbIntrMessageSize;
    ByteReader first{context.buffer, length};
    if (first.le16() == watchdogReportWord && first.ok())
        osCtrlNbufExhaustedClear();
    if (!os.hifDevice)
        return;
    NBUF_DESC* buffer = osl_nbuf_alloc(os, OslNbufPool::Control, static_cast<uint16_t>(length));
    if (!buffer) {
        atomicIncrement(os.usb.intr.dropped);
        return;
    }
    std::memcpy(buffer->data, context.buffer, length);
    nbuf::setSingle(*buffer, length);
    HIFIndicateIntrIn(os.hifDevice, buffer);
}

} // namespace

int usbIntrPipeAlloc(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    UsbIntrPipe& intr = intrOf(adapter);
    std::memset(static_cast<void*>(&intr), 0, sizeof(intr));
    intr.lock.init();
    intr.context = OsBlock<USB_INTR_CONTEXT>::allocateZeroed();
    if (!intr.context) {
        usbIntrPipeFree(adapter);
        return -1;
    }
    intr.context->adapter = &adapter;
    intr.context->irp = usbIrpAlloc(adapter);
    if (!intr.context->irp) {
        usbIntrPipeFree(adapter);
        return -1;
    }
    return 0;
}

int usbIntrPipeFree(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    UsbIntrPipe& intr = intrOf(adapter);
    if (intr.context) {
        if (intr.context->irp)
            IoFreeIrp(intr.context->irp);
        intr.context.reset();
    }
    intr.lock.free();
    return 0;
}

int usbIntrStart(WLAN_DEV_INFO& adapter)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    UsbIntrPipe& intr = intrOf(adapter);
    if (intr.context && claimIdle(intr, *intr.context))
        usbIntrSubmit(adapter, *intr.context);
    return 0;
}

int usbIntrRestart(OS_DEV_INFO& os) { return usbIntrStart(*os.pWlanDevInfo); }

void usbIntrContextPut(WLAN_DEV_INFO& adapter, USB_INTR_CONTEXT& context)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    const SpinLockGuard hold{intrOf(adapter).lock};
    context.busy = 0;
}

NTSTATUS usbIntrSubmit(WLAN_DEV_INFO& adapter, USB_INTR_CONTEXT& context)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    UsbIntrPipe& intr = intrOf(adapter);
    if (!ready(adapter)) {
        usbIntrContextPut(adapter, context);
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    if (halted(adapter)) {
        usbIntrContextPut(adapter, context);
        return NDIS_STATUS_FAILURE;
    }
    usbBuildBulkUrb(context.urb, usbPipeHandle(adapter, UsbPipe::MessageIn), context.buffer, usbIntrMessageSize,
                    USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
    usbIrpPrepare(context.irp, context.urb, usbIntrComplete, &context);
    atomicIncrement(intr.submitted);
    atomicIncrement(intr.outstanding);
    return NT_SUCCESS(IoCallDriver(usbLowerDevice(adapter), context.irp)) ? STATUS_PENDING
                                                                           : STATUS_DEVICE_NOT_CONNECTED;
}

NTSTATUS NTAPI usbIntrComplete(PDEVICE_OBJECT, PIRP irp, PVOID contextArg)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    auto& context = *static_cast<USB_INTR_CONTEXT*>(contextArg);
    WLAN_DEV_INFO& adapter = *context.adapter;
    UsbIntrPipe& intr = intrOf(adapter);
    const NTSTATUS status = irp->IoStatus.Status;
    if (status == STATUS_PENDING)
        return STATUS_MORE_PROCESSING_REQUIRED;
    atomicIncrement(intr.completed);
    atomicDecrement(intr.outstanding);

    if (halted(adapter)) {
        usbIntrContextPut(adapter, context);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    if (!NT_SUCCESS(status)) {
        usbIntrContextPut(adapter, context);
        if (!usbStatusGone(status) && ready(adapter))
            usbPipeRecoveryQueue(adapter, UsbPipe::MessageIn);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    deliver(osOf(adapter), context);
    std::memset(context.buffer, 0, sizeof(context.buffer));
    usbIntrSubmit(adapter, context);  // it stays busy
    return STATUS_MORE_PROCESSING_REQUIRED;
}

int usbIntrCancel(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    UsbIntrPipe& intr = intrOf(adapter);
    if (!intr.context)
        return 0;
    if (atomicLoad(intr.context->busy))
        IoCancelIrp(intr.context->irp);
    while (atomicLoad(intr.context->busy)) {
        ++intr.cancelRounds;
        NdisMSleep(cancelPollUs);
    }
    return 0;
}

} // namespace zel
