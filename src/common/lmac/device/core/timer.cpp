#include "common/lmac/device/core/timer.h"

#include "base/atomic.h"
#include "base/rules.h"
#include "ndis/adapter.h"
#include "platform/hal.h"

namespace zel {

namespace {

constexpr uint32_t stopPollMicroseconds = 10;
constexpr unsigned stopPollRounds = 1000;

bool claim(zel_timer& timer) { return atomicCompareExchange(timer.busy, 0u, 1u) == 0; }

} // namespace

bool zel_timer_setup(OS_DEV_INFO& os, zel_timer* timer, uint32_t periodMs, zel_timer_fn handler, void* argument)
{
    assertPassiveLevel(ZEL_HERE);
    if (timer == nullptr)
        return false;
    timer->os.ndisTimer = &timer->ndisTimer;
    osTimerInit(*os.pWlanDevInfo, timer->os, zel_timer_dispatch, false);
    timer->self = timer;
    timer->periodMs = periodMs;
    timer->argument = argument;
    timer->handler = handler;
    atomicStore(timer->busy, 0u);
    timer->cancelled = 0;
    timer->active = 0;
    timer->validity = zelTimerValid;
    return true;
}

void zel_timer_set_interval(zel_timer& timer, uint32_t periodMs) { timer.periodMs = periodMs; }

bool zel_timer_arm(zel_timer& timer)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    timer.active = 1;
    timer.cancelled = 0;
    osTimerSet(timer.os, timer.periodMs, timer.self, 0);
    return true;
}

void zel_timer_dispatch(void* argument)
{
    assertPassiveLevel(ZEL_HERE);
    auto& timer = *static_cast<zel_timer*>(argument);
    if (!claim(timer))
        return;  // a stop is in progress
    if (timer.cancelled == 0) {
        const uint32_t result = timer.handler(timer.argument);
        // A stop that came while the handler ran has set cancelled: the timer
        // must not outlive it.
        if (result == 0 && timer.cancelled == 0)
            osTimerSet(timer.os, timer.periodMs, timer.self, 0);
        else
            timer.active = 0;
    }
    atomicStore(timer.busy, 0u);
}

bool zel_timer_stop(zel_timer& timer, bool busyWait)
{
    timer.cancelled = 1;
    if (timer.active == 0)
        return true;
    for (unsigned round = 0; !claim(timer) && round < stopPollRounds; ++round) {
        if (busyWait)
            KeStallExecutionProcessor(stopPollMicroseconds);
        else
            NdisMSleep(stopPollMicroseconds);
    }
    const bool cancelled = osTimerCancel(timer.os);
    timer.active = 0;
    atomicStore(timer.busy, 0u);
    return cancelled;
}

bool zel_timer_running(const zel_timer& timer) { return timer.active != 0; }

bool zel_timer_valid(const zel_timer& timer) { return timer.validity == zelTimerValid; }

} // namespace zel
