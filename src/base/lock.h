#pragma once
// The driver's two kinds of lock, as guards so that no return path can leak one.
//
// UsbLock: a synchronisation event used as a mutex by code that may wait for the
// hardware (every hardware access is a WMI command that waits for its response).
// A waiter gives up after 20 seconds, prints "<routine>_<line>: USB lock time out !"
// to the kernel debugger and carries on as if it held the lock: a wedged target
// must not hang the system, and the message names who was stuck.
//
// SpinLock: an NDIS spin lock for short sections over rings, lists and queues.
//
// Both remember the thread that holds them, so that a routine whose header says
// it runs under a lock can check it (base/rules.h).

#include "platform/hal.h"
#include "platform/kernel.h"
#include "platform/ndis.h"

namespace zel {

// Where a lock is taken, for the time-out message.
struct CallSite {
    const char* routine;
    int line;
};
#define ZEL_HERE (::zel::CallSite{__func__, __LINE__})

class UsbLock {
public:
    static constexpr int64_t timeoutMs = 20'000;

    // PASSIVE_LEVEL. Creates the lock free (the event signalled).
    void init()
    {
        KeInitializeEvent(&event_, SynchronizationEvent, TRUE);
        owner_ = nullptr;
    }

    // PASSIVE_LEVEL; may wait up to 20 s. Returns false when it timed out (the
    // caller goes on as if it held the lock, and must still release it).
    bool acquire(CallSite site)
    {
        if (KeGetCurrentIrql() != PASSIVE_LEVEL)
            RtlAssert(const_cast<char*>("a USB lock is taken at PASSIVE_LEVEL"), const_cast<char*>(site.routine),
                      static_cast<ULONG>(site.line), nullptr);
        LARGE_INTEGER timeout;
        timeout.QuadPart = -timeoutMs * 10'000;  // relative, in 100 ns units
        const NTSTATUS status = KeWaitForSingleObject(&event_, Executive, KernelMode, FALSE, &timeout);
        // A waiter that timed out goes on as the holder.
        owner_ = KeGetCurrentThread();
        if (status == STATUS_TIMEOUT) {
            DbgPrint("%s_%d: USB lock time out !\n", site.routine, site.line);
            return false;
        }
        return true;
    }

    // Any IRQL up to DISPATCH_LEVEL: takes the lock only when it is free, without
    // waiting. True when the caller now holds it.
    bool tryAcquire()
    {
        LARGE_INTEGER now;
        now.QuadPart = 0;
        if (KeWaitForSingleObject(&event_, Executive, KernelMode, FALSE, &now) != STATUS_SUCCESS)
            return false;
        owner_ = KeGetCurrentThread();
        return true;
    }

    // Any IRQL up to DISPATCH_LEVEL. The holder of record is forgotten only when
    // it is the one letting go: after a time-out two threads think they hold it.
    void release()
    {
        if (owner_ == KeGetCurrentThread())
            owner_ = nullptr;
        KeSetEvent(&event_, 0, FALSE);
    }

    // Any IRQL.
    bool heldByCaller() const { return owner_ == KeGetCurrentThread(); }

    KEVENT& event() { return event_; }

private:
    KEVENT event_;
    PKTHREAD owner_;
};

class [[nodiscard]] UsbLockGuard {
public:
    UsbLockGuard(UsbLock& lock, CallSite site) : lock_(lock) { lock_.acquire(site); }
    UsbLockGuard(const UsbLockGuard&) = delete;
    UsbLockGuard& operator=(const UsbLockGuard&) = delete;
    ~UsbLockGuard() { lock_.release(); }

private:
    UsbLock& lock_;
};

// Holds the lock when it was free; never waits, so it serves at DISPATCH_LEVEL.
class [[nodiscard]] UsbLockTryGuard {
public:
    explicit UsbLockTryGuard(UsbLock& lock) : lock_(lock), held_(lock.tryAcquire()) {}
    UsbLockTryGuard(const UsbLockTryGuard&) = delete;
    UsbLockTryGuard& operator=(const UsbLockTryGuard&) = delete;
    ~UsbLockTryGuard()
    {
        if (held_)
            lock_.release();
    }
    bool held() const { return held_; }

private:
    UsbLock& lock_;
    bool held_;
};

class SpinLock {
public:
    // Any IRQL.
    void init()
    {
        NdisAllocateSpinLock(&lock_);
        owner_ = nullptr;
    }
    void free() { NdisFreeSpinLock(&lock_); }
    // Raises to DISPATCH_LEVEL.
    void acquire()
    {
        NdisAcquireSpinLock(&lock_);
        owner_ = KeGetCurrentThread();
    }
    void release()
    {
        owner_ = nullptr;
        NdisReleaseSpinLock(&lock_);
    }
    // Already at DISPATCH_LEVEL (DPCs, completion routines).
    void acquireAtDpc()
    {
        NdisDprAcquireSpinLock(&lock_);
        owner_ = KeGetCurrentThread();
    }
    void releaseAtDpc()
    {
        owner_ = nullptr;
        NdisDprReleaseSpinLock(&lock_);
    }

    // Any IRQL.
    bool heldByCaller() const { return owner_ == KeGetCurrentThread(); }

private:
    NDIS_SPIN_LOCK lock_;
    PKTHREAD owner_;
};

class [[nodiscard]] SpinLockGuard {
public:
    explicit SpinLockGuard(SpinLock& lock) : lock_(lock) { lock_.acquire(); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;
    ~SpinLockGuard() { lock_.release(); }

private:
    SpinLock& lock_;
};

} // namespace zel
