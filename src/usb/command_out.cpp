// The command-out pipe: an 8-entry queue sent one message at a time.

#include "usb/command_out.h"

#include <cstring>
#include <new>

#include "base/atomic.h"
#include "base/rules.h"
#include "common/lmac/htc/hif/hif.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "usb/bringup.h"
#include "usb/pipes.h"
#include "usb/recovery.h"

namespace zel {

namespace {

constexpr int nothingDone = 21;
constexpr ULONG cancelPollUs = 10;

// The last word the target gets on the command pipe before the driver stops.
uint32_t commandTerminator = 0xFFFFFFFF;

OS_DEV_INFO& osOf(WLAN_DEV_INFO& adapter) { return *adapter.pOsDevInfo; }
UsbCmdPipe& cmdOf(WLAN_DEV_INFO& adapter) { return adapter.pOsDevInfo->usb.cmd; }
bool ready(WLAN_DEV_INFO& adapter) { return atomicLoad(osOf(adapter).usbReady) != 0; }
bool halted(WLAN_DEV_INFO& adapter)
{
    return (atomicLoad(osOf(adapter).usb.halted) & usbHaltedBit(UsbPipe::CommandOut)) != 0;
}

void handBack(OS_DEV_INFO& os, NBUF_DESC* buffer)
{
    if (os.hifDevice && buffer)
        HIFIndicateTxComplete(os.hifDevice, buffer);
}

} // namespace

int usbCmdPipeAlloc(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    UsbCmdPipe& cmd = cmdOf(adapter);
    std::memset(static_cast<void*>(&cmd), 0, sizeof(cmd));
    cmd.lock.init();
    cmd.queue = OsBlock<UsbCmdQueue>::allocate();
    // Cleared before anything can fail, so the free below never reads a stale IRP.
    cmd.context = OsBlock<USB_CMD_CONTEXT>::allocateZeroed();
    if (cmd.queue)
        new (cmd.queue.get()) UsbCmdQueue{};
    if (!cmd.queue || !cmd.context) {
        usbCmdPipeFree(adapter);
        return -1;
    }
    cmd.context->adapter = &adapter;
    cmd.context->irp = usbIrpAlloc(adapter);
    if (!cmd.context->irp) {
        usbCmdPipeFree(adapter);
        return -1;
    }
    return 0;
}

int usbCmdPipeFree(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    UsbCmdPipe& cmd = cmdOf(adapter);
    if (cmd.context) {
        if (cmd.context->irp)
            IoFreeIrp(cmd.context->irp);
        cmd.context.reset();
    }
    cmd.queue.reset();  // the queue holds plain values
    cmd.lock.free();
    return 0;
}

int usbHifSendCmd(OS_DEV_INFO& os, uint8_t* data, uint16_t length, NBUF_DESC* buffer)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    WLAN_DEV_INFO& adapter = *os.pWlanDevInfo;
    if (usbCmdQueuePut(adapter, data, length, buffer) != 0)
        return -1;
    usbCmdSendNext(adapter);
    return 0;
}

int usbCmdQueuePut(WLAN_DEV_INFO& adapter, uint8_t* data, uint16_t length, NBUF_DESC* buffer)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    UsbCmdPipe& cmd = cmdOf(adapter);
    if (!ready(adapter) || !cmd.queue)
        return -1;
    const SpinLockGuard hold{cmd.lock};
    return cmd.queue->put(USB_CMD_REQUEST{data, length, buffer}) ? 0 : -1;
}

int usbCmdQueueGet(WLAN_DEV_INFO& adapter, USB_CMD_REQUEST& request)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    UsbCmdPipe& cmd = cmdOf(adapter);
    const SpinLockGuard hold{cmd.lock};
    if (!cmd.queue)
        return nothingDone;
    const auto taken = cmd.queue->take();
    if (!taken)
        return nothingDone;
    request = *taken;
    return 0;
}

uint32_t usbCmdQueueCount(WLAN_DEV_INFO& adapter)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    UsbCmdPipe& cmd = cmdOf(adapter);
    const SpinLockGuard hold{cmd.lock};
    return cmd.queue ? static_cast<uint32_t>(cmd.queue->size()) : 0;
}

uint32_t usbCmdQueueFreeSlots(OS_DEV_INFO& os)
{
    return usbCmdQueueSlots - usbCmdQueueCount(*os.pWlanDevInfo);
}

int usbCmdQueueDrain(WLAN_DEV_INFO& adapter)
{
    USB_CMD_REQUEST request{};
    while (usbCmdQueueGet(adapter, request) == 0)
        handBack(osOf(adapter), request.buffer);
    return 0;
}

USB_CMD_CONTEXT* usbCmdContextGet(WLAN_DEV_INFO& adapter)
{
    UsbCmdPipe& cmd = cmdOf(adapter);
    if (!ready(adapter) || !cmd.context)
        return nullptr;
    const SpinLockGuard hold{cmd.lock};
    USB_CMD_CONTEXT& context = *cmd.context;
    if (context.busy)
        return nullptr;
    context.busy = 1;
    context.data = nullptr;
    context.length = 0;
    context.buffer = nullptr;
    return &context;
}

void usbCmdContextPut(WLAN_DEV_INFO& adapter, USB_CMD_CONTEXT& context)
{
    NBUF_DESC* buffer = nullptr;
    {
        const SpinLockGuard hold{cmdOf(adapter).lock};
        buffer = context.buffer;
        context.buffer = nullptr;
        context.busy = 0;
    }
    handBack(osOf(adapter), buffer);
}

int usbCmdSendNext(WLAN_DEV_INFO& adapter)
{
    if (!ready(adapter) || halted(adapter))
        return nothingDone;
    USB_CMD_CONTEXT* context = usbCmdContextGet(adapter);
    if (!context)
        return nothingDone;
    USB_CMD_REQUEST request{};
    if (usbCmdQueueGet(adapter, request) != 0) {
        usbCmdContextPut(adapter, *context);
        return 0;
    }
    context->data = request.data;
    context->length = request.length;
    context->buffer = request.buffer;
    usbCmdSubmit(adapter, *context);
    return 0;
}

NTSTATUS usbCmdSubmit(WLAN_DEV_INFO& adapter, USB_CMD_CONTEXT& context)
{
    UsbCmdPipe& cmd = cmdOf(adapter);
    if (!ready(adapter)) {
        usbCmdContextPut(adapter, context);
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    if (halted(adapter)) {
        usbCmdContextPut(adapter, context);
        return NDIS_STATUS_FAILURE;
    }
    usbBuildBulkUrb(context.urb, usbPipeHandle(adapter, UsbPipe::CommandOut), context.data, context.length,
                    USBD_TRANSFER_DIRECTION_OUT);
    usbIrpPrepare(context.irp, context.urb, usbCmdComplete, &context);
    atomicIncrement(cmd.submitted);
    atomicIncrement(cmd.outstanding);
    return NT_SUCCESS(IoCallDriver(usbLowerDevice(adapter), context.irp)) ? STATUS_PENDING
                                                                           : STATUS_DEVICE_NOT_CONNECTED;
}

NTSTATUS NTAPI usbCmdComplete(PDEVICE_OBJECT, PIRP irp, PVOID contextArg)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    auto& context = *static_cast<USB_CMD_CONTEXT*>(contextArg);
    WLAN_DEV_INFO& adapter = *context.adapter;
    UsbCmdPipe& cmd = cmdOf(adapter);
    const NTSTATUS status = irp->IoStatus.Status;
    if (status == STATUS_PENDING)
        return STATUS_MORE_PROCESSING_REQUIRED;
    atomicIncrement(cmd.completed);
    atomicDecrement(cmd.outstanding);

    // A command whose transfer failed still goes back to HTC as sent.
    usbCmdContextPut(adapter, context);
    if (halted(adapter))
        return STATUS_MORE_PROCESSING_REQUIRED;
    if (!NT_SUCCESS(status)) {
        if (!usbStatusGone(status) && ready(adapter))
            usbPipeRecoveryQueue(adapter, UsbPipe::CommandOut);
    } else if (ready(adapter) && usbCmdQueueCount(adapter) > 0) {
        usbCmdSendNext(adapter);
    }
    return STATUS_MORE_PROCESSING_REQUIRED;
}

int usbCmdCancel(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    UsbCmdPipe& cmd = cmdOf(adapter);
    if (!cmd.context)
        return 0;
    if (atomicLoad(cmd.context->busy))
        IoCancelIrp(cmd.context->irp);
    while (atomicLoad(cmd.context->busy)) {
        ++cmd.cancelRounds;
        NdisMSleep(cancelPollUs);
    }
    return 0;
}

int usbCmdSendTerminator(WLAN_DEV_INFO& adapter)
{
    if (usbCmdQueuePut(adapter, reinterpret_cast<uint8_t*>(&commandTerminator), sizeof(commandTerminator),
                       nullptr) != 0)
        return -1;
    usbCmdSendNext(adapter);
    return 0;
}

} // namespace zel
