#pragma once
// Base of the platform layer: the calling convention, the kernel's scalar types,
// status codes, counted strings and doubly linked lists.
//
// Everything here is laid out as the 32-bit kernel lays it out. The same source
// also builds for 64 bits on the bench, where pointers are wider; only the
// 32-bit image asserts the sizes and offsets (ZEL_PLATFORM_I386_ABI).

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Calling conventions
// ---------------------------------------------------------------------------

#if defined(__i386__)
#define ZEL_PLATFORM_I386_ABI 1
// Every kernel routine and every callback the kernel calls pops its own
// arguments. One macro says so; on 64 bits there is one convention only.
#define NTAPI __attribute__((stdcall))
// The few routines the kernel exports as fastcall (spin locks, IRQL, object
// references) take their first two arguments in ECX and EDX.
#define FASTCALL __attribute__((fastcall))
#else
#define ZEL_PLATFORM_I386_ABI 0
#define NTAPI
#define FASTCALL
#endif

// Code that runs only while the driver loads goes in the INIT section, which the
// kernel frees once DriverEntry has returned. Nothing may call it, or hold its
// address, after that. The bench keeps it with the rest of the code.
#if defined(_WIN32)
#define INIT_CODE __attribute__((section("INIT")))
#else
#define INIT_CODE
#endif

// Asserts a platform layout in the 32-bit image only: the bench's 64-bit
// structures are wider but are made by the same declarations.
#if ZEL_PLATFORM_I386_ABI
#define ZEL_ASSERT_SIZE_32(type, size) static_assert(sizeof(type) == (size), #type " size")
#define ZEL_ASSERT_OFFSET_32(type, field, offset) \
    static_assert(offsetof(type, field) == (offset), #type "." #field " offset")
#else
#define ZEL_ASSERT_SIZE_32(type, size) static_assert(true)
#define ZEL_ASSERT_OFFSET_32(type, field, offset) static_assert(true)
#endif

// ---------------------------------------------------------------------------
// Scalar types
// ---------------------------------------------------------------------------

typedef void VOID;
typedef void* PVOID;
typedef char CHAR;
typedef uint8_t UCHAR;
typedef int16_t SHORT;
typedef int16_t CSHORT;
typedef uint16_t USHORT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t UINT;
// Windows aligns 64-bit members of structures to 8 bytes; i386 Linux aligns
// them to 4 unless told. The 32-bit bench shares these layouts with the image.
typedef int64_t LONGLONG __attribute__((aligned(8)));
typedef uint64_t ULONGLONG __attribute__((aligned(8)));
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t SIZE_T;
typedef uint8_t BOOLEAN;
// Two bytes, as on Windows: the compiler's wchar_t is four on Linux.
typedef char16_t WCHAR;
static_assert(sizeof(WCHAR) == 2, "WCHAR is UTF-16");

typedef CHAR* PCHAR;
typedef UCHAR* PUCHAR;
typedef USHORT* PUSHORT;
typedef LONG* PLONG;
typedef ULONG* PULONG;
typedef UINT* PUINT;
typedef ULONG_PTR* PULONG_PTR;
typedef BOOLEAN* PBOOLEAN;
typedef char* PSTR;
typedef const char* PCSTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* PCWSTR;

typedef PVOID HANDLE;
typedef HANDLE* PHANDLE;
typedef LONG NTSTATUS;
typedef ULONG ACCESS_MASK;

inline constexpr BOOLEAN TRUE = 1;
inline constexpr BOOLEAN FALSE = 0;

// A 64-bit value that 32-bit code also reaches as two halves.
union LARGE_INTEGER {
    struct {
        ULONG LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
typedef LARGE_INTEGER* PLARGE_INTEGER;
ZEL_ASSERT_SIZE_32(LARGE_INTEGER, 8);
static_assert(alignof(LONGLONG) == 8 && alignof(LARGE_INTEGER) == 8, "64-bit members are 8-aligned");

union ULARGE_INTEGER {
    struct {
        ULONG LowPart;
        ULONG HighPart;
    } u;
    ULONGLONG QuadPart;
};
typedef ULARGE_INTEGER* PULARGE_INTEGER;

typedef LARGE_INTEGER PHYSICAL_ADDRESS;

// ---------------------------------------------------------------------------
// Status codes (NTSTATUS)
// ---------------------------------------------------------------------------

constexpr NTSTATUS ntStatus(uint32_t value) { return static_cast<NTSTATUS>(value); }

inline constexpr NTSTATUS STATUS_SUCCESS = 0x00000000;
inline constexpr NTSTATUS STATUS_WAIT_0 = 0x00000000;
inline constexpr NTSTATUS STATUS_ALERTED = 0x00000101;
inline constexpr NTSTATUS STATUS_TIMEOUT = 0x00000102;
inline constexpr NTSTATUS STATUS_PENDING = 0x00000103;
inline constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = ntStatus(0x80000005);
inline constexpr NTSTATUS STATUS_NO_MORE_ENTRIES = ntStatus(0x8000001A);
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = ntStatus(0xC0000001);
inline constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = ntStatus(0xC0000002);
inline constexpr NTSTATUS STATUS_INVALID_HANDLE = ntStatus(0xC0000008);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = ntStatus(0xC000000D);
inline constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = ntStatus(0xC000000E);
inline constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = ntStatus(0xC0000016);
inline constexpr NTSTATUS STATUS_NO_MEMORY = ntStatus(0xC0000017);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = ntStatus(0xC0000022);
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = ntStatus(0xC0000023);
inline constexpr NTSTATUS STATUS_OBJECT_TYPE_MISMATCH = ntStatus(0xC0000024);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_INVALID = ntStatus(0xC0000033);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = ntStatus(0xC0000034);
inline constexpr NTSTATUS STATUS_OBJECT_PATH_NOT_FOUND = ntStatus(0xC000003A);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = ntStatus(0xC000009A);
inline constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = ntStatus(0xC000009D);
inline constexpr NTSTATUS STATUS_IO_TIMEOUT = ntStatus(0xC00000B5);
inline constexpr NTSTATUS STATUS_NOT_SUPPORTED = ntStatus(0xC00000BB);
inline constexpr NTSTATUS STATUS_CANCELLED = ntStatus(0xC0000120);
inline constexpr NTSTATUS STATUS_KEY_DELETED = ntStatus(0xC000017C);
inline constexpr NTSTATUS STATUS_FAILED_DRIVER_ENTRY = ntStatus(0xC0000365);

constexpr bool NT_SUCCESS(NTSTATUS status) { return status >= 0; }

// ---------------------------------------------------------------------------
// Counted strings
// ---------------------------------------------------------------------------

// Length and MaximumLength count bytes, not characters; Buffer need not be
// terminated.
struct UNICODE_STRING {
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
};
typedef UNICODE_STRING* PUNICODE_STRING;
typedef const UNICODE_STRING* PCUNICODE_STRING;
ZEL_ASSERT_SIZE_32(UNICODE_STRING, 8);
ZEL_ASSERT_OFFSET_32(UNICODE_STRING, Buffer, 4);

struct ANSI_STRING {
    USHORT Length;
    USHORT MaximumLength;
    PCHAR Buffer;
};
typedef ANSI_STRING* PANSI_STRING;
ZEL_ASSERT_SIZE_32(ANSI_STRING, 8);

// A counted string over a u"" literal, built at compile time.
template <size_t N>
constexpr UNICODE_STRING constUnicodeString(const char16_t (&text)[N])
{
    return UNICODE_STRING{static_cast<USHORT>((N - 1) * sizeof(WCHAR)), static_cast<USHORT>(N * sizeof(WCHAR)),
                          const_cast<PWSTR>(text)};
}

// ---------------------------------------------------------------------------
// Doubly linked lists
// ---------------------------------------------------------------------------

struct LIST_ENTRY {
    LIST_ENTRY* Flink;
    LIST_ENTRY* Blink;
};
typedef LIST_ENTRY* PLIST_ENTRY;
ZEL_ASSERT_SIZE_32(LIST_ENTRY, 8);

struct SINGLE_LIST_ENTRY {
    SINGLE_LIST_ENTRY* Next;
};
typedef SINGLE_LIST_ENTRY* PSINGLE_LIST_ENTRY;

inline void InitializeListHead(PLIST_ENTRY head) { head->Flink = head->Blink = head; }
inline bool IsListEmpty(const LIST_ENTRY* head) { return head->Flink == head; }

inline void InsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry)
{
    PLIST_ENTRY last = head->Blink;
    entry->Flink = head;
    entry->Blink = last;
    last->Flink = entry;
    head->Blink = entry;
}

inline void InsertHeadList(PLIST_ENTRY head, PLIST_ENTRY entry)
{
    PLIST_ENTRY first = head->Flink;
    entry->Flink = first;
    entry->Blink = head;
    first->Blink = entry;
    head->Flink = entry;
}

// True when the list is empty afterwards.
inline bool RemoveEntryList(PLIST_ENTRY entry)
{
    PLIST_ENTRY next = entry->Flink;
    PLIST_ENTRY prev = entry->Blink;
    prev->Flink = next;
    next->Blink = prev;
    return next == prev;
}

inline PLIST_ENTRY RemoveHeadList(PLIST_ENTRY head)
{
    PLIST_ENTRY entry = head->Flink;
    RemoveEntryList(entry);
    return entry;
}

inline PLIST_ENTRY RemoveTailList(PLIST_ENTRY head)
{
    PLIST_ENTRY entry = head->Blink;
    RemoveEntryList(entry);
    return entry;
}
