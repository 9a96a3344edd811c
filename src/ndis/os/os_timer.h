#pragma once
// Driver timers. An OS_TIMER never runs its callback in the NDIS timer's context:
// the NDIS timer only hands the record to the common thread (osTimerDispatch),
// which runs the callback at PASSIVE_LEVEL, one timer at a time, where it may wait
// for the hardware. Timer callbacks are therefore serialised with each other, with
// OID requests and with the device layer's deferred calls.

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct WLAN_DEV_INFO;

// Runs on the common thread with the argument given to osTimerSet.
using OsTimerCallback = void (*)(void* arg);

enum class TimerState : uint8_t { Idle = 0, Armed = 1, Running = 2 };

struct OS_TIMER {
    WLAN_DEV_INFO* owner;
    void* arg;  // handed to the callback; set by osTimerSet
    OsTimerCallback callback;
    uint32_t arg2;  // kept for re-arming; cleared by osTimerCancel
    uint32_t periodMs;
    NDIS_MINIPORT_TIMER* ndisTimer;  // allocated once per record
    uint8_t periodic;                // re-armed after each expiry
    TimerState state;
    int32_t armedCount;  // 1 while an expiry is outstanding; atomic
    // The expired-list link: listSelf is the record itself while it is listed.
    OS_TIMER* listSelf;
    OS_TIMER* listNext;
};

// PASSIVE_LEVEL. 0, or -1 when the NDIS timer object cannot be allocated; a record
// that already has one keeps it.
int osTimerInit(WLAN_DEV_INFO& adapter, OS_TIMER& timer, OsTimerCallback callback, bool periodic);
// IRQL <= DISPATCH_LEVEL. 0, or -1 (nothing armed) while the adapter's timers may
// not run, or when the record has no NDIS timer object. Arming an armed timer
// restarts its period; an expiry of the old period that the common thread has
// not run yet is dropped. Takes the expired-list spin lock.
int osTimerSet(OS_TIMER& timer, uint32_t periodMs, void* arg, uint32_t arg2);
// IRQL <= DISPATCH_LEVEL. True when a pending expiry was removed; an expiry
// already handed to the common thread is taken back, so the callback does not run
// after the cancel (unless it is running now).
bool osTimerCancel(OS_TIMER& timer);
// PASSIVE_LEVEL. Cancels and frees the NDIS timer object; 0.
int osTimerFree(OS_TIMER& timer);
// Common thread. Runs one expired timer; an NDIS timer function's four
// arguments, the second being the record.
void NTAPI osTimerExpired(void* systemSpecific1, void* context, void* systemSpecific2, void* systemSpecific3);

// PASSIVE_LEVEL, NDIS's thread. The adapter's own timers: D3 completion, LEAP,
// sleep sampling, MLME, station poll and the Cisco extensions' timer.
// 0, or -1 when one of the adapter's timers could not get its NDIS timer object.
int initNdisTimers(WLAN_DEV_INFO& adapter);
void startNdisTimers(WLAN_DEV_INFO& adapter);
// With `remove`, the timers can no longer be armed and their objects are freed.
void stopNdisTimers(WLAN_DEV_INFO& adapter, bool remove);
// Waits (at most 120 ms) until no adapter timer has an expiry outstanding.
void waitForTimers(WLAN_DEV_INFO& adapter);

// Sum of the adapter timers' outstanding expiries; for the stop paths' waits.
int32_t adapterTimersArmed(const WLAN_DEV_INFO& adapter);

} // namespace zel
