// Taking the adapter down: the NDIS halt, shutdown and PnP handlers, the common
// stop routine, the restart after a configuration change, the D3 completion and
// the check-for-hang handler.

#include "base/atomic.h"
#include "base/byte_reader.h"
#include "base/lock.h"
#include "base/rules.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/htc_client.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "ndis/os/os_timer.h"
#include "ndis/radio.h"
#include "ndis/receive.h"
#include "ndis/request/oids.h"
#include "ndis/request/pnp.h"
#include "ndis/station_start.h"
#include "ndis/teardown.h"
#include "usb/data_in.h"
#include "usb/data_out.h"
#include "usb/command_out.h"
#include "usb/message_in.h"
#include "usb/pipes.h"
#include "wlan/cserv/cserv.h"
#include "wlan/data/tx_queue.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

constexpr uint32_t levelSource = static_cast<uint32_t>(PowerSource::Level);
constexpr uint32_t acSource = static_cast<uint32_t>(PowerSource::Ac);
// The halt keeps the radio awake while it says goodbye to the access point.
constexpr uint32_t holdAwakeShort = static_cast<uint32_t>(PowerLevel::SET_PWR_TO_3);
constexpr uint32_t releaseAwakeShort = static_cast<uint32_t>(PowerLevel::REDUCE_PWR_FROM_3);
constexpr uint32_t onMains = static_cast<uint32_t>(PowerSourceValue::ENABLE);
constexpr uint32_t onBattery = static_cast<uint32_t>(PowerSourceValue::DISABLE);

// Device power states of devPowerStateSet.
constexpr uint32_t deviceAwake = 0;
constexpr uint32_t deviceFullSleep = 1;

constexpr uint16_t reasonLeaving = 3;  // the station leaves the BSS
constexpr uint8_t withFrame = 1;
// Lets the Deauthentication leave before the device is stopped.
constexpr uint32_t deauthDrainMicroseconds = 10'000;
constexpr ULONG packetReturnPollMicroseconds = 1'000;
constexpr ULONG setPowerPollMicroseconds = 70'000;
// The shutdown handler's waits for armed timers: together at most six sleeps.
constexpr ULONG shutdownTimerPollMicroseconds = 20'000;
constexpr int shutdownTimerPolls = 6;
constexpr uint16_t ndisMajor5 = 5;
constexpr uint16_t ndisMinor51 = 1;

WLAN_DEV_INFO& adapterOf(NDIS_HANDLE context) { return *static_cast<WLAN_DEV_INFO*>(context); }

bool devicePresent(WLAN_DEV_INFO& adapter) { return adapter.glue && devCardPresentCheck(adapter.glue); }

// Stops the device's interface and the device itself.
void deviceDown(WLAN_DEV_INFO& adapter)
{
    if (!adapter.glue)
        return;
    devVapDown(adapter.glue, 0, 0);
    devSuspend(adapter.glue);
}

void wakeIfPresent(WLAN_DEV_INFO& adapter)
{
    if (devicePresent(adapter))
        devPowerStateSet(adapter.glue, deviceAwake);
}

// Receive is cancelled first, so that nothing new is handed up while the
// sending pipes drain.
void cancelPipes(WLAN_DEV_INFO& adapter)
{
    usbRxCancel(adapter);
    usbIntrCancel(adapter);
    usbTxCancel(adapter);
    usbCmdCancel(adapter);
}

bool ownNodeAssociated(const WLAN_DEV_INFO& adapter)
{
    return adapter.pOwnSib &&
           wlanSibFlags(*adapter.pOwnSib).all(NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined);
}

// Tells the access point that the station leaves. The driver threads still
// run: the link state is the common thread's, which changes it only while it
// holds the deferred-call lock, so the halt holds that lock around its change.
void leaveBss(WLAN_DEV_INFO& adapter)
{
    {
        const UsbLockGuard serialised{adapter.deferredCallUsbLock, ZEL_HERE};
        BSS_CONTEXT* bss = adapter.vportBaseBss;
        const BSSDESCR* current = wlanCurrentBss(adapter);
        const uint8_t* bssid = current ? wlanBssId(*current) : (bss ? bss->bssid : nullptr);
        if (powerSet(adapter, levelSource, holdAwakeShort, 0, nullptr) == Status::Done) {
            if (bssid)
                wlanSendDeauth(adapter, bss, bssid, reasonLeaving, withFrame);
            powerSet(adapter, levelSource, releaseAwakeShort, 0, nullptr);
        }
    }
    osStallExecution(deauthDrainMicroseconds);
}

// True while a set of the device power state has not completed: the set itself
// is being handled (a resume handles it whole), or a D3 set waits for its
// completion timer.
bool setPowerOutstanding(OS_DEV_INFO& os)
{
    DRIVER_THREADS& threads = os.threads;
    bool handling = false;
    {
        const SpinLockGuard hold{threads.common.lock};
        handling = threads.pended.kind == PendedKind::Set && threads.pended.oid == OID_PNP_SET_POWER;
    }
    return handling || atomicLoad(os.resumeMarker) == resumeInProgressMarker ||
           atomicLoad(os.d3Timer.armedCount) > 0 || os.d3Timer.state == TimerState::Running;
}

// NDIS 5.1 waits for the adapter's timers to settle before the device stops.
void waitArmedTimers(WLAN_DEV_INFO& adapter, int& sleeps)
{
    const OS_DEV_INFO& os = *adapter.pOsDevInfo;
    if (os.ndisMajor != ndisMajor5 || os.ndisMinor != ndisMinor51)
        return;
    while (sleeps < shutdownTimerPolls && adapterTimersArmed(adapter) != 0) {
        NdisMSleep(shutdownTimerPollMicroseconds);
        ++sleeps;
    }
}

// The device sleeps on through the shutdown while power management keeps it off.
bool powerKeepsDeviceOff(const WLAN_DEV_INFO& adapter) { return adapter.power.powerMode == PowerMode::D3; }

} // namespace

void NTAPI zelHalt(NDIS_HANDLE miniportAdapterContext)
{
    assertPassiveLevel(ZEL_HERE);
    WLAN_DEV_INFO& adapter = adapterOf(miniportAdapterContext);
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    {
        const UsbLockGuard held{adapter.usbLock, ZEL_HERE};
        if (devicePresent(adapter))
            devPowerStateSet(adapter.glue, deviceAwake);
        else
            os.ready = 0;
    }
    if (os.ready && ownNodeAssociated(adapter))
        leaveBss(adapter);

    adapter.halting = 1;
    os.stateFlags.set(AdapterState::Halting);
    // The adapter-table entry, and the adapter count with it, go with the contexts.
    zelShutdownDriver(adapter, ShutdownEvent::Shutdown);
}

void zelShutdownDriver(WLAN_DEV_INFO& adapter, ShutdownEvent event)
{
    assertPassiveLevel(ZEL_HERE);
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    switch (event) {
    case ShutdownEvent::Shutdown:
        adapter.stopped = 1;
        stopDriverThreads(adapter);
        stopNdisTimers(adapter, false);
        wakeIfPresent(adapter);
        deviceDown(adapter);
        if (adapter.glue)
            devTxFlush(adapter.glue);
        waitForTimers(adapter);
        break;
    case ShutdownEvent::PowerDown:
        adapter.stopped = 1;
        stopNdisTimers(adapter, false);
        deviceDown(adapter);
        break;
    case ShutdownEvent::Config:
        stopNdisTimers(adapter, false);
        cservLinkDown(adapter, 0, 0, 0);
        break;
    default:
        adapter.stopped = 1;
        stopNdisTimers(adapter, false);
        break;
    }

    deviceDown(adapter);
    wakeIfPresent(adapter);

    if (os.ready) {
        txqDrainAll(adapter, 0);
        rxDisable(adapter);
        if (event == ShutdownEvent::Shutdown)
            while (atomicLoad(adapter.packetsHeld) != 0)
                NdisMSleep(packetReturnPollMicroseconds);
    }

    if (event == ShutdownEvent::Shutdown) {
        deviceDown(adapter);
        if (devicePresent(adapter)) {
            keyTableFree(adapter);
            devPowerStateSet(adapter.glue, deviceFullSleep);
        }
        freeResources(&adapter);
    } else if (event == ShutdownEvent::Config) {
        freeStationResources(adapter, false);
    }
}

NDIS_STATUS restartDriver(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    if (const NDIS_STATUS s = initializeHal(adapter); s != NDIS_STATUS_SUCCESS)
        return s;
    if (const NDIS_STATUS s = startStation(adapter); s != NDIS_STATUS_SUCCESS) {
        freeStationResources(adapter, true);
        return s;
    }
    return NDIS_STATUS_SUCCESS;
}

void NTAPI zelShutdownHandler(void* shutdownContext)
{
    assertPassiveLevel(ZEL_HERE);
    WLAN_DEV_INFO& adapter = *static_cast<WLAN_DEV_INFO*>(shutdownContext);
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    os.stateFlags.set(AdapterState::ShuttingDown);
    stopNdisTimers(adapter, false);

    int sleeps = 0;
    if (devicePresent(adapter)) {
        if (zelDrvRadioIsOn(adapter)) {
            waitArmedTimers(adapter, sleeps);
        } else if (!powerKeepsDeviceOff(adapter)) {
            devPowerStateSet(adapter.glue, deviceAwake);
        }
        deviceDown(adapter);
    }
    waitArmedTimers(adapter, sleeps);
    waitForTimers(adapter);
    // The adapter stays in its table entry: only freeResources gives it up.
}

void NTAPI zelPnPEventNotifyHandler(NDIS_HANDLE miniportAdapterContext, NDIS_DEVICE_PNP_EVENT event,
                                    void* informationBuffer, ULONG informationBufferLength)
{
    assertPassiveLevel(ZEL_HERE);
    WLAN_DEV_INFO& adapter = adapterOf(miniportAdapterContext);
    OS_DEV_INFO& os = *adapter.pOsDevInfo;

    if (event == NdisDevicePnPEventSurpriseRemoved) {
        while (setPowerOutstanding(os))
            NdisMSleep(setPowerPollMicroseconds);
        os.usbReady = 0;
        if (adapter.glue)
            devHostTargetStop(adapter.glue);
        cancelPipes(adapter);
    }

    {
        const UsbLockGuard held{adapter.usbLock, ZEL_HERE};
        if (!devicePresent(adapter))
            os.ready = 0;
    }
    if (!os.ready)
        return;

    const UsbLockGuard held{adapter.pnpUsbLock, ZEL_HERE};
    if (event != NdisDevicePnPEventPowerProfileChanged || adapter.activeConfig.overrideACstatus != 0)
        return;
    ByteReader profile{static_cast<const uint8_t*>(informationBuffer), informationBuffer ? informationBufferLength : 0};
    const uint32_t source = profile.le32();
    if (!profile.ok())
        return;
    if (source == NdisPowerProfileAcOnLine)
        powerSet(adapter, acSource, onMains, 0, nullptr);
    else
        powerSet(adapter, acSource, onBattery, 1, nullptr);
}

void setPowerD3Complete(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    devMarkTargetReset(adapter.glue);
    htcClientStop(adapter.glue);
    os.usbReady = 0;
    cancelPipes(adapter);
    usbTxQueueDrain(adapter);
    usbCmdQueueDrain(adapter);
    NdisMSetInformationComplete(os.miniportAdapterHandle, NDIS_STATUS_SUCCESS);
}

BOOLEAN NTAPI zelCheckForHang(NDIS_HANDLE miniportAdapterContext)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    WLAN_DEV_INFO& adapter = adapterOf(miniportAdapterContext);
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    if (!os.ready)
        return FALSE;

    UsbTxPipe& tx = os.usb.tx;
    UsbRxPipe& rx = os.usb.rx;
    UsbTransferSnapshot& saved = os.usb.saved;
    const UsbTransferSnapshot now{
        .txSubmitted = atomicLoad(tx.submitted),
        .txCompleted = atomicLoad(tx.completed),
        .rxSubmitted = atomicLoad(rx.submitted),
        .rxCompleted = atomicLoad(rx.completed),
    };
    // Counts of transfers that moved since the last run say nothing of a hang:
    // the per-record counts start again.
    if (now.txSubmitted != saved.txSubmitted)
        atomicStore(tx.framesPacked, 0u);
    if (now.rxCompleted != saved.rxCompleted) {
        RxStreamCounters& records = rx.parser.counters();
        atomicStore(records.noBuffer, 0u);
        atomicStore(records.badTag, 0u);
        atomicStore(rx.delivered, 0u);
    }
    saved = now;
    // NDIS is never asked to reset the adapter: recovery is the driver's own.
    return FALSE;
}

} // namespace zel
