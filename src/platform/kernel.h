#pragma once
// The kernel's routines (ntoskrnl.exe) that the driver imports, and the
// structures they share with it: dispatcher objects, waits, system threads,
// object references, the registry, memory descriptor lists, strings, the
// debugger and the C memory routines.
//
// Grouped by topic; add a declaration to its group and its name to
// modules/ntoskrnl.def.

#include "platform/interlocked.h"
#include "platform/nt.h"

#if !defined(_WIN32)
#include <string.h>
#endif

// ---------------------------------------------------------------------------
// Levels, modes and priorities
// ---------------------------------------------------------------------------

typedef UCHAR KIRQL;
typedef KIRQL* PKIRQL;
typedef CHAR KPROCESSOR_MODE;
typedef LONG KPRIORITY;

inline constexpr KIRQL PASSIVE_LEVEL = 0;
inline constexpr KIRQL APC_LEVEL = 1;
inline constexpr KIRQL DISPATCH_LEVEL = 2;

inline constexpr KPROCESSOR_MODE KernelMode = 0;
inline constexpr KPROCESSOR_MODE UserMode = 1;

// The lowest real-time priority: system threads that must not starve behind
// ordinary work run here.
inline constexpr KPRIORITY LOW_REALTIME_PRIORITY = 16;
inline constexpr KPRIORITY HIGH_PRIORITY = 31;

// ---------------------------------------------------------------------------
// Dispatcher objects: events, timers, deferred procedure calls
// ---------------------------------------------------------------------------

// Common head of every object a thread can wait on.
struct DISPATCHER_HEADER {
    UCHAR Type;
    UCHAR Absolute;
    UCHAR Size;
    UCHAR Inserted;
    LONG SignalState;
    LIST_ENTRY WaitListHead;
};
ZEL_ASSERT_SIZE_32(DISPATCHER_HEADER, 16);

enum EVENT_TYPE : int32_t {
    NotificationEvent = 0,    // stays signalled until reset; releases every waiter
    SynchronizationEvent = 1, // releases one waiter and resets itself
};

struct KEVENT {
    DISPATCHER_HEADER Header;
};
typedef KEVENT* PKEVENT;
typedef KEVENT* PRKEVENT;
ZEL_ASSERT_SIZE_32(KEVENT, 16);

struct KDPC;
typedef VOID(NTAPI* PKDEFERRED_ROUTINE)(KDPC* Dpc, PVOID DeferredContext, PVOID SystemArgument1,
                                        PVOID SystemArgument2);

struct KDPC {
    CSHORT Type;
    UCHAR Number;
    UCHAR Importance;
    LIST_ENTRY DpcListEntry;
    PKDEFERRED_ROUTINE DeferredRoutine;
    PVOID DeferredContext;
    PVOID SystemArgument1;
    PVOID SystemArgument2;
    PVOID DpcData;
};
typedef KDPC* PKDPC;
ZEL_ASSERT_SIZE_32(KDPC, 32);

struct KTIMER {
    DISPATCHER_HEADER Header;
    ULARGE_INTEGER DueTime;
    LIST_ENTRY TimerListEntry;
    KDPC* Dpc;
    LONG Period;
};
typedef KTIMER* PKTIMER;
ZEL_ASSERT_SIZE_32(KTIMER, 40);

// Opaque objects handed out by the kernel.
struct KTHREAD;
typedef KTHREAD* PKTHREAD;
typedef KTHREAD* PETHREAD;
struct OBJECT_TYPE;
typedef OBJECT_TYPE* POBJECT_TYPE;
struct DRIVER_OBJECT;
typedef DRIVER_OBJECT* PDRIVER_OBJECT;
struct DEVICE_OBJECT;
typedef DEVICE_OBJECT* PDEVICE_OBJECT;
struct IRP;
typedef IRP* PIRP;

enum KWAIT_REASON : int32_t {
    Executive = 0,
};

extern "C" {

// Any IRQL up to DISPATCH_LEVEL. A synchronisation event created signalled is
// the driver's event-mutex (its USB locks).
VOID NTAPI KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State);

// Up to DISPATCH_LEVEL; returns the previous signal state. With Wait TRUE the
// caller must wait right afterwards, still at its raised level; the driver
// passes FALSE.
LONG NTAPI KeSetEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait);

// Up to DISPATCH_LEVEL; KeResetEvent returns the previous state.
LONG NTAPI KeResetEvent(PRKEVENT Event);
VOID NTAPI KeClearEvent(PRKEVENT Event);
LONG NTAPI KeReadStateEvent(PRKEVENT Event);

// PASSIVE_LEVEL (or DISPATCH_LEVEL with a zero time-out). Timeout: null waits
// without limit, negative is relative, in 100 ns units. STATUS_SUCCESS when the
// object was signalled, STATUS_TIMEOUT when the time ran out.
NTSTATUS NTAPI KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode,
                                     BOOLEAN Alertable, PLARGE_INTEGER Timeout);

// PASSIVE_LEVEL. Interval negative = relative, in 100 ns units.
NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Interval);

} // extern "C"

// ---------------------------------------------------------------------------
// System threads and object references
// ---------------------------------------------------------------------------

inline constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;
inline constexpr ACCESS_MASK STANDARD_RIGHTS_REQUIRED = 0x000F0000;
inline constexpr ACCESS_MASK THREAD_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3FF;

typedef VOID(NTAPI* PKSTART_ROUTINE)(PVOID StartContext);

struct CLIENT_ID {
    HANDLE UniqueProcess;
    HANDLE UniqueThread;
};
typedef CLIENT_ID* PCLIENT_ID;

// Object names and where a handle is opened.
inline constexpr ULONG OBJ_INHERIT = 0x00000002;
inline constexpr ULONG OBJ_CASE_INSENSITIVE = 0x00000040;
inline constexpr ULONG OBJ_KERNEL_HANDLE = 0x00000200;

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};
typedef OBJECT_ATTRIBUTES* POBJECT_ATTRIBUTES;
ZEL_ASSERT_SIZE_32(OBJECT_ATTRIBUTES, 24);

inline void InitializeObjectAttributes(POBJECT_ATTRIBUTES attributes, PUNICODE_STRING name, ULONG flags,
                                       HANDLE root, PVOID securityDescriptor)
{
    attributes->Length = sizeof(OBJECT_ATTRIBUTES);
    attributes->RootDirectory = root;
    attributes->ObjectName = name;
    attributes->Attributes = flags;
    attributes->SecurityDescriptor = securityDescriptor;
    attributes->SecurityQualityOfService = nullptr;
}

struct OBJECT_HANDLE_INFORMATION {
    ULONG HandleAttributes;
    ACCESS_MASK GrantedAccess;
};
typedef OBJECT_HANDLE_INFORMATION* POBJECT_HANDLE_INFORMATION;

extern "C" {

// PASSIVE_LEVEL. ProcessHandle null: the thread belongs to the system process.
// The thread runs StartRoutine at PASSIVE_LEVEL; it ends by returning or with
// PsTerminateSystemThread. The handle must be closed with ZwClose.
NTSTATUS NTAPI PsCreateSystemThread(PHANDLE ThreadHandle, ULONG DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                                    HANDLE ProcessHandle, PCLIENT_ID ClientId, PKSTART_ROUTINE StartRoutine,
                                    PVOID StartContext);

// PASSIVE_LEVEL, on the ending system thread itself; does not return.
NTSTATUS NTAPI PsTerminateSystemThread(NTSTATUS ExitStatus);

// Any IRQL.
PKTHREAD NTAPI KeGetCurrentThread();

// PASSIVE_LEVEL; returns the previous priority.
KPRIORITY NTAPI KeSetPriorityThread(PKTHREAD Thread, KPRIORITY Priority);

// PASSIVE_LEVEL. ObjectType may be null (no type check). A thread object
// obtained here can be waited on: it is signalled when the thread has ended.
NTSTATUS NTAPI ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType,
                                         KPROCESSOR_MODE AccessMode, PVOID* Object,
                                         POBJECT_HANDLE_INFORMATION HandleInformation);

// Up to DISPATCH_LEVEL; return the new reference count.
LONG_PTR FASTCALL ObfReferenceObject(PVOID Object);
LONG_PTR FASTCALL ObfDereferenceObject(PVOID Object);

// PASSIVE_LEVEL. Closes a handle of any kind (thread, registry key).
NTSTATUS NTAPI ZwClose(HANDLE Handle);

} // extern "C"

inline LONG_PTR ObReferenceObject(PVOID object) { return ObfReferenceObject(object); }
inline LONG_PTR ObDereferenceObject(PVOID object) { return ObfDereferenceObject(object); }

// ---------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------

inline constexpr ACCESS_MASK KEY_QUERY_VALUE = 0x0001;
inline constexpr ACCESS_MASK KEY_SET_VALUE = 0x0002;
inline constexpr ACCESS_MASK KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr ACCESS_MASK KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr ACCESS_MASK KEY_READ = 0x20019;
inline constexpr ACCESS_MASK KEY_WRITE = 0x20006;
inline constexpr ACCESS_MASK KEY_ALL_ACCESS = 0xF003F;

// Which key of a device IoOpenDeviceRegistryKey opens.
inline constexpr ULONG PLUGPLAY_REGKEY_DEVICE = 1;
inline constexpr ULONG PLUGPLAY_REGKEY_DRIVER = 2;

inline constexpr ULONG REG_OPTION_NON_VOLATILE = 0x00000000;
inline constexpr ULONG REG_CREATED_NEW_KEY = 1;
inline constexpr ULONG REG_OPENED_EXISTING_KEY = 2;

// Value types.
inline constexpr ULONG REG_NONE = 0;
inline constexpr ULONG REG_SZ = 1;
inline constexpr ULONG REG_EXPAND_SZ = 2;
inline constexpr ULONG REG_BINARY = 3;
inline constexpr ULONG REG_DWORD = 4;
inline constexpr ULONG REG_MULTI_SZ = 7;

enum KEY_VALUE_INFORMATION_CLASS : int32_t {
    KeyValueBasicInformation = 0,
    KeyValueFullInformation = 1,
    KeyValuePartialInformation = 2,
};

struct KEY_VALUE_PARTIAL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataLength;
    UCHAR Data[1];
};
typedef KEY_VALUE_PARTIAL_INFORMATION* PKEY_VALUE_PARTIAL_INFORMATION;
ZEL_ASSERT_OFFSET_32(KEY_VALUE_PARTIAL_INFORMATION, Data, 12);

extern "C" {

// All PASSIVE_LEVEL. ObjectName is relative to RootDirectory when that is set.
NTSTATUS NTAPI ZwCreateKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                           ULONG TitleIndex, PUNICODE_STRING Class, ULONG CreateOptions, PULONG Disposition);
NTSTATUS NTAPI ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes);
NTSTATUS NTAPI ZwSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG TitleIndex, ULONG Type, PVOID Data,
                             ULONG DataSize);
// Only KeyValuePartialInformation. STATUS_BUFFER_TOO_SMALL or
// STATUS_BUFFER_OVERFLOW with the needed length when the buffer is short.
NTSTATUS NTAPI ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                               KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass, PVOID KeyValueInformation,
                               ULONG Length, PULONG ResultLength);
// Deletes a key without subkeys; the handle must still be closed.
NTSTATUS NTAPI ZwDeleteKey(HANDLE KeyHandle);

// Opens the device's hardware key or the driver's software key (where the
// adapter's configuration lives).
NTSTATUS NTAPI IoOpenDeviceRegistryKey(PDEVICE_OBJECT DeviceObject, ULONG DevInstKeyType, ACCESS_MASK DesiredAccess,
                                       PHANDLE DevInstRegKey);

} // extern "C"

// ---------------------------------------------------------------------------
// Memory descriptor lists (an NDIS buffer is one)
// ---------------------------------------------------------------------------

inline constexpr ULONG PAGE_SIZE = 4096;
inline constexpr ULONG PAGE_SHIFT = 12;

inline constexpr CSHORT MDL_MAPPED_TO_SYSTEM_VA = 0x0001;
inline constexpr CSHORT MDL_PAGES_LOCKED = 0x0002;
inline constexpr CSHORT MDL_SOURCE_IS_NONPAGED_POOL = 0x0004;
inline constexpr CSHORT MDL_PARTIAL_HAS_BEEN_MAPPED = 0x0020;

// Describes ByteCount bytes starting ByteOffset into the page at StartVa; the
// page frame numbers follow the structure.
struct MDL {
    MDL* Next;
    CSHORT Size;
    CSHORT MdlFlags;
    PVOID Process;
    PVOID MappedSystemVa;
    PVOID StartVa;
    ULONG ByteCount;
    ULONG ByteOffset;
};
typedef MDL* PMDL;
ZEL_ASSERT_SIZE_32(MDL, 28);
ZEL_ASSERT_OFFSET_32(MDL, MappedSystemVa, 12);
ZEL_ASSERT_OFFSET_32(MDL, ByteCount, 20);

enum MEMORY_CACHING_TYPE : int32_t {
    MmNonCached = 0,
    MmCached = 1,
};

enum MM_PAGE_PRIORITY : int32_t {
    LowPagePriority = 0,
    NormalPagePriority = 16,
    HighPagePriority = 32,
};

extern "C" {

// Up to DISPATCH_LEVEL for kernel mode. Null when no system address can be had
// (BugCheckOnFailure FALSE).
PVOID NTAPI MmMapLockedPagesSpecifyCache(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode,
                                         MEMORY_CACHING_TYPE CacheType, PVOID BaseAddress, ULONG BugCheckOnFailure,
                                         MM_PAGE_PRIORITY Priority);

} // extern "C"

inline PVOID MmGetMdlVirtualAddress(const MDL* mdl)
{
    return static_cast<PUCHAR>(mdl->StartVa) + mdl->ByteOffset;
}
inline ULONG MmGetMdlByteCount(const MDL* mdl) { return mdl->ByteCount; }
inline ULONG MmGetMdlByteOffset(const MDL* mdl) { return mdl->ByteOffset; }

// Up to DISPATCH_LEVEL. The system-space address of the described memory,
// mapping it when it is not mapped yet; null when it cannot be mapped.
inline PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, MM_PAGE_PRIORITY priority)
{
    if (mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL))
        return mdl->MappedSystemVa;
    return MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, priority);
}

// Number of pages touched by `size` bytes from `va`.
inline ULONG ADDRESS_AND_SIZE_TO_SPAN_PAGES(const void* va, ULONG size)
{
    const ULONG offset = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(va) & (PAGE_SIZE - 1));
    return (offset + size + PAGE_SIZE - 1) >> PAGE_SHIFT;
}

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------

extern "C" {

// Any IRQL. Reports a failed assertion: a checked kernel stops in the debugger,
// a free kernel returns.
VOID NTAPI RtlAssert(PVOID FailedAssertion, PVOID FileName, ULONG LineNumber, PSTR Message);

// Any IRQL for the init, copy and compare routines; PASSIVE_LEVEL for the
// conversions. Source may be null (an empty string).
VOID NTAPI RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString);
VOID NTAPI RtlInitAnsiString(PANSI_STRING DestinationString, PCSTR SourceString);
VOID NTAPI RtlCopyUnicodeString(PUNICODE_STRING DestinationString, PCUNICODE_STRING SourceString);
NTSTATUS NTAPI RtlAppendUnicodeToString(PUNICODE_STRING Destination, PCWSTR Source);
NTSTATUS NTAPI RtlAppendUnicodeStringToString(PUNICODE_STRING Destination, PCUNICODE_STRING Source);
LONG NTAPI RtlCompareUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive);
BOOLEAN NTAPI RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive);
// Base 0 reads a 0x, 0o or 0b prefix; otherwise 2, 8, 10 or 16.
NTSTATUS NTAPI RtlUnicodeStringToInteger(PCUNICODE_STRING String, ULONG Base, PULONG Value);
NTSTATUS NTAPI RtlIntegerToUnicodeString(ULONG Value, ULONG Base, PUNICODE_STRING String);

// Any IRQL. The system time: 100 ns units since 1 January 1601 (UTC).
VOID NTAPI KeQuerySystemTime(PLARGE_INTEGER CurrentTime);

// Below DISPATCH_LEVEL. The kernel's random-number generator: a value from 0 to
// MAXLONG - 1, and the caller's seed moved on for the next call.
ULONG NTAPI RtlRandom(PULONG Seed);

} // extern "C"

// ---------------------------------------------------------------------------
// Debugger output and formatting
// ---------------------------------------------------------------------------

// The component of drivers from hardware vendors, and the four print levels.
inline constexpr ULONG DPFLTR_IHVDRIVER_ID = 77;
inline constexpr ULONG DPFLTR_ERROR_LEVEL = 0;
inline constexpr ULONG DPFLTR_WARNING_LEVEL = 1;
inline constexpr ULONG DPFLTR_TRACE_LEVEL = 2;
inline constexpr ULONG DPFLTR_INFO_LEVEL = 3;

extern "C" {

// Any IRQL. The kernel's formatting: %d %i %u %x %X %o %c %s %p with the
// l, h, ll and I64 size prefixes (l is 32 bits), %S / %ws for wide strings
// and %wZ for a UNICODE_STRING.
ULONG DbgPrint(PCSTR Format, ...);

// Any IRQL. DbgPrint for one component at one level. XP passes the error level of
// every component to the debugger and drops the other levels unless the
// component's mask in the debug print filter asks for them.
ULONG DbgPrintEx(ULONG ComponentId, ULONG Level, PCSTR Format, ...);

// The same formatting into a buffer; -1 when the text did not fit (then the
// buffer is full and not terminated). Declared as an import, as the compiler's C
// library headers also declare it for the image.
#if defined(_WIN32)
__attribute__((dllimport))
#endif
int _vsnprintf(char* Buffer, size_t Count, const char* Format, __builtin_va_list Arguments);

} // extern "C"

// ---------------------------------------------------------------------------
// C memory routines (also called by compiler-generated code). The kernel
// exports the first three; memcmp is the image's own (memcmp.cpp).
// ---------------------------------------------------------------------------

#if defined(_WIN32)
extern "C" {
void* memcpy(void* destination, const void* source, size_t count);
void* memmove(void* destination, const void* source, size_t count);
void* memset(void* destination, int value, size_t count);
int memcmp(const void* a, const void* b, size_t count);
} // extern "C"
#endif
