// The data-in pipe: posted receive transfers, parsed in submission order.

#include "usb/data_in.h"

#include <cstddef>
#include <cstring>

#include "base/atomic.h"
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

OS_DEV_INFO& osOf(WLAN_DEV_INFO& adapter) { return *adapter.pOsDevInfo; }
UsbRxPipe& rxOf(WLAN_DEV_INFO& adapter) { return adapter.pOsDevInfo->usb.rx; }
bool ready(WLAN_DEV_INFO& adapter) { return atomicLoad(osOf(adapter).usbReady) != 0; }
bool halted(WLAN_DEV_INFO& adapter)
{
    return (atomicLoad(osOf(adapter).usb.halted) & usbHaltedBit(UsbPipe::DataIn)) != 0;
}

void freeContexts(UsbRxPipe& rx)
{
    if (!rx.block)
        return;
    for (uint32_t i = 0; i < rx.block->count; ++i)
        if (rx.block->contexts[i].irp)
            IoFreeIrp(rx.block->contexts[i].irp);
    osMemFree(rx.block, rx.blockSize);
    rx.block = nullptr;
}

// Marks the context busy when it is idle; under the pipe's lock.
bool claimIdle(UsbRxPipe& rx, USB_RX_CONTEXT& context)
{
    const SpinLockGuard hold{rx.lock};
    if (context.busy)
        return false;
    context.busy = 1;
    context.state = RxContextState::Posted;
    --rx.block->idleContexts;
    return true;
}

// The completed context whose turn it is, taken off the order; none when it has
// not completed yet. Under the pipe's lock.
USB_RX_CONTEXT* nextDue(UsbRxPipe& rx)
{
    for (uint32_t i = 0; i < rx.block->count; ++i) {
        USB_RX_CONTEXT& context = rx.block->contexts[i];
        if (context.state == RxContextState::Completed && context.sequence == rx.dueSequence) {
            ++rx.dueSequence;
            context.state = RxContextState::Posted;  // still busy until handled
            return &context;
        }
    }
    return nullptr;
}

// One completed transfer, its turn come.
void handleCompleted(WLAN_DEV_INFO& adapter, USB_RX_CONTEXT& context)
{
    OS_DEV_INFO& os = osOf(adapter);
    UsbRxPipe& rx = os.usb.rx;
    const NTSTATUS status = context.status;
    if (halted(adapter)) {
        usbRxContextPut(adapter, context);
        return;
    }
    if (!NT_SUCCESS(status)) {
        usbRxContextPut(adapter, context);
        if (!usbStatusGone(status) && ready(adapter))
            usbPipeRecoveryQueue(adapter, UsbPipe::DataIn);
        return;
    }

    const uint32_t length = context.urb.UrbBulkOrInterruptTransfer.TransferBufferLength;
    UsbRxSink sink{&os, {}, 0};
    rx.parser.parse(std::span<const uint8_t>{context.transfer, length < rxTransferSize ? length : rxTransferSize},
                    sink);
    sink.flush();

    // The parser reads only what the transfer delivered, so the buffer is not
    // cleared between transfers.
    usbRxSubmit(adapter, context);  // it stays busy
}

} // namespace

uint32_t UsbRxSink::capacity() const { return receiveSegLen; }

UsbRxSink::Buffer UsbRxSink::take(uint32_t length)
{
    return osl_nbuf_alloc(*os, OslNbufPool::Receive, static_cast<uint16_t>(length));
}

std::span<uint8_t> UsbRxSink::space(Buffer buffer) { return {buffer->data, receiveSegLen}; }

void UsbRxSink::deliver(Buffer buffer, uint32_t length)
{
    nbuf::setSegLen(*buffer, length);
    buffer->totalLen = 0;
    if (listed == usbRxListSize)
        flush();
    list[listed++] = buffer;
}

void UsbRxSink::drop(Buffer buffer) { osl_nbuf_free(buffer); }

void UsbRxSink::flush()
{
    UsbRxPipe& rx = os->usb.rx;
    for (uint32_t i = 0; i < listed; ++i) {
        if (os->hifDevice) {
            atomicIncrement(rx.delivered);
            HIFIndicateDataIn(os->hifDevice, list[i]);
        } else {
            osl_nbuf_free(list[i]);
        }
    }
    listed = 0;
}

int usbRxPipeAlloc(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    UsbRxPipe& rx = rxOf(adapter);
    std::memset(static_cast<void*>(&rx), 0, sizeof(rx));
    rx.lock.init();
    uint8_t count = adapter.activeConfig.maxRxUrb;
    count = count < 1 ? 1 : count > usbRxContextsMax ? usbRxContextsMax : count;
    rx.contextCount = count;
    rx.blockSize = static_cast<uint32_t>(offsetof(UsbRxContextBlock, contexts) + count * sizeof(USB_RX_CONTEXT));
    rx.block = static_cast<UsbRxContextBlock*>(osMemAlloc(rx.blockSize));
    if (!rx.block) {
        usbRxPipeFree(adapter);
        return -1;
    }
    std::memset(static_cast<void*>(rx.block), 0, rx.blockSize);
    rx.block->count = count;
    rx.block->idleContexts = count;
    for (uint8_t i = 0; i < count; ++i) {
        USB_RX_CONTEXT& context = rx.block->contexts[i];
        context.adapter = &adapter;
        context.index = i;
        context.irp = usbIrpAlloc(adapter);
        if (!context.irp) {
            usbRxPipeFree(adapter);
            return -1;
        }
    }
    return 0;
}

int usbRxPipeFree(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    OS_DEV_INFO& os = osOf(adapter);
    UsbRxPipe& rx = os.usb.rx;
    UsbRxSink sink{&os, {}, 0};
    rx.parser.reset(sink);  // a record that was still being joined
    freeContexts(rx);
    rx.lock.free();
    return 0;
}

int usbRxStart(WLAN_DEV_INFO& adapter)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    UsbRxPipe& rx = rxOf(adapter);
    if (!rx.block)
        return 0;
    for (uint32_t i = 0; i < rx.block->count; ++i) {
        USB_RX_CONTEXT& context = rx.block->contexts[i];
        if (!claimIdle(rx, context))
            continue;
        std::memset(context.transfer, 0, rxTransferSize);
        usbRxSubmit(adapter, context);
    }
    return 0;
}

int usbRxRestart(OS_DEV_INFO& os) { return usbRxStart(*os.pWlanDevInfo); }

void usbRxContextPut(WLAN_DEV_INFO& adapter, USB_RX_CONTEXT& context)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    UsbRxPipe& rx = rxOf(adapter);
    const SpinLockGuard hold{rx.lock};
    if (!context.busy)
        return;
    context.busy = 0;
    context.state = RxContextState::Idle;
    ++rx.block->idleContexts;
}

NTSTATUS usbRxSubmit(WLAN_DEV_INFO& adapter, USB_RX_CONTEXT& context)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    UsbRxPipe& rx = rxOf(adapter);
    if (!ready(adapter)) {
        usbRxContextPut(adapter, context);
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    if (halted(adapter)) {
        usbRxContextPut(adapter, context);
        return NDIS_STATUS_FAILURE;
    }
    usbBuildBulkUrb(context.urb, usbPipeHandle(adapter, UsbPipe::DataIn), context.transfer, rxTransferSize,
                    USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
    usbIrpPrepare(context.irp, context.urb, usbRxComplete, &context);
    {
        const SpinLockGuard hold{rx.lock};
        context.sequence = rx.nextSequence++;
        context.state = RxContextState::Posted;
    }
    atomicIncrement(rx.submitted);
    atomicIncrement(rx.outstanding);
    return NT_SUCCESS(IoCallDriver(usbLowerDevice(adapter), context.irp)) ? STATUS_PENDING
                                                                           : STATUS_DEVICE_NOT_CONNECTED;
}

NTSTATUS NTAPI usbRxComplete(PDEVICE_OBJECT, PIRP irp, PVOID contextArg)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    auto& context = *static_cast<USB_RX_CONTEXT*>(contextArg);
    WLAN_DEV_INFO& adapter = *context.adapter;
    UsbRxPipe& rx = rxOf(adapter);
    const NTSTATUS status = irp->IoStatus.Status;
    if (status == STATUS_PENDING)
        return STATUS_MORE_PROCESSING_REQUIRED;
    atomicIncrement(rx.completed);
    atomicDecrement(rx.outstanding);

    // Completions may run side by side, and in any order; the transfers are
    // handled in the order they were submitted, by whoever finds the next one due.
    USB_RX_CONTEXT* due = nullptr;
    {
        const SpinLockGuard hold{rx.lock};
        context.status = status;
        context.state = RxContextState::Completed;
        if (rx.parsing)
            return STATUS_MORE_PROCESSING_REQUIRED;
        due = nextDue(rx);
        if (due)
            rx.parsing = 1;
    }
    while (due) {
        handleCompleted(adapter, *due);
        const SpinLockGuard hold{rx.lock};
        due = nextDue(rx);
        if (!due)
            rx.parsing = 0;
    }
    return STATUS_MORE_PROCESSING_REQUIRED;  // the IRP stays with its context
}

int usbRxCancel(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    UsbRxPipe& rx = rxOf(adapter);
    if (!rx.block)
        return 0;
    for (uint32_t i = 0; i < rx.block->count; ++i)
        if (atomicLoad(rx.block->contexts[i].busy))
            IoCancelIrp(rx.block->contexts[i].irp);
    for (uint32_t i = 0; i < rx.block->count;) {
        if (atomicLoad(rx.block->contexts[i].busy)) {
            ++rx.cancelRounds;
            NdisMSleep(cancelPollUs);
            i = 0;
            continue;
        }
        ++i;
    }
    // Nothing is parsing now. A record still waiting for its rest will not get
    // it: the next transfers start afresh, and its buffer goes back while the
    // pools still exist.
    UsbRxSink sink{adapter.pOsDevInfo, {}, 0};
    rx.parser.reset(sink);
    return 0;
}

} // namespace zel
