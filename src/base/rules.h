#pragma once
// The rules a header states for a routine, checked where the routine starts:
// "holds lock X", "at PASSIVE_LEVEL", "at most DISPATCH_LEVEL". Each check is a
// compare against what the kernel reports. A broken rule goes to the kernel's
// assertion routine (a checked kernel stops in the debugger, a free one returns)
// and the routine then goes on as it would have; the rule is the caller's to keep.

#include "base/lock.h"
#include "platform/hal.h"
#include "platform/kernel.h"

namespace zel {

inline void ruleBroken(const char* rule, CallSite site)
{
    RtlAssert(const_cast<char*>(rule), const_cast<char*>(site.routine), static_cast<ULONG>(site.line), nullptr);
}

inline void assertHeld(const UsbLock& lock, CallSite site)
{
    if (!lock.heldByCaller())
        ruleBroken("the caller holds the lock", site);
}

inline void assertHeld(const SpinLock& lock, CallSite site)
{
    if (!lock.heldByCaller())
        ruleBroken("the caller holds the spin lock", site);
}

// For a routine that takes the lock itself: a caller that held it would wait on itself.
inline void assertNotHeld(const UsbLock& lock, CallSite site)
{
    if (lock.heldByCaller())
        ruleBroken("the caller does not hold the lock", site);
}

inline void assertPassiveLevel(CallSite site)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        ruleBroken("at PASSIVE_LEVEL", site);
}

inline void assertAtMostDispatchLevel(CallSite site)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL)
        ruleBroken("at most DISPATCH_LEVEL", site);
}

inline void assertBelowDispatchLevel(CallSite site)
{
    if (KeGetCurrentIrql() >= DISPATCH_LEVEL)
        ruleBroken("below DISPATCH_LEVEL", site);
}

} // namespace zel
