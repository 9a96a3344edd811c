#pragma once
// The driver threads and the hand-over of NDIS work to them.
//
// NDIS handlers never touch the hardware themselves. Reaching the chip means a WMI
// command and a wait for its answer, so the work goes to three threads: the send
// thread runs the 802.11 data path, the send-complete thread finishes what HTC has
// sent, and the common thread takes the pended OID request, each expired driver
// timer and the device layer's deferred calls, which it therefore runs one after
// another.

#include <cstdint>

#include "base/lock.h"
#include "base/ring.h"
#include "ndis/os/os_memory.h"
#include "platform/ndis.h"

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;
struct OS_TIMER;
struct zel_tasklet;

inline constexpr size_t driverRingSize = 1024;
inline constexpr int32_t driverThreadPriority = 16;

struct SendRingEntry {
    NBUF_DESC* buffer;
    uint32_t priority;  // 802.1p
};
using SendRing = Ring<SendRingEntry, driverRingSize>;
using SendCompleteRing = Ring<NBUF_DESC*, driverRingSize>;

// What every driver thread has. `lock` guards the thread's ring (the common
// thread's guards the pended request).
struct DriverThread {
    void* object;     // the referenced thread object while the thread exists
    uint8_t run;      // cleared to make the thread end
    uint8_t started;  // set once the thread exists; cleared under `lock` at stop
    KEVENT wake;
    SpinLock lock;
};

enum class PendedKind : uint32_t { None = 0, Set = 1, Query = 2 };

// The one outstanding OID request of an adapter. NDIS gives one at a time.
struct PENDED_REQUEST {
    PendedKind kind;
    WLAN_DEV_INFO* adapter;
    NDIS_OID oid;
    void* informationBuffer;
    ULONG informationBufferLength;
    ULONG* bytesDone;  // BytesWritten of a query, BytesRead of a set
    ULONG* bytesNeeded;
};

// Timers whose NDIS timer fired and whose callbacks the common thread owes.
struct ExpiredTimerList {
    SpinLock lock;
    OS_TIMER* head;
    OS_TIMER* tail;
    uint8_t accepting;  // 1 while the common thread runs
    uint8_t lockReady;
};

// The device layer's deferred calls; the records are the device layer's.
struct DeferredCallList {
    SpinLock lock;
    uint8_t changed;  // set by every insertion and removal: a walk restarts
    zel_tasklet* head;
    uint32_t walk;    // serial of the walk in progress or last made
};

// Per-second traffic figures; the recovery thread computes the rates.
struct TrafficRates {
    uint32_t sendCount;  // copy of the own node's sent-packet counter
    uint32_t sendCountLast;
    uint32_t sendRate;
    uint64_t txFrameCount;  // the own node's delivered-frame count, copied by the receive path
    uint32_t txFrameLowLast;
    uint32_t txFrameRate;
};

struct DRIVER_THREADS {
    DriverThread send;
    uint8_t sendFlush;  // free everything queued at the next wake
    OsBlock<SendRing> sendRing;

    DriverThread sendComplete;
    OsBlock<SendCompleteRing> sendCompleteRing;

    DriverThread common;
    PENDED_REQUEST pended;
    ExpiredTimerList timers;
    DeferredCallList deferred;

    TrafficRates rates;
    uint32_t sendDropped;  // packets completed without being queued
};

// PASSIVE_LEVEL, NDIS's thread. 0, or -1 when the thread or its ring cannot be
// had (what was built is undone).
int zelCommonThreadStart(WLAN_DEV_INFO& adapter);
int usbSendThreadStart(WLAN_DEV_INFO& adapter);
int usbSendCompleteThreadStart(WLAN_DEV_INFO& adapter);
// PASSIVE_LEVEL. Tells the thread to end, wakes it and waits until it has ended;
// 0. The common thread runs the expired timers once more; the send threads free
// what is left on their rings.
int zelCommonThreadStop(WLAN_DEV_INFO& adapter);
int usbSendThreadStop(WLAN_DEV_INFO& adapter);
int usbSendCompleteThreadStop(WLAN_DEV_INFO& adapter);

// Wakes the common thread (a tasklet was scheduled, the target came back).
void zelCommonThreadWake(WLAN_DEV_INFO& adapter);
void usbSendThreadWake(WLAN_DEV_INFO& adapter);

// PASSIVE_LEVEL, NDIS's thread: the deferred-call list starts empty.
void deferredCallListInit(DRIVER_THREADS& threads);

// Ring operations, any IRQL up to DISPATCH_LEVEL, under the ring's lock.
// 0, or -1 when USB is not ready or the ring is missing or full.
int usbSendRingPut(WLAN_DEV_INFO& adapter, NBUF_DESC* buffer, NDIS_PACKET* packet);
// 0, -1 (ring missing) or 21 (empty).
int usbSendRingGet(WLAN_DEV_INFO& adapter, SendRingEntry& entry);
// 0, or -1 when USB is not ready or the ring is missing or full.
int usbSendCompleteRingPut(WLAN_DEV_INFO& adapter, NBUF_DESC* buffer);
// 0, or 21 (ring missing or empty).
int usbSendCompleteRingGet(WLAN_DEV_INFO& adapter, NBUF_DESC*& buffer);

// Send thread. Hands one frame to the 802.11 data path; every refusal frees it.
NDIS_STATUS usbSendQueuedPacket(WLAN_DEV_INFO& adapter, NBUF_DESC* buffer, uint32_t priority);
// Any thread. True when the station's default transmit key is installed.
bool txKeyInstalled(WLAN_DEV_INFO& adapter);
// True while the USB pipes and threads run.
bool usbIsReady(const WLAN_DEV_INFO& adapter);
// PASSIVE_LEVEL. Waits at most 30 ms for the target's command-done event.
NTSTATUS usbWaitReadyEvent(WLAN_DEV_INFO& adapter);

// DISPATCH_LEVEL: the NDIS timer function of every OS_TIMER. Passes the expiry on
// to the common thread, or drops it while that thread is not running. However many
// times a timer fires before the common thread gets to it, it is queued only once.
void NTAPI osTimerDispatch(void* systemSpecific1, void* context, void* systemSpecific2, void* systemSpecific3);
// IRQL <= DISPATCH_LEVEL. Takes the timer off the expired list; `removed` says
// whether it was there.
void osTimerUnlinkPending(OS_TIMER& timer, bool& removed);

} // namespace zel
