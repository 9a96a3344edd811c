#pragma once
// The hardware abstraction layer's routines (HAL.dll) the driver imports:
// the processor's interrupt level, spin locks and the calibrated busy wait.
// The at-dispatch-level spin lock routines live in ntoskrnl.exe but belong here.

#include "platform/kernel.h"

typedef ULONG_PTR KSPIN_LOCK;
typedef KSPIN_LOCK* PKSPIN_LOCK;

extern "C" {

// Any IRQL.
KIRQL NTAPI KeGetCurrentIrql();

// Raise to a level at or above the current one / return to an earlier level.
KIRQL FASTCALL KfRaiseIrql(KIRQL NewIrql);
VOID FASTCALL KfLowerIrql(KIRQL NewIrql);
// Up to DISPATCH_LEVEL; returns the level to give back at release.
KIRQL FASTCALL KfAcquireSpinLock(PKSPIN_LOCK SpinLock);
VOID FASTCALL KfReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql);
// Already at DISPATCH_LEVEL (ntoskrnl.exe).
VOID FASTCALL KefAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock);
VOID FASTCALL KefReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock);

// Any IRQL. Busy-waits at least the given number of microseconds; keep it
// short (the kernel's guidance is under 50 µs a call).
VOID NTAPI KeStallExecutionProcessor(ULONG MicroSeconds);

} // extern "C"

inline void KeInitializeSpinLock(PKSPIN_LOCK lock) { *lock = 0; }
inline void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql) { *oldIrql = KfRaiseIrql(newIrql); }
inline void KeLowerIrql(KIRQL newIrql) { KfLowerIrql(newIrql); }
inline void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL oldIrql) { *oldIrql = KfAcquireSpinLock(lock); }
inline void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL newIrql) { KfReleaseSpinLock(lock, newIrql); }
inline void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock) { KefAcquireSpinLockAtDpcLevel(lock); }
inline void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock) { KefReleaseSpinLockFromDpcLevel(lock); }
