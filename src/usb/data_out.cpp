// The data-out pipe: the request ring, the transfer contexts and the packer.

#include "usb/data_out.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "base/atomic.h"
#include "base/rules.h"
#include "common/lmac/htc/hif/hif.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "usb/pipes.h"
#include "usb/recovery.h"

namespace zel {

namespace {

constexpr int nothingDone = 21;
constexpr uint32_t htcHeaderBytes = 8;  // counted out of the payload figure
constexpr ULONG cancelPollUs = 10;
constexpr uint32_t maxFramesPerTransfer = 20;

OS_DEV_INFO& osOf(WLAN_DEV_INFO& adapter) { return *adapter.pOsDevInfo; }
UsbTxPipe& txOf(WLAN_DEV_INFO& adapter) { return adapter.pOsDevInfo->usb.tx; }

bool ready(WLAN_DEV_INFO& adapter) { return atomicLoad(osOf(adapter).usbReady) != 0; }
bool stopped(WLAN_DEV_INFO& adapter)
{
    return (atomicLoad(osOf(adapter).usb.halted) & usbHaltedBit(UsbPipe::DataOut)) != 0 ||
           (atomicLoad(txOf(adapter).paused) & usbTxPausedBit) != 0;
}

template <typename T>
T clampSetting(T value, T low, T high)
{
    return value < low ? low : value > high ? high : value;
}

void handBack(OS_DEV_INFO& os, NBUF_DESC* buffer)
{
    if (os.hifDevice && buffer)
        HIFIndicateTxComplete(os.hifDevice, buffer);
}

void freeContexts(UsbTxPipe& tx)
{
    if (!tx.block)
        return;
    for (uint32_t i = 0; i < tx.block->count; ++i)
        if (tx.block->contexts[i].irp)
            IoFreeIrp(tx.block->contexts[i].irp);
    osMemFree(tx.block, tx.blockSize);
    tx.block = nullptr;
}

// Takes the oldest request when its record still fits the transfer being written.
bool takeFitting(UsbTxPipe& tx, const TxStreamWriter& writer, USB_TX_REQUEST& out, bool& ringEmpty)
{
    const SpinLockGuard hold{tx.lock};
    const USB_TX_REQUEST* head = tx.ring->peek();
    ringEmpty = head == nullptr;
    if (!head || !writer.fits(head->length))
        return false;
    out = *tx.ring->take();
    return true;
}

// One pack as the pipe defines it: choose how many frames, copy them into a
// context's transfer and submit it. The frames' buffers go back to HTC only once
// the transfer is submitted, so a transfer packed from inside HTC's callback can
// never overtake the one that holds earlier frames.
int packOnce(WLAN_DEV_INFO& adapter)
{
    OS_DEV_INFO& os = osOf(adapter);
    UsbTxPipe& tx = os.usb.tx;
    if (!ready(adapter) || stopped(adapter))
        return nothingDone;
    USB_TX_CONTEXT* context = usbTxContextGet(adapter);
    if (!context) {
        const SpinLockGuard hold{tx.lock};  // the 64-bit counters change under the lock
        ++tx.noContextPacks;
        return nothingDone;
    }

    uint32_t oldest = 0;
    const uint32_t queued = usbTxQueuePeek(adapter, &oldest);
    tx.block->heldBack = 0;
    uint32_t chosen = queued;
    if (queued >= tx.framesPerTransfer) {
        chosen = tx.framesPerTransfer;
    } else if (queued == 0) {
        usbTxContextPut(adapter, *context);
        return nothingDone;
    } else if (os.threads.rates.sendRate > tx.holdBackRate && queued < tx.holdBackQueue &&
               oldest == osGetSystemUpTime()) {
        // Frames are coming fast: the next tick packs these with the ones to come.
        usbTxContextPut(adapter, *context);
        tx.block->heldBack = 1;
        return nothingDone;
    }

    NBUF_DESC* packedBuffers[maxFramesPerTransfer];
    TxStreamWriter writer{context->transfer};
    uint32_t packed = 0;
    uint64_t payload = 0;
    bool ringEmpty = false;
    while (packed < chosen) {
        if (!takeFitting(tx, writer, context->request, ringEmpty))
            break;  // ring empty, or the next record would not fit: it waits for the next transfer
        const USB_TX_REQUEST& request = context->request;
        writer.append(std::span<const uint8_t>{request.data, request.length});
        payload += request.length > htcHeaderBytes ? request.length - htcHeaderBytes : 0u;
        packedBuffers[packed++] = request.buffer;
    }
    if (packed == 0) {
        if (ringEmpty) {
            const SpinLockGuard hold{tx.lock};
            ++tx.emptyPacks;
        }
        usbTxContextPut(adapter, *context);
        return ringEmpty ? 0 : nothingDone;
    }

    context->transferLength = static_cast<uint16_t>(writer.finish(packed == chosen));
    context->writeOffset = context->transferLength;
    atomicAdd(tx.framesPacked, packed);
    {
        const SpinLockGuard hold{tx.lock};
        tx.payloadBytes += payload;
    }
    usbTxSubmit(adapter, *context);
    for (uint32_t i = 0; i < packed; ++i)
        handBack(os, packedBuffers[i]);
    return 0;
}

} // namespace

int usbTxPipeAlloc(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    UsbTxPipe& tx = txOf(adapter);
    const WLAN_CONFIG& config = adapter.activeConfig;
    std::memset(static_cast<void*>(&tx), 0, sizeof(tx));
    tx.lock.init();

    tx.ring = OsBlock<UsbTxRing>::allocate();
    if (!tx.ring) {
        usbTxPipeFree(adapter);
        return -1;
    }
    new (tx.ring.get()) UsbTxRing{};

    tx.contextCount = clampSetting<uint8_t>(config.maxTxUrb, 1, usbTxContextsMax);
    tx.framesPerTransfer = clampSetting<uint16_t>(config.maxTxStreamPkgNum, 1, maxFramesPerTransfer);
    tx.holdBackRate = config.txStreamL1PkgNumThr;
    tx.holdBackQueue = config.txStreamL1AggNumThr;

    tx.blockSize = static_cast<uint32_t>(offsetof(UsbTxContextBlock, contexts) +
                                         tx.contextCount * sizeof(USB_TX_CONTEXT));
    tx.block = static_cast<UsbTxContextBlock*>(osMemAlloc(tx.blockSize));
    if (!tx.block) {
        usbTxPipeFree(adapter);
        return -1;
    }
    std::memset(tx.block, 0, tx.blockSize);
    tx.block->count = tx.contextCount;
    tx.block->freeContexts = tx.contextCount;
    for (uint8_t i = 0; i < tx.contextCount; ++i) {
        USB_TX_CONTEXT& context = tx.block->contexts[i];
        context.adapter = &adapter;
        context.index = i;
        context.irp = usbIrpAlloc(adapter);
        if (!context.irp) {
            usbTxPipeFree(adapter);
            return -1;
        }
    }
    return 0;
}

int usbTxPipeFree(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    UsbTxPipe& tx = txOf(adapter);
    freeContexts(tx);
    tx.ring.reset();  // the ring holds plain values
    tx.lock.free();
    return 0;
}

int usbHifSendData(OS_DEV_INFO& os, uint8_t* data, uint16_t length, NBUF_DESC* buffer)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    WLAN_DEV_INFO& adapter = *os.pWlanDevInfo;
    if (usbTxQueuePut(adapter, data, length, buffer) != 0) {
        atomicIncrement(os.usb.tx.refused);
        return -1;
    }
    usbTxPack(adapter);
    return 0;
}

int usbTxQueuePut(WLAN_DEV_INFO& adapter, uint8_t* data, uint16_t length, NBUF_DESC* buffer)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    UsbTxPipe& tx = txOf(adapter);
    // A frame that cannot fit even an empty transfer would never leave the ring.
    if (!ready(adapter) || !tx.ring || length > txStreamMaxFrame)
        return -1;
    const USB_TX_REQUEST request{data, length, buffer, osGetSystemUpTime()};
    const SpinLockGuard hold{tx.lock};
    return tx.ring->put(request) ? 0 : -1;
}

int usbTxQueueGet(WLAN_DEV_INFO& adapter, USB_TX_REQUEST& request)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    UsbTxPipe& tx = txOf(adapter);
    const SpinLockGuard hold{tx.lock};
    if (!tx.ring)
        return nothingDone;
    const auto taken = tx.ring->take();
    if (!taken)
        return nothingDone;
    request = *taken;
    return 0;
}

uint32_t usbTxQueuePeek(WLAN_DEV_INFO& adapter, uint32_t* oldestTime)
{
    UsbTxPipe& tx = txOf(adapter);
    const SpinLockGuard hold{tx.lock};
    if (!tx.ring)
        return 0;
    if (oldestTime)
        if (const USB_TX_REQUEST* head = tx.ring->peek())
            *oldestTime = head->enqueueTime;
    return static_cast<uint32_t>(tx.ring->size());
}

uint32_t usbTxQueueFreeSlots(OS_DEV_INFO& os)
{
    UsbTxPipe& tx = os.usb.tx;
    const SpinLockGuard hold{tx.lock};
    return tx.ring ? static_cast<uint32_t>(usbTxQueueSlots - tx.ring->size()) : 0;
}

uint32_t usbTxQueueSize(OS_DEV_INFO&) { return usbTxQueueSlots; }

int usbTxQueueDrain(WLAN_DEV_INFO& adapter)
{
    USB_TX_REQUEST request{};
    while (usbTxQueueGet(adapter, request) == 0)
        handBack(osOf(adapter), request.buffer);
    return 0;
}

USB_TX_CONTEXT* usbTxContextGet(WLAN_DEV_INFO& adapter)
{
    UsbTxPipe& tx = txOf(adapter);
    if (!ready(adapter) || !tx.block)
        return nullptr;
    const SpinLockGuard hold{tx.lock};
    for (uint32_t i = 0; i < tx.block->count; ++i) {
        USB_TX_CONTEXT& context = tx.block->contexts[i];
        if (!context.busy) {
            context.busy = 1;
            --tx.block->freeContexts;
            return &context;
        }
    }
    return nullptr;
}

void usbTxContextPut(WLAN_DEV_INFO& adapter, USB_TX_CONTEXT& context)
{
    UsbTxPipe& tx = txOf(adapter);
    const SpinLockGuard hold{tx.lock};
    if (!context.busy)
        return;
    context.busy = 0;
    context.writeOffset = 0;
    context.transferLength = 0;
    ++tx.block->freeContexts;
}

int usbTxPack(WLAN_DEV_INFO& adapter)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    UsbTxPipe& tx = txOf(adapter);
    if (!tx.block)
        return nothingDone;
    // One packer at a time, so that transfers are submitted in the order their
    // frames were queued; a pack asked for meanwhile is run by the packer.
    {
        const SpinLockGuard hold{tx.lock};
        if (tx.packing) {
            tx.repack = 1;
            return nothingDone;
        }
        tx.packing = 1;
    }
    for (;;) {
        const int result = packOnce(adapter);
        const SpinLockGuard hold{tx.lock};
        // Whatever this pack found, a pack asked for meanwhile runs: it may come
        // from the completion that freed the context this one found busy.
        const bool again = tx.repack != 0;
        tx.repack = 0;
        if (!again) {
            tx.packing = 0;
            return result;
        }
    }
}

NTSTATUS usbTxSubmit(WLAN_DEV_INFO& adapter, USB_TX_CONTEXT& context)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    UsbTxPipe& tx = txOf(adapter);
    if (!ready(adapter)) {
        usbTxContextPut(adapter, context);
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    if (stopped(adapter)) {
        usbTxContextPut(adapter, context);
        return NDIS_STATUS_FAILURE;
    }
    usbBuildBulkUrb(context.urb, usbPipeHandle(adapter, UsbPipe::DataOut), context.transfer, context.transferLength,
                    USBD_TRANSFER_DIRECTION_OUT);
    usbIrpPrepare(context.irp, context.urb, usbTxComplete, &context);
    atomicIncrement(tx.submitted);
    atomicIncrement(tx.outstanding);
    // A refused request still completes, and its completion gives the context back.
    return NT_SUCCESS(IoCallDriver(usbLowerDevice(adapter), context.irp)) ? STATUS_PENDING
                                                                           : STATUS_DEVICE_NOT_CONNECTED;
}

NTSTATUS NTAPI usbTxComplete(PDEVICE_OBJECT, PIRP irp, PVOID contextArg)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    auto& context = *static_cast<USB_TX_CONTEXT*>(contextArg);
    WLAN_DEV_INFO& adapter = *context.adapter;
    UsbTxPipe& tx = txOf(adapter);
    const NTSTATUS status = irp->IoStatus.Status;
    if (status == STATUS_PENDING)
        return STATUS_MORE_PROCESSING_REQUIRED;

    atomicIncrement(tx.completed);
    atomicDecrement(tx.outstanding);
    atomicIncrement(tx.completedSinceCheck);

    if (stopped(adapter)) {
        usbTxContextPut(adapter, context);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    usbTxContextPut(adapter, context);
    if (NT_SUCCESS(status)) {
        if (ready(adapter) && usbTxQueuePeek(adapter, nullptr) > 0)
            usbTxPack(adapter);
    } else if (!usbStatusGone(status) && ready(adapter)) {
        usbPipeRecoveryQueue(adapter, UsbPipe::DataOut);
    }
    return STATUS_MORE_PROCESSING_REQUIRED;  // the IRP stays with its context
}

int usbTxCancel(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    UsbTxPipe& tx = txOf(adapter);
    if (!tx.block)
        return 0;
    for (uint32_t i = 0; i < tx.block->count; ++i)
        if (atomicLoad(tx.block->contexts[i].busy))
            IoCancelIrp(tx.block->contexts[i].irp);
    for (uint32_t i = 0; i < tx.block->count;) {
        if (atomicLoad(tx.block->contexts[i].busy)) {
            ++tx.cancelRounds;
            NdisMSleep(cancelPollUs);
            i = 0;  // scan again from the first
            continue;
        }
        ++i;
    }
    return 0;
}

int usbTxPause(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    atomicExchange(txOf(adapter).paused, usbTxPausedBit);
    usbAbortPipe(adapter, UsbPipe::DataOut);
    return 0;
}

int usbTxResume(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    atomicExchange(txOf(adapter).paused, uint32_t{0});
    if (usbTxQueuePeek(adapter, nullptr) > 0)
        usbTxPack(adapter);
    return 0;
}

} // namespace zel
