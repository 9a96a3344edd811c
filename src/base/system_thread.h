#pragma once
// Starting and ending the driver's own kernel threads. A thread is kept by a
// reference to its object, so that the stop can wait for it; the handle that
// PsCreateSystemThread gives is closed at once.

#include "base/atomic.h"
#include "platform/kernel.h"

namespace zel {

// PASSIVE_LEVEL. Starts routine(context) and stores the referenced thread object
// in `object`. False when the thread could not be created, or was created but
// could not be referenced: then `abandon` runs, which must make the running
// thread end by itself, since nobody can wait for it.
template <typename Abandon>
bool systemThreadStart(void*& object, PKSTART_ROUTINE routine, void* context, Abandon&& abandon)
{
    HANDLE handle = nullptr;
    if (!NT_SUCCESS(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, routine, context)))
        return false;
    void* referenced = nullptr;
    const NTSTATUS status =
        ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, nullptr, KernelMode, &referenced, nullptr);
    ZwClose(handle);
    if (!NT_SUCCESS(status)) {
        abandon();
        return false;
    }
    atomicStore(object, referenced);
    return true;
}

// PASSIVE_LEVEL, never from the thread itself. Takes the thread object out of
// `object`, runs `tellToEnd` (which clears the thread's run flag and wakes it),
// waits for the thread to return and drops the reference. False, and nothing
// done, when no thread was running.
template <typename TellToEnd>
bool systemThreadStop(void*& object, TellToEnd&& tellToEnd)
{
    void* thread = atomicExchange(object, static_cast<void*>(nullptr));
    if (thread == nullptr)
        return false;
    tellToEnd();
    KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr);
    ObDereferenceObject(thread);
    return true;
}

} // namespace zel
