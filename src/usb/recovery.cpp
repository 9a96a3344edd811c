// Pipe recovery work items and the recovery thread.

#include "usb/recovery.h"

#include <cstring>

#include "base/atomic.h"
#include "base/rules.h"
#include "base/system_thread.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/htc_client.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "usb/bringup.h"
#include "usb/driver_threads.h"
#include "usb/pipes.h"
#include "wlan/channel/channel_change.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv.h"
#include "wlan/node/sib.h"

namespace zel {

// Cleared by the D3 transition, set again by a D0 resume.
uint8_t targetWatchFlag = 0;

namespace {

constexpr int pipeRequestTries = 6;
constexpr ULONG pipeRetrySleepUs = 1'000;
constexpr ULONG recoveryWaitUs = 10'000;
constexpr ULONG tickUs = 10'000;
constexpr uint32_t stallCheckTicks = 10;    // 100 ms
constexpr uint32_t rateTicks = 50;          // 500 ms
constexpr uint32_t ticksPerSecondOfRate = 2;  // rates are counted over half a second
constexpr ULONG reloadSettleUs = 500'000;
constexpr uint32_t linkDownIndicate = 1;

enum : int { pipeDone = 0, pipeGone = 1, pipeFailed = -1 };

struct RecoveryItem {
    NDIS_WORK_ITEM item;
    WLAN_DEV_INFO* adapter;
    UsbPipe pipe;
};

OS_DEV_INFO& osOf(WLAN_DEV_INFO& adapter) { return *adapter.pOsDevInfo; }
USB_PIPES& usbOf(WLAN_DEV_INFO& adapter) { return adapter.pOsDevInfo->usb; }
bool ready(WLAN_DEV_INFO& adapter) { return atomicLoad(osOf(adapter).usbReady) != 0; }

int pipeRequest(WLAN_DEV_INFO& adapter, UsbPipe pipe, USHORT function)
{
    if (!ready(adapter))
        return pipeGone;
    const USBD_PIPE_HANDLE handle = usbPipeHandle(adapter, pipe);
    if (static_cast<uint32_t>(pipe) >= usbPipeCount || !handle)
        return pipeFailed;
    for (int attempt = 0; attempt < pipeRequestTries; ++attempt) {
        URB urb;
        std::memset(&urb, 0, sizeof(URB_PIPE_REQUEST));
        urb.UrbPipeRequest.Hdr.Length = sizeof(URB_PIPE_REQUEST);
        urb.UrbPipeRequest.Hdr.Function = function;
        urb.UrbPipeRequest.PipeHandle = handle;
        const NTSTATUS status = usbSubmitUrbSync(adapter, urb);
        if (NT_SUCCESS(status))
            return pipeDone;
        if (status == STATUS_NO_SUCH_DEVICE || status == STATUS_DEVICE_NOT_CONNECTED)
            return pipeGone;
        NdisMSleep(pipeRetrySleepUs);
    }
    return pipeFailed;
}

// The bulk-out stall check, every 100 ms; the completions are counted afresh
// for the next one.
void stallCheck(WLAN_DEV_INFO& adapter, TxStallWatch& watch)
{
    UsbTxPipe& tx = usbOf(adapter).tx;
    const uint32_t completed = atomicExchange(tx.completedSinceCheck, uint32_t{0});
    if (watch.stalledCheck(completed, atomicLoad(tx.outstanding)))
        wlanChipReset(adapter, 0, 0);
}

void computeRates(WLAN_DEV_INFO& adapter)
{
    TrafficRates& rates = osOf(adapter).threads.rates;
    const uint32_t sent = atomicLoad(rates.sendCount);
    rates.sendRate = ticksPerSecondOfRate * (sent - rates.sendCountLast);
    rates.sendCountLast = sent;
    // Only the low word counts, and a 32-bit read of it cannot tear.
    const auto frames = static_cast<uint32_t>(rates.txFrameCount);
    rates.txFrameRate = ticksPerSecondOfRate * (frames - rates.txFrameLowLast);
    rates.txFrameLowLast = frames;
}

// The target stopped answering: take the station and the device down, load the
// firmware again and bring HTC, WMI and the device back up.
void restartTarget(WLAN_DEV_INFO& adapter)
{
    OS_DEV_INFO& os = osOf(adapter);
    // Before the device layer attached there is only the firmware to reload.
    DevGlueHandle* glue = adapter.glue;
    if (glue)
        htcClientStop(glue);

    if (SIB* own = adapter.pOwnSib) {
        constexpr Flags<NodeFlag> linked = NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined;
        if (wlanSibFlags(*own).all(linked)) {
            cservLinkDown(adapter, 0, 0, linkDownIndicate);
            wlanSibFlagsClear(*own, linked);
        }
        wlanSibStateClear(*own);
    }
    if (glue)
        devTxFlush(glue);

    atomicExchange(os.usb.tx.paused, usbTxPausedBit);
    usbAbortPipe(adapter, UsbPipe::DataOut);
    atomicStore(os.usbReady, uint16_t{0});
    if (glue) {
        devMarkTargetReset(glue);
        devSuspend(glue);
    }

    if (usbReloadFirmware(adapter) != 0) {
        // Nothing more is tried: the adapter stays without a target until it is
        // halted or the firmware is loaded again on request.
        atomicStore(adapter.targetLost, uint8_t{0});
        return;
    }
    NdisMSleep(reloadSettleUs);
    atomicStore(adapter.targetLost, uint8_t{0});
    atomicStore(os.usbReady, uint16_t{1});
    if (glue) {
        htcClientRestart(glue);
        devOpen(glue, wlanCurrentChannel(adapter));
    }
    usbSendThreadWake(adapter);
    zelCommonThreadWake(adapter);
    // Data out stays paused until the device layer's resume upcall.
}

void NTAPI usbRecoveryThread(void* context)
{
    WLAN_DEV_INFO& adapter = *static_cast<WLAN_DEV_INFO*>(context);
    USB_PIPES& usb = usbOf(adapter);
    KeSetPriorityThread(KeGetCurrentThread(), driverThreadPriority);
    uint32_t ticks = 0;
    TxStallWatch stall;
    for (;;) {
        // A stop asked for during a target restart takes effect after it.
        if (!atomicLoad(usb.recoveryRun) && !atomicLoad(adapter.targetLost))
            break;
        if (usb.tx.block && usb.tx.block->heldBack)
            usbTxPack(adapter);
        ++ticks;
        if (adapter.glue)
            devPeriodicPoll(adapter.glue);
        if (ticks % stallCheckTicks == 0)
            stallCheck(adapter, stall);
        if (ticks % rateTicks == 0)
            computeRates(adapter);
        if (atomicLoad(adapter.targetLost))
            restartTarget(adapter);
        NdisMSleep(tickUs);
    }
    PsTerminateSystemThread(STATUS_SUCCESS);
}

} // namespace

int usbPipeRecoveryQueue(WLAN_DEV_INFO& adapter, UsbPipe pipe)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    USB_PIPES& usb = usbOf(adapter);
    const uint32_t bit = usbHaltedBit(pipe);
    __atomic_fetch_or(&usb.halted, bit, __ATOMIC_SEQ_CST);
    atomicIncrement(usb.pendingRecoveries);
    auto item = OsBlock<RecoveryItem>::allocateZeroed();
    if (!item) {
        // No work item: the pipe stays idle until it is started again, and
        // nothing is left for usbWaitPipeRecovery to wait for.
        __atomic_fetch_and(&usb.halted, ~bit, __ATOMIC_SEQ_CST);
        atomicDecrement(usb.pendingRecoveries);
        return 0;
    }
    item->adapter = &adapter;
    item->pipe = pipe;
    NdisInitializeWorkItem(&item->item, usbPipeRecoveryWorkItem, item.get());
    if (NdisScheduleWorkItem(&item->item) != NDIS_STATUS_SUCCESS) {
        __atomic_fetch_and(&usb.halted, ~bit, __ATOMIC_SEQ_CST);
        atomicDecrement(usb.pendingRecoveries);
        return 0;
    }
    // The work item frees the record when it runs.
    static_cast<void>(item.release());
    return 0;
}

void NTAPI usbPipeRecoveryWorkItem(NDIS_WORK_ITEM*, void* context)
{
    assertPassiveLevel(ZEL_HERE);
    auto* item = static_cast<RecoveryItem*>(context);
    WLAN_DEV_INFO& adapter = *item->adapter;
    const UsbPipe pipe = item->pipe;
    osMemFree(item, sizeof(RecoveryItem));
    USB_PIPES& usb = usbOf(adapter);
    const uint32_t bit = usbHaltedBit(pipe);

    if (static_cast<uint32_t>(pipe) < usbPipeCount && (atomicLoad(usb.halted) & bit)) {
        if (ready(adapter)) {
            bool gone = usbAbortPipe(adapter, pipe) == pipeGone;
            if (!gone)
                gone = usbResetPipe(adapter, pipe) == pipeGone;
            __atomic_fetch_and(&usb.halted, ~bit, __ATOMIC_SEQ_CST);
            // A reset that failed every try still gets its pipe restarted.
            if (!gone)
                usbPipeRestart(adapter, pipe);
        } else {
            __atomic_fetch_and(&usb.halted, ~bit, __ATOMIC_SEQ_CST);
        }
    }
    atomicDecrement(usb.pendingRecoveries);
}

int usbAbortPipe(WLAN_DEV_INFO& adapter, UsbPipe pipe)
{
    assertPassiveLevel(ZEL_HERE);
    return pipeRequest(adapter, pipe, URB_FUNCTION_ABORT_PIPE);
}

int usbResetPipe(WLAN_DEV_INFO& adapter, UsbPipe pipe)
{
    assertPassiveLevel(ZEL_HERE);
    return pipeRequest(adapter, pipe, URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL);
}

int usbPipeRestart(WLAN_DEV_INFO& adapter, UsbPipe pipe)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    if (!ready(adapter) || static_cast<uint32_t>(pipe) >= usbPipeCount)
        return -1;
    switch (pipe) {
    case UsbPipe::DataOut:
        if (usbTxQueuePeek(adapter, nullptr) > 0)
            usbTxPack(adapter);
        break;
    case UsbPipe::DataIn:
        usbRxStart(adapter);
        break;
    case UsbPipe::MessageIn:
        usbIntrStart(adapter);
        break;
    case UsbPipe::CommandOut:
        if (usbCmdQueueCount(adapter) > 0)
            usbCmdSendNext(adapter);
        break;
    }
    return 0;
}

void usbWaitPipeRecovery(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    while (atomicLoad(usbOf(adapter).pendingRecoveries) != 0)
        NdisMSleep(recoveryWaitUs);
}

void usbMarkTargetLost(OS_DEV_INFO& os) { atomicStore(os.pWlanDevInfo->targetLost, uint8_t{1}); }

int usbRecoveryThreadStart(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    USB_PIPES& usb = usbOf(adapter);
    if (atomicLoad(usb.recoveryThread))
        return 0;
    atomicStore(usb.recoveryRun, uint8_t{1});
    const bool started = systemThreadStart(usb.recoveryThread, usbRecoveryThread, &adapter,
                                           [&] { atomicStore(usb.recoveryRun, uint8_t{0}); });
    if (!started)
        atomicStore(usb.recoveryRun, uint8_t{0});
    return started ? 0 : -1;
}

int usbRecoveryThreadStop(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    USB_PIPES& usb = usbOf(adapter);
    systemThreadStop(usb.recoveryThread, [&] { atomicStore(usb.recoveryRun, uint8_t{0}); });
    return 0;
}

} // namespace zel
