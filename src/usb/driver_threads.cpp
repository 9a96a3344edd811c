#include "usb/driver_threads.h"

#include <new>

#include "base/atomic.h"
#include "base/rules.h"
#include "base/status.h"
#include "base/system_thread.h"
#include "common/lmac/device/glue/htc_client.h"
#include "common/lmac/device/tasklet.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "ndis/os/os_memory.h"
#include "ndis/os/os_timer.h"
#include "ndis/os/packets.h"
#include "ndis/request/oid_request.h"
#include "usb/eapol_frame.h"
#include "wlan/cserv/cserv.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/data/tx_data.h"
#include "wlan/keys/key_table.h"
#include "wlan/node/own_node.h"
#include "wlan/power/power.h"

namespace zel {

namespace {

constexpr int ringEmpty = 21;
constexpr uint32_t pausedSleepUs = 25'000;
constexpr int pausedSleeps = 20;
constexpr uint32_t keyWaitUs = 10'000;
constexpr int keyWaits = 10;
constexpr int64_t readyWaitMs = 30;
constexpr uint32_t priorityMask = 7;
constexpr uint16_t classPriorityShift = 4;
constexpr uint16_t classPriorityBits = 0xF0;

DRIVER_THREADS& threadsOf(WLAN_DEV_INFO& adapter) { return adapter.pOsDevInfo->threads; }
WLAN_DEV_INFO& adapterOf(void* context) { return *static_cast<WLAN_DEV_INFO*>(context); }

template <typename R>
OsBlock<R> allocRing()
{
    auto ring = OsBlock<R>::allocate();
    if (ring)
        new (ring.get()) R{};
    return ring;
}

// The ring leaves the thread under its lock and is freed outside it; the rings
// hold plain values.
template <typename R>
void freeRing(DriverThread& thread, OsBlock<R>& ring)
{
    OsBlock<R> gone;
    const SpinLockGuard hold{thread.lock};
    gone = std::move(ring);
}

void prepareThread(DriverThread& thread)
{
    atomicStore(thread.run, uint8_t{1});
    KeInitializeEvent(&thread.wake, SynchronizationEvent, FALSE);
    thread.lock.init();
}

bool createThread(DriverThread& thread, PKSTART_ROUTINE routine, WLAN_DEV_INFO& adapter)
{
    return systemThreadStart(thread.object, routine, &adapter, [&] {
        // Nobody can wait for it, and the stop path will not wake it: tell it to
        // end now. It takes its ring only under the ring's lock.
        atomicStore(thread.run, uint8_t{0});
        KeSetEvent(&thread.wake, 0, FALSE);
    });
}

// Ends the thread and waits for it; `leave` runs under the right lock to clear
// what makes others hand the thread work.
template <typename F>
void endThread(DriverThread& thread, F&& leave)
{
    systemThreadStop(thread.object, [&] {
        atomicStore(thread.run, uint8_t{0});
        leave();
        KeSetEvent(&thread.wake, 0, FALSE);
    });
}

void runPriority() { KeSetPriorityThread(KeGetCurrentThread(), driverThreadPriority); }

// --- expired-timer list, under its lock -----------------------------------

void unlinkLocked(ExpiredTimerList& list, OS_TIMER& timer)
{
    OS_TIMER* prev = nullptr;
    for (OS_TIMER* t = list.head; t; prev = t, t = t->listNext) {
        if (t != &timer)
            continue;
        (prev ? prev->listNext : list.head) = t->listNext;
        if (list.tail == t)
            list.tail = prev;
        break;
    }
    timer.listNext = nullptr;
    timer.listSelf = nullptr;
}

void appendLocked(ExpiredTimerList& list, OS_TIMER& timer)
{
    timer.listSelf = &timer;
    timer.listNext = nullptr;
    if (list.tail)
        list.tail->listNext = &timer;
    else
        list.head = &timer;
    list.tail = &timer;
}

// Where the common thread waits for the deferred-call USB lock around a timer
// callback, as its time-out message names it.
constexpr CallSite timerCallSite{"zelCommonThread", 4400};

// Runs every listed expiry, in the order they were linked, with the list's lock
// released around each callback. A callback changes the link state as the
// deferred calls do, so it holds the same lock: the halt takes it to send its
// Deauthentication while these threads still run.
void runExpiredTimers(WLAN_DEV_INFO& adapter, DRIVER_THREADS& threads)
{
    ExpiredTimerList& list = threads.timers;
    for (;;) {
        OS_TIMER* timer = nullptr;
        {
            const SpinLockGuard hold{list.lock};
            timer = list.head;
            if (!timer)
                return;
            unlinkLocked(list, *timer);
        }
        const UsbLockGuard serialised{adapter.deferredCallUsbLock, timerCallSite};
        osTimerExpired(nullptr, timer, nullptr, nullptr);
    }
}

// --- pended OID request -----------------------------------------------------

void runPendedRequest(WLAN_DEV_INFO& adapter, DRIVER_THREADS& threads)
{
    PENDED_REQUEST request;
    {
        const SpinLockGuard hold{threads.common.lock};
        request = threads.pended;
    }
    if (request.kind == PendedKind::None)
        return;
    // The OID handlers take the locks they need themselves.
    const NDIS_STATUS status =
        request.kind == PendedKind::Query
            ? zelQueryInformation(*request.adapter, request.oid, request.informationBuffer,
                                  request.informationBufferLength, request.bytesDone, request.bytesNeeded)
            : zelSetInformation(*request.adapter, request.oid, request.informationBuffer,
                                request.informationBufferLength, request.bytesDone, request.bytesNeeded);
    {
        const SpinLockGuard hold{threads.common.lock};
        threads.pended.kind = PendedKind::None;
    }
    if (status == NDIS_STATUS_PENDING)
        return;  // whoever holds it completes it
    const NDIS_HANDLE handle = adapter.pOsDevInfo->miniportAdapterHandle;
    if (request.kind == PendedKind::Query)
        NdisMQueryInformationComplete(handle, status);
    else
        NdisMSetInformationComplete(handle, status);
}

void NTAPI zelCommonThread(void* context)
{
    WLAN_DEV_INFO& adapter = adapterOf(context);
    DRIVER_THREADS& threads = threadsOf(adapter);
    runPriority();
    for (;;) {
        KeWaitForSingleObject(&threads.common.wake, Executive, KernelMode, FALSE, nullptr);
        if (!atomicLoad(threads.common.run))
            break;
        if (atomicLoad(adapter.targetLost))
            continue;
        runPendedRequest(adapter, threads);
        runExpiredTimers(adapter, threads);
        zel_tasklet_run_all(adapter);
    }
    runExpiredTimers(adapter, threads);
    PsTerminateSystemThread(STATUS_SUCCESS);
}

// --- send thread --------------------------------------------------------------

bool sendPaused(WLAN_DEV_INFO& adapter)
{
    return atomicLoad(adapter.chanChangeInProgress) != 0 || atomicLoad(adapter.chipResetInProgress) != 0;
}

void freeSendRing(WLAN_DEV_INFO& adapter)
{
    SendRingEntry entry;
    while (usbSendRingGet(adapter, entry) == 0)
        osNbufChainFree(adapter, entry.buffer);
}

// Waits while the radio is busy or the station holds data back; false after
// half a second, leaving the frames for the next wake.
bool waitUntilSendable(WLAN_DEV_INFO& adapter)
{
    for (int sleeps = 0; sendPaused(adapter) || !succeeded(powerSendRequest(adapter)); ++sleeps) {
        if (sleeps == pausedSleeps)
            return false;
        NdisMSleep(pausedSleepUs);
    }
    return true;
}

// The last message of a pairwise handshake waits (at most 100 ms) for the
// pairwise key, then leaves in the clear.
void markHandshakeFinal(WLAN_DEV_INFO& adapter, NBUF_DESC& frame)
{
    const EapolKind kind = classifyEapol({frame.data, nbuf::segLen(frame)});
    if (kind == EapolKind::NotEapol)
        return;
    frame.clearText = kind == EapolKind::HandshakeFinal ? 1 : 0;
    if (kind != EapolKind::HandshakeFinal)
        return;
    for (int i = 0; i < keyWaits && !txKeyInstalled(adapter); ++i)
        NdisMSleep(keyWaitUs);
}

void NTAPI usbSendThread(void* context)
{
    WLAN_DEV_INFO& adapter = adapterOf(context);
    DRIVER_THREADS& threads = threadsOf(adapter);
    runPriority();
    for (;;) {
        KeWaitForSingleObject(&threads.send.wake, Executive, KernelMode, FALSE, nullptr);
        if (!atomicLoad(threads.send.run)) {
            freeSendRing(adapter);
            break;
        }
        if (atomicLoad(adapter.targetLost))
            continue;
        if (atomicExchange(threads.sendFlush, uint8_t{0}))
            freeSendRing(adapter);
        if (!waitUntilSendable(adapter))
            continue;
        SendRingEntry entry;
        while (usbSendRingGet(adapter, entry) == 0) {
            markHandshakeFinal(adapter, *entry.buffer);
            usbSendQueuedPacket(adapter, entry.buffer, entry.priority);
        }
    }
    PsTerminateSystemThread(STATUS_SUCCESS);
}

void NTAPI usbSendCompleteThread(void* context)
{
    WLAN_DEV_INFO& adapter = adapterOf(context);
    DRIVER_THREADS& threads = threadsOf(adapter);
    runPriority();
    for (;;) {
        KeWaitForSingleObject(&threads.sendComplete.wake, Executive, KernelMode, FALSE, nullptr);
        const bool run = atomicLoad(threads.sendComplete.run) != 0;
        NBUF_DESC* buffer = nullptr;
        while (usbSendCompleteRingGet(adapter, buffer) == 0) {
            if (run)
                htcTxStatusLocal(buffer);
            else
                osNbufChainFree(adapter, buffer);
        }
        if (!run)
            break;
    }
    PsTerminateSystemThread(STATUS_SUCCESS);
}

} // namespace

// --- start and stop -------------------------------------------------------------

int zelCommonThreadStart(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    DRIVER_THREADS& threads = threadsOf(adapter);
    prepareThread(threads.common);
    if (!threads.timers.lockReady) {
        threads.timers.lock.init();
        threads.timers.lockReady = 1;
    }
    if (!createThread(threads.common, zelCommonThread, adapter)) {
        zelCommonThreadStop(adapter);
        return -1;
    }
    const SpinLockGuard hold{threads.timers.lock};
    threads.timers.accepting = 1;
    return 0;
}

int usbSendThreadStart(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    DRIVER_THREADS& threads = threadsOf(adapter);
    prepareThread(threads.send);
    atomicStore(threads.sendFlush, uint8_t{0});
    threads.sendRing = allocRing<SendRing>();
    if (!threads.sendRing || !createThread(threads.send, usbSendThread, adapter)) {
        usbSendThreadStop(adapter);
        return -1;
    }
    atomicStore(threads.send.started, uint8_t{1});
    return 0;
}

int usbSendCompleteThreadStart(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    DRIVER_THREADS& threads = threadsOf(adapter);
    prepareThread(threads.sendComplete);
    threads.sendCompleteRing = allocRing<SendCompleteRing>();
    if (!threads.sendCompleteRing || !createThread(threads.sendComplete, usbSendCompleteThread, adapter)) {
        usbSendCompleteThreadStop(adapter);
        return -1;
    }
    atomicStore(threads.sendComplete.started, uint8_t{1});
    return 0;
}

int zelCommonThreadStop(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    DRIVER_THREADS& threads = threadsOf(adapter);
    endThread(threads.common, [&] {
        const SpinLockGuard hold{threads.timers.lock};
        threads.timers.accepting = 0;
    });
    return 0;
}

int usbSendThreadStop(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    DRIVER_THREADS& threads = threadsOf(adapter);
    endThread(threads.send, [&] {
        const SpinLockGuard hold{threads.send.lock};
        threads.send.started = 0;
    });
    freeRing(threads.send, threads.sendRing);
    return 0;
}

int usbSendCompleteThreadStop(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    DRIVER_THREADS& threads = threadsOf(adapter);
    endThread(threads.sendComplete, [&] {
        const SpinLockGuard hold{threads.sendComplete.lock};
        threads.sendComplete.started = 0;
    });
    freeRing(threads.sendComplete, threads.sendCompleteRing);
    return 0;
}

void zelCommonThreadWake(WLAN_DEV_INFO& adapter) { KeSetEvent(&threadsOf(adapter).common.wake, 0, FALSE); }
void usbSendThreadWake(WLAN_DEV_INFO& adapter) { KeSetEvent(&threadsOf(adapter).send.wake, 0, FALSE); }

void deferredCallListInit(DRIVER_THREADS& threads)
{
    assertPassiveLevel(ZEL_HERE);
    threads.deferred.lock.init();
    threads.deferred.changed = 0;
    threads.deferred.head = nullptr;
}

// --- rings ------------------------------------------------------------------------

int usbSendRingPut(WLAN_DEV_INFO& adapter, NBUF_DESC* buffer, NDIS_PACKET* packet)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    DRIVER_THREADS& threads = threadsOf(adapter);
    const uint32_t priority = packet ? ndisPacketPriority(packet) : 0;
    if (!usbIsReady(adapter))
        return -1;
    const SpinLockGuard hold{threads.send.lock};
    if (!threads.sendRing || !threads.sendRing->put({buffer, priority}))
        return -1;
    return 0;
}

int usbSendRingGet(WLAN_DEV_INFO& adapter, SendRingEntry& entry)
{
    DRIVER_THREADS& threads = threadsOf(adapter);
    const SpinLockGuard hold{threads.send.lock};
    if (!threads.sendRing)
        return -1;
    const auto taken = threads.sendRing->take();
    if (!taken)
        return ringEmpty;
    entry = *taken;
    return 0;
}

int usbSendCompleteRingPut(WLAN_DEV_INFO& adapter, NBUF_DESC* buffer)
{
    DRIVER_THREADS& threads = threadsOf(adapter);
    if (!usbIsReady(adapter))
        return -1;
    const SpinLockGuard hold{threads.sendComplete.lock};
    if (!threads.sendCompleteRing || !threads.sendCompleteRing->put(buffer))
        return -1;
    return 0;
}

int usbSendCompleteRingGet(WLAN_DEV_INFO& adapter, NBUF_DESC*& buffer)
{
    DRIVER_THREADS& threads = threadsOf(adapter);
    const SpinLockGuard hold{threads.sendComplete.lock};
    const auto taken = threads.sendCompleteRing ? threads.sendCompleteRing->take() : std::nullopt;
    if (!taken)
        return ringEmpty;
    buffer = *taken;
    return 0;
}

// --- the data path ------------------------------------------------------------------

NDIS_STATUS usbSendQueuedPacket(WLAN_DEV_INFO& adapter, NBUF_DESC* buffer, uint32_t priority)
{
    assertPassiveLevel(ZEL_HERE);
    const OS_DEV_INFO& os = *adapter.pOsDevInfo;
    if (!os.connected || !usbIsReady(adapter)) {
        osNbufChainFree(adapter, buffer);
        return NDIS_STATUS_FAILURE;
    }
    if (sendPaused(adapter) || !succeeded(powerSendRequest(adapter)) || !wlanOwnNodeConnected(adapter)) {
        osNbufChainFree(adapter, buffer);
        return NDIS_STATUS_RESOURCES;
    }
    wlanTxFrameAttach(adapter, *buffer);
    buffer->classWord = static_cast<uint16_t>((buffer->classWord & ~classPriorityBits) |
                                              ((priority & priorityMask) << classPriorityShift));
    // From here on the data path owns the frame, whatever it answers.
    const int result = txDataFrame(adapter, buffer);
    if (result == toInt(Status::NoBuffer))
        return NDIS_STATUS_RESOURCES;
    if (result == 0)
        cservStampActivity(adapter);
    return NDIS_STATUS_SUCCESS;
}

bool txKeyInstalled(WLAN_DEV_INFO& adapter) { return keyTableTxKeyInstalled(adapter); }

bool usbIsReady(const WLAN_DEV_INFO& adapter) { return atomicLoad(adapter.pOsDevInfo->usbReady) != 0; }

NTSTATUS usbWaitReadyEvent(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    LARGE_INTEGER timeout;
    timeout.QuadPart = -readyWaitMs * 10'000;  // relative, in 100 ns units
    return KeWaitForSingleObject(&adapter.pOsDevInfo->targetReadyEvent, Executive, KernelMode, FALSE, &timeout);
}

// --- driver timers --------------------------------------------------------------------

void NTAPI osTimerDispatch(void*, void* context, void*, void*)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    OS_TIMER& timer = *static_cast<OS_TIMER*>(context);
    DRIVER_THREADS& threads = threadsOf(*timer.owner);
    ExpiredTimerList& list = threads.timers;
    if (!list.lockReady) {
        atomicDecrement(timer.armedCount);
        return;
    }
    {
        const SpinLockGuard hold{list.lock};
        if (!list.accepting) {
            // Nobody would run it: the expiry is dropped.
            atomicDecrement(timer.armedCount);
            return;
        }
        if (list.tail != &timer) {
            if (timer.listSelf)
                unlinkLocked(list, timer);
            appendLocked(list, timer);
        }
    }
    KeSetEvent(&threads.common.wake, 0, FALSE);
}

void osTimerUnlinkPending(OS_TIMER& timer, bool& removed)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    removed = false;
    if (!timer.owner || !timer.owner->pOsDevInfo)
        return;
    ExpiredTimerList& list = threadsOf(*timer.owner).timers;
    if (!list.lockReady)
        return;
    const SpinLockGuard hold{list.lock};
    if (timer.listSelf) {
        unlinkLocked(list, timer);
        removed = true;
    }
}

} // namespace zel
