#include "ndis/os/os_timer.h"

#include "base/atomic.h"
#include "base/rules.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "ndis/teardown.h"
#include "security/ccx/ccx.h"
#include "security/leap/leap.h"
#include "usb/driver_threads.h"
#include "wlan/channel/cwm.h"
#include "wlan/cserv/cserv.h"
#include "wlan/mlme/mlme.h"

namespace zel {

namespace {

constexpr uint32_t pollPeriodMs = 100;
constexpr uint32_t timerWaitStepUs = 20'000;
constexpr int timerWaitSteps = 6;

// Timers may be armed from the end of their initialisation until a stop path
// begins; arming them later would run callbacks against a stopping adapter.
bool timersMayRun(const WLAN_DEV_INFO& adapter)
{
    const OS_DEV_INFO* os = adapter.pOsDevInfo;
    return os && os->stateFlags.all(AdapterState::TimersMayRun | AdapterState::TimersInitialised) &&
           os->stateFlags.none(AdapterState::Halting | AdapterState::ShuttingDown);
}

WLAN_DEV_INFO* adapterOf(void* arg) { return static_cast<WLAN_DEV_INFO*>(arg); }

void d3Expired(void* arg)
{
    if (WLAN_DEV_INFO* a = adapterOf(arg))
        setPowerD3Complete(*a);
}
void leapExpired(void* arg)
{
    if (WLAN_DEV_INFO* a = adapterOf(arg))
        leapTimeout(*a);
}
// The sleep-sampling timer keeps its period but takes no sample.
void sleepSampleExpired(void*) {}
void mlmeExpired(void* arg)
{
    if (WLAN_DEV_INFO* a = adapterOf(arg))
        wlanMlmeTimeout(*a);
}
void pollExpired(void* arg)
{
    if (WLAN_DEV_INFO* a = adapterOf(arg))
        cservPollTimer(*a);
}

// Cancels the record's outstanding expiry, also one already handed to the
// common thread. `searchIdle` looks on the expired list even for an idle record.
bool cancelExpiry(OS_TIMER& timer, bool searchIdle)
{
    if (!timer.ndisTimer)
        return false;  // never initialised, so never armed
    bool removed = false;
    if (timer.state != TimerState::Idle) {
        BOOLEAN cancelled = FALSE;
        NdisMCancelTimer(timer.ndisTimer, &cancelled);
        removed = cancelled != FALSE;
    }
    if (!removed && (timer.state != TimerState::Idle || searchIdle))
        osTimerUnlinkPending(timer, removed);
    if (removed) {
        timer.state = TimerState::Idle;
        atomicDecrement(timer.armedCount);
    }
    return removed;
}

template <typename F>
void forEachAdapterTimer(WLAN_DEV_INFO& adapter, F&& f)
{
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    f(os.d3Timer);
    f(adapter.leapTimer);
    f(os.sleepSampleTimer);
    f(adapter.mlmeTimer);
    f(adapter.pollTimer);
}

} // namespace

int osTimerInit(WLAN_DEV_INFO& adapter, OS_TIMER& timer, OsTimerCallback callback, bool periodic)
{
    assertPassiveLevel(ZEL_HERE);
    timer.owner = &adapter;
    timer.callback = callback;
    timer.periodic = periodic ? 1 : 0;
    timer.state = TimerState::Idle;
    atomicStore(timer.armedCount, 0);
    timer.arg = nullptr;
    if (!timer.ndisTimer) {
        timer.ndisTimer = static_cast<NDIS_MINIPORT_TIMER*>(osMemAlloc(sizeof(NDIS_MINIPORT_TIMER)));
        if (!timer.ndisTimer)
            return -1;
    }
    NdisMInitializeTimer(timer.ndisTimer, adapter.pOsDevInfo->miniportAdapterHandle, osTimerDispatch, &timer);
    return 0;
}

int osTimerSet(OS_TIMER& timer, uint32_t periodMs, void* arg, uint32_t arg2)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    // A record without its NDIS timer object (its initialisation failed) has
    // nothing that could fire.
    if (!timer.owner || !timer.ndisTimer || !timersMayRun(*timer.owner))
        return -1;
    timer.arg = arg;
    timer.arg2 = arg2;
    timer.periodMs = periodMs;
    timer.state = TimerState::Armed;
    // An expiry still waiting for the common thread belongs to the period this
    // call restarts: it must not run, and its count passes to the new period, so
    // that the count stays 1 for the one expiry outstanding.
    bool listed = false;
    osTimerUnlinkPending(timer, listed);
    if (atomicLoad(timer.armedCount) <= 0)
        atomicIncrement(timer.armedCount);
    NdisMSetTimer(timer.ndisTimer, periodMs);
    return 0;
}

bool osTimerCancel(OS_TIMER& timer)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    const bool removed = cancelExpiry(timer, false);
    timer.arg2 = 0;
    return removed;
}

int osTimerFree(OS_TIMER& timer)
{
    assertPassiveLevel(ZEL_HERE);
    cancelExpiry(timer, true);
    timer.arg2 = 0;
    if (timer.ndisTimer) {
        osMemFree(timer.ndisTimer, sizeof(NDIS_MINIPORT_TIMER));
        timer.ndisTimer = nullptr;
    }
    return 0;
}

void NTAPI osTimerExpired(void*, void* context, void*, void*)
{
    assertPassiveLevel(ZEL_HERE);
    auto* timer = static_cast<OS_TIMER*>(context);
    atomicDecrement(timer->armedCount);
    const OS_DEV_INFO* os = timer->owner ? timer->owner->pOsDevInfo : nullptr;
    if (!os || !os->stateFlags.all(AdapterState::TimersMayRun | AdapterState::TimersInitialised))
        return;
    timer->state = TimerState::Running;
    if (timer->callback)
        timer->callback(timer->arg);
    if (timer->periodic)
        osTimerSet(*timer, timer->periodMs, timer->arg, timer->arg2);
    // Neither the callback nor the re-arm armed it again.
    if (timer->state != TimerState::Armed)
        timer->state = TimerState::Idle;
}

int initNdisTimers(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    os.stateFlags.set(AdapterState::TimersInitialised);
    int result = 0;
    const auto init = [&](OS_TIMER& timer, OsTimerCallback callback, bool periodic) {
        if (osTimerInit(adapter, timer, callback, periodic) != 0)
            result = -1;
    };
    init(os.d3Timer, d3Expired, false);
    init(adapter.leapTimer, leapExpired, false);
    if (adapter.activeConfig.SleepLogEnable)
        init(os.sleepSampleTimer, sleepSampleExpired, true);
    init(adapter.mlmeTimer, mlmeExpired, false);
    init(adapter.pollTimer, pollExpired, true);
    // The Cisco extensions attach later in start-up and set their timer up then
    // when they have no context yet, so their answer does not count here.
    ccxTimerInit(adapter);
    return result;
}

void startNdisTimers(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    if (adapter.activeConfig.SleepLogEnable)
        osTimerSet(os.sleepSampleTimer, adapter.activeConfig.SleepSampleTime, &adapter, 0);
    osTimerSet(adapter.pollTimer, pollPeriodMs, &adapter, 0);
}

void stopNdisTimers(WLAN_DEV_INFO& adapter, bool remove)
{
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    os.stateFlags.set(AdapterState::TimersStopped);
    if (remove) {
        os.stateFlags.clear(AdapterState::TimersInitialised);
        forEachAdapterTimer(adapter, [](OS_TIMER& t) { osTimerFree(t); });
        ccxTimerFree(adapter);
    } else {
        forEachAdapterTimer(adapter, [](OS_TIMER& t) { osTimerCancel(t); });
        ccxTimerCancel(adapter);
    }
    zel_cwm_newstate(adapter, CwmStaState::Stop);
}

int32_t adapterTimersArmed(const WLAN_DEV_INFO& adapter)
{
    int32_t sum = 0;
    forEachAdapterTimer(const_cast<WLAN_DEV_INFO&>(adapter), [&](OS_TIMER& t) { sum += atomicLoad(t.armedCount); });
    return sum;
}

void waitForTimers(WLAN_DEV_INFO& adapter)
{
    const OS_DEV_INFO& os = *adapter.pOsDevInfo;
    // Only under NDIS 5.1 does the halt wait for outstanding expiries.
    if (os.ndisMajor != 5 || os.ndisMinor != 1)
        return;
    for (int i = 0; i < timerWaitSteps && adapterTimersArmed(adapter) != 0; ++i)
        NdisMSleep(timerWaitStepUs);
}

} // namespace zel
