#pragma once
// The device timer: a millisecond timer over the driver's OS_TIMER whose handler
// decides, each time it runs, whether the timer stays armed. Embedded in its owner
// (the forced-PPM block, the radio-kill state, ...). The handler runs on the common
// thread at PASSIVE_LEVEL.
//
// The busy word is the timer's only synchronisation: the dispatcher and
// zel_timer_stop exclude each other through it. Everything else is changed by the
// owner under the owner's lock.

#include <cstdint>

#include "ndis/os/os_timer.h"
#include "platform/ndis.h"

namespace zel {

struct OS_DEV_INFO;

// 0 keeps the timer armed for another period; anything else stops it.
using zel_timer_fn = uint32_t (*)(void* argument);

inline constexpr uint32_t zelTimerValid = 0xABCD9876;

struct zel_timer {
    OS_TIMER os;
    NDIS_MINIPORT_TIMER ndisTimer;  // os.ndisTimer points here, so nothing is allocated
    zel_timer* self;                // what osTimerSet hands back to the dispatcher
    uint32_t busy;                  // 1 while the handler runs or a stop is in progress; atomic
    uint8_t cancelled;
    uint8_t active;
    uint32_t periodMs;
    void* argument;
    zel_timer_fn handler;
    uint32_t validity;              // zelTimerValid once set up
};

// PASSIVE_LEVEL. False for a null timer. Not armed afterwards.
bool zel_timer_setup(OS_DEV_INFO& os, zel_timer* timer, uint32_t periodMs, zel_timer_fn handler, void* argument);
// Owner's lock.
void zel_timer_set_interval(zel_timer& timer, uint32_t periodMs);
// IRQL <= DISPATCH_LEVEL. True.
bool zel_timer_arm(zel_timer& timer);
// PASSIVE_LEVEL, or DISPATCH_LEVEL with busyWait set (it then stalls instead of
// sleeping). Waits for a running handler, then cancels; whether a pending expiry
// was cancelled (true at once for a timer that is not active).
bool zel_timer_stop(zel_timer& timer, bool busyWait);
bool zel_timer_running(const zel_timer& timer);
bool zel_timer_valid(const zel_timer& timer);
// Common thread: the OS timer's callback.
void zel_timer_dispatch(void* timer);

} // namespace zel
