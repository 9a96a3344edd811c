#pragma once
// Generic hardware timers: the MAC's eight timers that count on the TSF and raise
// the generic-timer interrupt when they reach their next time (trigger) or find it
// already past (overflow). Each timer object carries two callbacks; the device's
// interrupt mask holds the generic-timer bit exactly while one of them runs.
//
// PASSIVE_LEVEL (the HAL's register accesses wait). The dispatch runs in the
// device's interrupt handling, and start and stop are also called from the
// callbacks it runs; nothing here locks: the users serialise their own starts and
// stops.

#include <cstdint>

namespace zel {

struct ZelDevice;

using zel_gen_timer_fn = void (*)(void* argument);

struct zel_gen_timer {
    zel_gen_timer_fn trigger;
    zel_gen_timer_fn overflow;
    void* argument;
    int32_t index;   // the HAL's timer index
};

inline constexpr unsigned genTimerSlots = 16;
inline constexpr uint32_t genTimerInterrupt = 0x8000000;

struct ZelGenTimers {
    zel_gen_timer* table[genTimerSlots];  // by HAL timer index
    uint16_t activeMask;                  // bit n: timer n runs
};

// Device attach. 0.
uint32_t zel_gen_timer_attach(ZelDevice* device);
void zel_gen_timer_detach(ZelDevice* device);
// The timer, or null when no memory or no HAL timer is left.
zel_gen_timer* zel_gen_timer_alloc(ZelDevice* device, zel_gen_timer_fn trigger, zel_gen_timer_fn overflow,
                                   void* argument);
// The timer must be stopped first.
void zel_gen_timer_free(ZelDevice* device, zel_gen_timer* timer);
// next and period in TSF microseconds; period 0 runs once. A periodic timer whose
// next time is past starts at the first period boundary after now.
void zel_gen_timer_start(ZelDevice* device, zel_gen_timer* timer, uint32_t next, uint32_t period);
void zel_gen_timer_stop(ZelDevice* device, zel_gen_timer* timer);
// The generic-timer interrupt: overflow callbacks first, then trigger callbacks,
// each set lowest timer first.
void zel_gen_timer_isr(ZelDevice* device);

} // namespace zel
