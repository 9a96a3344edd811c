// The processor's interrupt level, spin locks and the busy wait. The bench
// runs one processor: nothing switches at DISPATCH_LEVEL, so a spin lock is
// never contended except by a fiber that lowered its level while holding one.

#include <unordered_map>

#include "sim/kernel/state.h"

namespace zelsim::detail {
namespace {

// Every lock ever taken, by address: looked up at each acquire and release.
std::unordered_map<const void*, Fiber*> holders;

void acquire(PKSPIN_LOCK lock)
{
    Fiber* self = currentFiber();
    for (;;) {
        auto it = holders.find(lock);
        if (it == holders.end() || it->second == nullptr)
            break;
        if (it->second == self) {
            report("lock-recursion", self->name + " takes a spin lock it already holds");
            return;
        }
        // Held by a fiber that dropped below DISPATCH_LEVEL: spin by letting it run.
        block(lock, now() + 1);
    }
    holders[lock] = self;
}

void release(PKSPIN_LOCK lock)
{
    auto it = holders.find(lock);
    if (it == holders.end() || it->second != currentFiber()) {
        report("lock-not-held", currentFiber()->name + " releases a spin lock it does not hold");
        return;
    }
    it->second = nullptr;
}

} // namespace

void resetHal() { holders.clear(); }

} // namespace zelsim::detail

using namespace zelsim::detail;

extern "C" {

KIRQL NTAPI KeGetCurrentIrql() { return irql(); }

KIRQL FASTCALL KfRaiseIrql(KIRQL newIrql)
{
    const KIRQL old = irql();
    if (newIrql < old)
        report("irql", "KeRaiseIrql to a lower level");
    setIrql(newIrql);
    return old;
}

VOID FASTCALL KfLowerIrql(KIRQL newIrql)
{
    if (newIrql > irql())
        report("irql", "KeLowerIrql to a higher level");
    setIrql(newIrql);
    preemptionPoint();
}

KIRQL FASTCALL KfAcquireSpinLock(PKSPIN_LOCK lock)
{
    const KIRQL old = irql();
    if (old > DISPATCH_LEVEL)
        report("irql", "spin lock taken above DISPATCH_LEVEL");
    acquire(lock);
    setIrql(DISPATCH_LEVEL);
    return old;
}

VOID FASTCALL KfReleaseSpinLock(PKSPIN_LOCK lock, KIRQL newIrql)
{
    release(lock);
    setIrql(newIrql);
    preemptionPoint();
}

VOID FASTCALL KefAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock)
{
    if (irql() < DISPATCH_LEVEL)
        report("irql", "spin lock taken for DISPATCH_LEVEL below it");
    acquire(lock);
}

VOID FASTCALL KefReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock) { release(lock); }

VOID NTAPI KeStallExecutionProcessor(ULONG microSeconds)
{
    // A busy wait: time passes, nobody else runs.
    zelsim::detail::advanceClock(static_cast<int64_t>(microSeconds) * 10);
}

} // extern "C"
