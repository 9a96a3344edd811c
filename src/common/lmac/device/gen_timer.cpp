#include "common/lmac/device/gen_timer.h"

#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/hal_call.h"
#include "common/lmac/device/os_shim.h"

namespace zel {

namespace {

// The lowest set bit of a word is found in one step: multiplying the isolated bit
// by a de Bruijn constant puts a distinct pattern in the top five bits.
constexpr uint32_t deBruijn = 0x077CB531;
constexpr unsigned deBruijnShift = 27;
constexpr unsigned bitIndexEntries = 32;

// Shared by every device; rebuilt by each attach with the same contents.
uint32_t zelGenTimerBitIndex[bitIndexEntries];

void bitIndexBuild()
{
    for (uint32_t i = 0; i < bitIndexEntries; ++i)
        zelGenTimerBitIndex[static_cast<uint32_t>(deBruijn << i) >> deBruijnShift] = i;
}

uint32_t lowestBit(uint32_t mask)
{
    const uint32_t isolated = mask & (0u - mask);
    return zelGenTimerBitIndex[static_cast<uint32_t>(isolated * deBruijn) >> deBruijnShift];
}

bool slotValid(int32_t index) { return index >= 0 && static_cast<uint32_t>(index) < genTimerSlots; }

uint16_t bitOf(const zel_gen_timer& timer) { return static_cast<uint16_t>(1u << timer.index); }

void interruptMaskSet(ZelDevice& device, uint32_t mask)
{
    halSetInterrupts(device, 0);
    device.radio.interruptMask = mask;
    halSetInterrupts(device, mask);
}

using CallbackOf = zel_gen_timer_fn zel_gen_timer::*;

void runEach(ZelDevice& device, uint32_t pending, CallbackOf which)
{
    while (pending != 0) {
        const uint32_t index = lowestBit(pending);
        pending &= pending - 1;
        const zel_gen_timer* timer = index < genTimerSlots ? device.genTimers.table[index] : nullptr;
        if (timer != nullptr && timer->*which != nullptr)
            (timer->*which)(timer->argument);
    }
}

} // namespace

uint32_t zel_gen_timer_attach(ZelDevice* device)
{
    device->genTimers = {};
    bitIndexBuild();
    return 0;
}

void zel_gen_timer_detach(ZelDevice*) {}

zel_gen_timer* zel_gen_timer_alloc(ZelDevice* device, zel_gen_timer_fn trigger, zel_gen_timer_fn overflow,
                                   void* argument)
{
    auto* timer = static_cast<zel_gen_timer*>(zel_zalloc(sizeof(zel_gen_timer)));
    if (timer == nullptr)
        return nullptr;
    HalState* hal = device->hal;
    const int32_t index = halHwTimerAlloc(hal);
    // An index outside the table would be a HAL fault; it is given back, not used.
    if (!slotValid(index)) {
        if (index >= 0)
            halHwTimerFree(hal, static_cast<uint32_t>(index));
        zel_free(timer);
        return nullptr;
    }
    device->genTimers.table[index] = timer;
    timer->trigger = trigger;
    timer->overflow = overflow;
    timer->argument = argument;
    timer->index = index;
    return timer;
}

void zel_gen_timer_free(ZelDevice* device, zel_gen_timer* timer)
{
    if (timer == nullptr)
        return;
    HalState* hal = device->hal;
    halHwTimerFree(hal, static_cast<uint32_t>(timer->index));
    device->genTimers.table[timer->index] = nullptr;
    zel_free(timer);
}

void zel_gen_timer_start(ZelDevice* device, zel_gen_timer* timer, uint32_t next, uint32_t period)
{
    HalState* hal = device->hal;
    device->genTimers.activeMask |= bitOf(*timer);
    const uint32_t now = halGetTsf32(hal);
    if (period != 0 && next <= now && now - next < UINT32_MAX - period)
        next = now + period - (now - next) % period;
    halHwTimerStart(hal, static_cast<uint32_t>(timer->index), next, period);
    if ((device->radio.interruptMask & genTimerInterrupt) == 0)
        interruptMaskSet(*device, device->radio.interruptMask | genTimerInterrupt);
}

void zel_gen_timer_stop(ZelDevice* device, zel_gen_timer* timer)
{
    HalState* hal = device->hal;
    halHwTimerStop(hal, static_cast<uint32_t>(timer->index));
    device->genTimers.activeMask &= static_cast<uint16_t>(~bitOf(*timer));
    if (device->genTimers.activeMask == 0)
        interruptMaskSet(*device, device->radio.interruptMask & ~genTimerInterrupt);
}

void zel_gen_timer_isr(ZelDevice* device)
{
    HalState* hal = device->hal;
    uint32_t triggered = 0;
    uint32_t threshold = 0;
    halGetHwTimerStatus(hal, &triggered, &threshold);
    const uint32_t active = device->genTimers.activeMask;
    // A timer that found its time already past gets only its overflow callback.
    const uint32_t overflowed = threshold & active;
    const uint32_t fired = triggered & active & ~overflowed;
    runEach(*device, overflowed, &zel_gen_timer::overflow);
    runEach(*device, fired, &zel_gen_timer::trigger);
}

} // namespace zel
