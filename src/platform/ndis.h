#pragma once
// The NDIS 5.1 miniport interface (NDIS.SYS): the wrapper, the miniport's
// handler set, configuration, memory, timers, work items, files, packets and
// buffers, and the indications a miniport makes through its miniport block.
//
// The routines that NDIS documents as macros are inline functions here that
// do what the macro does; everything in extern "C" is imported.
// Grouped by topic; add a declaration to its group and its name to
// modules/ndis.def.

#include "platform/hal.h"
#include "platform/kernel.h"
#include "platform/nt.h"

// ---------------------------------------------------------------------------
// Base types and status codes
// ---------------------------------------------------------------------------

typedef PVOID NDIS_HANDLE;
typedef NDIS_HANDLE* PNDIS_HANDLE;
typedef INT NDIS_STATUS;
typedef NDIS_STATUS* PNDIS_STATUS;
typedef ULONG NDIS_OID;
typedef ULONG NDIS_ERROR_CODE;
typedef UNICODE_STRING NDIS_STRING;
typedef NDIS_STRING* PNDIS_STRING;
typedef PHYSICAL_ADDRESS NDIS_PHYSICAL_ADDRESS;

constexpr NDIS_STATUS ndisStatus(uint32_t value) { return static_cast<NDIS_STATUS>(value); }

inline constexpr NDIS_STATUS NDIS_STATUS_SUCCESS = STATUS_SUCCESS;
inline constexpr NDIS_STATUS NDIS_STATUS_PENDING = STATUS_PENDING;
inline constexpr NDIS_STATUS NDIS_STATUS_NOT_RECOGNIZED = 0x00010001;
inline constexpr NDIS_STATUS NDIS_STATUS_NOT_COPIED = 0x00010002;
inline constexpr NDIS_STATUS NDIS_STATUS_NOT_ACCEPTED = 0x00010003;
inline constexpr NDIS_STATUS NDIS_STATUS_CALL_ACTIVE = 0x00010007;
inline constexpr NDIS_STATUS NDIS_STATUS_ONLINE = 0x40010003;
inline constexpr NDIS_STATUS NDIS_STATUS_RESET_START = 0x40010004;
inline constexpr NDIS_STATUS NDIS_STATUS_RESET_END = 0x40010005;
inline constexpr NDIS_STATUS NDIS_STATUS_RING_STATUS = 0x40010006;
inline constexpr NDIS_STATUS NDIS_STATUS_CLOSED = 0x40010007;
inline constexpr NDIS_STATUS NDIS_STATUS_MEDIA_CONNECT = 0x4001000B;
inline constexpr NDIS_STATUS NDIS_STATUS_MEDIA_DISCONNECT = 0x4001000C;
inline constexpr NDIS_STATUS NDIS_STATUS_MEDIA_SPECIFIC_INDICATION = 0x40010012;
inline constexpr NDIS_STATUS NDIS_STATUS_LINK_SPEED_CHANGE = 0x40010013;
inline constexpr NDIS_STATUS NDIS_STATUS_NOT_RESETTABLE = ndisStatus(0x80010001);
inline constexpr NDIS_STATUS NDIS_STATUS_SOFT_ERRORS = ndisStatus(0x80010003);
inline constexpr NDIS_STATUS NDIS_STATUS_HARD_ERRORS = ndisStatus(0x80010004);
inline constexpr NDIS_STATUS NDIS_STATUS_BUFFER_OVERFLOW = STATUS_BUFFER_OVERFLOW;
inline constexpr NDIS_STATUS NDIS_STATUS_FAILURE = STATUS_UNSUCCESSFUL;
inline constexpr NDIS_STATUS NDIS_STATUS_RESOURCES = STATUS_INSUFFICIENT_RESOURCES;
inline constexpr NDIS_STATUS NDIS_STATUS_NOT_SUPPORTED = STATUS_NOT_SUPPORTED;
inline constexpr NDIS_STATUS NDIS_STATUS_CLOSING = ndisStatus(0xC0010002);
inline constexpr NDIS_STATUS NDIS_STATUS_BAD_VERSION = ndisStatus(0xC0010004);
inline constexpr NDIS_STATUS NDIS_STATUS_BAD_CHARACTERISTICS = ndisStatus(0xC0010005);
inline constexpr NDIS_STATUS NDIS_STATUS_ADAPTER_NOT_FOUND = ndisStatus(0xC0010006);
inline constexpr NDIS_STATUS NDIS_STATUS_OPEN_FAILED = ndisStatus(0xC0010007);
inline constexpr NDIS_STATUS NDIS_STATUS_DEVICE_FAILED = ndisStatus(0xC0010008);
inline constexpr NDIS_STATUS NDIS_STATUS_MULTICAST_FULL = ndisStatus(0xC0010009);
inline constexpr NDIS_STATUS NDIS_STATUS_MULTICAST_EXISTS = ndisStatus(0xC001000A);
inline constexpr NDIS_STATUS NDIS_STATUS_MULTICAST_NOT_FOUND = ndisStatus(0xC001000B);
inline constexpr NDIS_STATUS NDIS_STATUS_REQUEST_ABORTED = ndisStatus(0xC001000C);
inline constexpr NDIS_STATUS NDIS_STATUS_RESET_IN_PROGRESS = ndisStatus(0xC001000D);
inline constexpr NDIS_STATUS NDIS_STATUS_INVALID_PACKET = ndisStatus(0xC001000F);
inline constexpr NDIS_STATUS NDIS_STATUS_ADAPTER_NOT_READY = ndisStatus(0xC0010011);
inline constexpr NDIS_STATUS NDIS_STATUS_INVALID_LENGTH = ndisStatus(0xC0010014);
inline constexpr NDIS_STATUS NDIS_STATUS_INVALID_DATA = ndisStatus(0xC0010015);
inline constexpr NDIS_STATUS NDIS_STATUS_BUFFER_TOO_SHORT = ndisStatus(0xC0010016);
inline constexpr NDIS_STATUS NDIS_STATUS_INVALID_OID = ndisStatus(0xC0010017);
inline constexpr NDIS_STATUS NDIS_STATUS_ADAPTER_REMOVED = ndisStatus(0xC0010018);
inline constexpr NDIS_STATUS NDIS_STATUS_UNSUPPORTED_MEDIA = ndisStatus(0xC0010019);
inline constexpr NDIS_STATUS NDIS_STATUS_FILE_NOT_FOUND = ndisStatus(0xC001001B);
inline constexpr NDIS_STATUS NDIS_STATUS_ERROR_READING_FILE = ndisStatus(0xC001001C);
inline constexpr NDIS_STATUS NDIS_STATUS_ALREADY_MAPPED = ndisStatus(0xC001001D);
inline constexpr NDIS_STATUS NDIS_STATUS_RESOURCE_CONFLICT = ndisStatus(0xC001001E);

// Event codes of the system event log, for NdisWriteErrorLogEntry.
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_RESOURCE_CONFLICT = 0xC0001388;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_OUT_OF_RESOURCES = 0xC0001389;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_HARDWARE_FAILURE = 0xC000138A;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_ADAPTER_NOT_FOUND = 0xC000138B;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_INTERRUPT_CONNECT = 0xC000138C;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_DRIVER_FAILURE = 0xC000138D;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_BAD_VERSION = 0xC000138E;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_TIMEOUT = 0x8000138F;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_NETWORK_ADDRESS = 0xC0001390;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_UNSUPPORTED_CONFIGURATION = 0xC0001391;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_INVALID_VALUE_FROM_ADAPTER = 0xC0001392;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_MISSING_CONFIGURATION_PARAMETER = 0xC0001393;

enum NDIS_MEDIUM : int32_t {
    NdisMedium802_3 = 0,
    NdisMedium802_5 = 1,
    NdisMediumFddi = 2,
    NdisMediumWan = 3,
    NdisMediumLocalTalk = 4,
    NdisMediumDix = 5,
    NdisMediumArcnetRaw = 6,
    NdisMediumArcnet878_2 = 7,
    NdisMediumAtm = 8,
    NdisMediumWirelessWan = 9,
    NdisMediumIrda = 10,
};
typedef NDIS_MEDIUM* PNDIS_MEDIUM;

enum NDIS_INTERFACE_TYPE : int32_t {
    NdisInterfaceInternal = 0,
    NdisInterfaceIsa = 1,
    NdisInterfaceEisa = 2,
    NdisInterfaceMca = 3,
    NdisInterfaceTurboChannel = 4,
    NdisInterfacePci = 5,
    NdisInterfacePcMcia = 8,
    NdisInterfacePNPBus = 15,
};

enum NDIS_DEVICE_PNP_EVENT : int32_t {
    NdisDevicePnPEventQueryRemoved = 0,
    NdisDevicePnPEventRemoved = 1,
    NdisDevicePnPEventSurpriseRemoved = 2,
    NdisDevicePnPEventQueryStopped = 3,
    NdisDevicePnPEventStopped = 4,
    NdisDevicePnPEventPowerProfileChanged = 5,
};

// The ULONG that comes with NdisDevicePnPEventPowerProfileChanged.
inline constexpr ULONG NdisPowerProfileBattery = 0;
inline constexpr ULONG NdisPowerProfileAcOnLine = 1;

// Attributes given to NdisMSetAttributesEx.
inline constexpr ULONG NDIS_ATTRIBUTE_IGNORE_PACKET_TIMEOUT = 0x00000001;
inline constexpr ULONG NDIS_ATTRIBUTE_IGNORE_REQUEST_TIMEOUT = 0x00000002;
inline constexpr ULONG NDIS_ATTRIBUTE_BUS_MASTER = 0x00000008;
inline constexpr ULONG NDIS_ATTRIBUTE_INTERMEDIATE_DRIVER = 0x00000010;
inline constexpr ULONG NDIS_ATTRIBUTE_DESERIALIZE = 0x00000020;
inline constexpr ULONG NDIS_ATTRIBUTE_NO_HALT_ON_SUSPEND = 0x00000040;
inline constexpr ULONG NDIS_ATTRIBUTE_SURPRISE_REMOVE_OK = 0x00000080;
inline constexpr ULONG NDIS_ATTRIBUTE_NOT_CO_NDIS = 0x00000100;

inline constexpr NDIS_PHYSICAL_ADDRESS ndisPhysicalAddress(ULONG low, LONG high)
{
    NDIS_PHYSICAL_ADDRESS address{};
    address.QuadPart = (static_cast<LONGLONG>(high) << 32) | low;
    return address;
}

// An NDIS_STRING over a u"" literal.
#define NDIS_STRING_CONST(text) ::constUnicodeString(u"" text)

// ---------------------------------------------------------------------------
// Spin locks and events
// ---------------------------------------------------------------------------

struct NDIS_SPIN_LOCK {
    KSPIN_LOCK SpinLock;
    KIRQL OldIrql;
};
typedef NDIS_SPIN_LOCK* PNDIS_SPIN_LOCK;
ZEL_ASSERT_SIZE_32(NDIS_SPIN_LOCK, 8);

struct NDIS_EVENT {
    KEVENT Event;
};
typedef NDIS_EVENT* PNDIS_EVENT;

extern "C" {

// Any IRQL for allocate and free. Acquire raises to DISPATCH_LEVEL and keeps
// the old level in the lock; the Dpr forms are for callers already at
// DISPATCH_LEVEL.
VOID NTAPI NdisAllocateSpinLock(PNDIS_SPIN_LOCK SpinLock);
VOID NTAPI NdisFreeSpinLock(PNDIS_SPIN_LOCK SpinLock);
VOID NTAPI NdisAcquireSpinLock(PNDIS_SPIN_LOCK SpinLock);
VOID NTAPI NdisReleaseSpinLock(PNDIS_SPIN_LOCK SpinLock);
VOID NTAPI NdisDprAcquireSpinLock(PNDIS_SPIN_LOCK SpinLock);
VOID NTAPI NdisDprReleaseSpinLock(PNDIS_SPIN_LOCK SpinLock);

// A notification event. Wait at PASSIVE_LEVEL; 0 ms waits without limit;
// TRUE when signalled.
VOID NTAPI NdisInitializeEvent(PNDIS_EVENT Event);
VOID NTAPI NdisSetEvent(PNDIS_EVENT Event);
VOID NTAPI NdisResetEvent(PNDIS_EVENT Event);
BOOLEAN NTAPI NdisWaitEvent(PNDIS_EVENT Event, UINT MsToWait);

} // extern "C"

// ---------------------------------------------------------------------------
// Memory, time and the error log
// ---------------------------------------------------------------------------

extern "C" {

// Up to DISPATCH_LEVEL. Non-paged memory, not zeroed. Free with the length
// given at allocation and MemoryFlags 0.
NDIS_STATUS NTAPI NdisAllocateMemoryWithTag(PVOID* VirtualAddress, UINT Length, ULONG Tag);
VOID NTAPI NdisFreeMemory(PVOID VirtualAddress, UINT Length, UINT MemoryFlags);

// PASSIVE_LEVEL. Sleeps at least the given time.
VOID NTAPI NdisMSleep(ULONG MicrosecondsToSleep);

// PASSIVE_LEVEL. Reads the adapter's PCI configuration space; the number of bytes
// read (0 for an adapter that has none).
ULONG NTAPI NdisReadPciSlotInformation(NDIS_HANDLE NdisAdapterHandle, ULONG SlotNumber, ULONG Offset, PVOID Buffer,
                                       ULONG Length);
// PASSIVE_LEVEL. Writes the adapter's PCI configuration space; the number of bytes
// written (0 for an adapter that has none).
ULONG NTAPI NdisWritePciSlotInformation(NDIS_HANDLE NdisAdapterHandle, ULONG SlotNumber, ULONG Offset, PVOID Buffer,
                                        ULONG Length);

// Any IRQL. The number of processors in the system.
CHAR NTAPI NdisSystemProcessorCount(VOID);

// Any IRQL. Milliseconds since the system started.
VOID NTAPI NdisGetSystemUpTime(PULONG pSystemUpTime);

// Up to DISPATCH_LEVEL. NumberOfErrorValues ULONG values follow.
VOID NdisWriteErrorLogEntry(NDIS_HANDLE NdisAdapterHandle, NDIS_ERROR_CODE ErrorCode, ULONG NumberOfErrorValues,
                            ...);

} // extern "C"

inline void NdisMoveMemory(PVOID destination, const void* source, ULONG length)
{
    memcpy(destination, source, length);
}
inline void NdisZeroMemory(PVOID destination, ULONG length) { memset(destination, 0, length); }
inline void NdisFillMemory(PVOID destination, ULONG length, UCHAR fill) { memset(destination, fill, length); }
inline bool NdisEqualMemory(const void* a, const void* b, ULONG length) { return memcmp(a, b, length) == 0; }

// ---------------------------------------------------------------------------
// Timers and work items
// ---------------------------------------------------------------------------

struct NDIS_MINIPORT_BLOCK;
typedef NDIS_MINIPORT_BLOCK* PNDIS_MINIPORT_BLOCK;

// Runs at DISPATCH_LEVEL when the timer expires; FunctionContext is the
// context given at initialisation.
typedef VOID(NTAPI* PNDIS_TIMER_FUNCTION)(PVOID SystemSpecific1, PVOID FunctionContext, PVOID SystemSpecific2,
                                          PVOID SystemSpecific3);

struct NDIS_TIMER {
    KTIMER Timer;
    KDPC Dpc;
};
typedef NDIS_TIMER* PNDIS_TIMER;
ZEL_ASSERT_SIZE_32(NDIS_TIMER, 72);

// A timer of a miniport; it begins like NDIS_TIMER, so NdisSetTimer arms it too.
struct NDIS_MINIPORT_TIMER {
    KTIMER Timer;
    KDPC Dpc;
    PNDIS_TIMER_FUNCTION MiniportTimerFunction;
    PVOID MiniportTimerContext;
    PNDIS_MINIPORT_BLOCK Miniport;
    NDIS_MINIPORT_TIMER* NextDeferredTimer;
};
typedef NDIS_MINIPORT_TIMER* PNDIS_MINIPORT_TIMER;
ZEL_ASSERT_SIZE_32(NDIS_MINIPORT_TIMER, 88);
ZEL_ASSERT_OFFSET_32(NDIS_MINIPORT_TIMER, MiniportTimerFunction, 72);

struct NDIS_WORK_ITEM;
typedef NDIS_WORK_ITEM* PNDIS_WORK_ITEM;
// Runs at PASSIVE_LEVEL on a system worker thread.
typedef VOID(NTAPI* NDIS_PROC)(PNDIS_WORK_ITEM WorkItem, PVOID Context);

struct NDIS_WORK_ITEM {
    PVOID Context;
    NDIS_PROC Routine;
    UCHAR WrapperReserved[8 * sizeof(PVOID)];
};
ZEL_ASSERT_SIZE_32(NDIS_WORK_ITEM, 40);

extern "C" {

// Initialise at PASSIVE_LEVEL; set and cancel up to DISPATCH_LEVEL. Setting an
// armed timer restarts it. TimerCancelled is TRUE when an expiry was still
// pending and will not run.
VOID NTAPI NdisMInitializeTimer(PNDIS_MINIPORT_TIMER Timer, NDIS_HANDLE MiniportAdapterHandle,
                                PNDIS_TIMER_FUNCTION TimerFunction, PVOID FunctionContext);
VOID NTAPI NdisMSetTimer(PNDIS_MINIPORT_TIMER Timer, UINT MillisecondsToDelay);
VOID NTAPI NdisMSetPeriodicTimer(PNDIS_MINIPORT_TIMER Timer, UINT MillisecondPeriod);
VOID NTAPI NdisMCancelTimer(PNDIS_MINIPORT_TIMER Timer, PBOOLEAN TimerCancelled);
VOID NTAPI NdisInitializeTimer(PNDIS_TIMER Timer, PNDIS_TIMER_FUNCTION TimerFunction, PVOID FunctionContext);
VOID NTAPI NdisSetTimer(PNDIS_TIMER Timer, UINT MillisecondsToDelay);
VOID NTAPI NdisCancelTimer(PNDIS_TIMER Timer, PBOOLEAN TimerCancelled);

// Up to DISPATCH_LEVEL. The item must stay allocated until its routine runs;
// the routine may free it.
NDIS_STATUS NTAPI NdisScheduleWorkItem(PNDIS_WORK_ITEM WorkItem);

} // extern "C"

inline void NdisInitializeWorkItem(PNDIS_WORK_ITEM item, NDIS_PROC routine, PVOID context)
{
    item->Context = context;
    item->Routine = routine;
}

// ---------------------------------------------------------------------------
// Buffers (an NDIS buffer is a memory descriptor list)
// ---------------------------------------------------------------------------

typedef MDL NDIS_BUFFER;
typedef NDIS_BUFFER* PNDIS_BUFFER;

extern "C" {

// Up to DISPATCH_LEVEL. A buffer pool holds at most NumberOfDescriptors
// buffers; NdisAllocateBuffer describes Length bytes at VirtualAddress.
VOID NTAPI NdisAllocateBufferPool(PNDIS_STATUS Status, PNDIS_HANDLE PoolHandle, UINT NumberOfDescriptors);
VOID NTAPI NdisFreeBufferPool(NDIS_HANDLE PoolHandle);
VOID NTAPI NdisAllocateBuffer(PNDIS_STATUS Status, PNDIS_BUFFER* Buffer, NDIS_HANDLE PoolHandle,
                              PVOID VirtualAddress, UINT Length);
VOID NTAPI NdisFreeBuffer(PNDIS_BUFFER Buffer);

} // extern "C"

inline PNDIS_BUFFER& NDIS_BUFFER_LINKAGE(PNDIS_BUFFER buffer) { return buffer->Next; }
inline void NdisGetNextBuffer(PNDIS_BUFFER current, PNDIS_BUFFER* next) { *next = current->Next; }
inline ULONG NdisBufferLength(PNDIS_BUFFER buffer) { return MmGetMdlByteCount(buffer); }
inline void NdisAdjustBufferLength(PNDIS_BUFFER buffer, UINT length) { buffer->ByteCount = length; }

// Up to DISPATCH_LEVEL. *VirtualAddress is null when the buffer cannot be
// mapped into system space.
inline void NdisQueryBufferSafe(PNDIS_BUFFER buffer, PVOID* virtualAddress, PUINT length, MM_PAGE_PRIORITY priority)
{
    if (virtualAddress)
        *virtualAddress = MmGetSystemAddressForMdlSafe(buffer, priority);
    *length = MmGetMdlByteCount(buffer);
}

inline void NdisQueryBufferOffset(PNDIS_BUFFER buffer, PUINT offset, PUINT length)
{
    *offset = MmGetMdlByteOffset(buffer);
    *length = MmGetMdlByteCount(buffer);
}

inline PVOID NdisBufferVirtualAddressSafe(PNDIS_BUFFER buffer, MM_PAGE_PRIORITY priority)
{
    return MmGetSystemAddressForMdlSafe(buffer, priority);
}

// Pages spanned by the buffer's data.
inline ULONG NDIS_BUFFER_TO_SPAN_PAGES(PNDIS_BUFFER buffer)
{
    return buffer->ByteCount == 0 ? 1 : ADDRESS_AND_SIZE_TO_SPAN_PAGES(MmGetMdlVirtualAddress(buffer), buffer->ByteCount);
}

// ---------------------------------------------------------------------------
// Packets
// ---------------------------------------------------------------------------

struct NDIS_PACKET;
typedef NDIS_PACKET* PNDIS_PACKET;
typedef PNDIS_PACKET* PPNDIS_PACKET;

// NDIS's part of a packet. The counts are a cache: ValidCounts FALSE means
// NdisQueryPacket recomputes them.
struct NDIS_PACKET_PRIVATE {
    UINT PhysicalCount;
    UINT TotalLength;
    PNDIS_BUFFER Head;
    PNDIS_BUFFER Tail;
    NDIS_HANDLE Pool;
    UINT Count;
    ULONG Flags;
    BOOLEAN ValidCounts;
    UCHAR NdisPacketFlags;
    USHORT NdisPacketOobOffset; // from the packet's start to its NDIS_PACKET_OOB_DATA
};
ZEL_ASSERT_SIZE_32(NDIS_PACKET_PRIVATE, 32);

struct NDIS_PACKET {
    NDIS_PACKET_PRIVATE Private;
    union {
        struct {
            UCHAR MiniportReserved[2 * sizeof(PVOID)];
            UCHAR WrapperReserved[2 * sizeof(PVOID)];
        };
        struct {
            UCHAR MiniportReservedEx[3 * sizeof(PVOID)];
            UCHAR WrapperReservedEx[sizeof(PVOID)];
        };
        struct {
            UCHAR MacReserved[4 * sizeof(PVOID)];
        };
    };
    ULONG_PTR Reserved[2];
    UCHAR ProtocolReserved[1]; // as many bytes as the pool was given
};
ZEL_ASSERT_OFFSET_32(NDIS_PACKET, MiniportReserved, 32);
ZEL_ASSERT_OFFSET_32(NDIS_PACKET, ProtocolReserved, 56);

// Out-of-band data of a packet; NdisPacketOobOffset leads here.
struct NDIS_PACKET_OOB_DATA {
    union {
        ULONGLONG TimeToSend;
        ULONGLONG TimeSent;
    };
    ULONGLONG TimeReceived;
    UINT HeaderSize;
    UINT SizeMediaSpecificInfo;
    PVOID MediaSpecificInformation;
    NDIS_STATUS Status;
};
typedef NDIS_PACKET_OOB_DATA* PNDIS_PACKET_OOB_DATA;
ZEL_ASSERT_SIZE_32(NDIS_PACKET_OOB_DATA, 32);
ZEL_ASSERT_OFFSET_32(NDIS_PACKET_OOB_DATA, HeaderSize, 16);
ZEL_ASSERT_OFFSET_32(NDIS_PACKET_OOB_DATA, Status, 28);

enum NDIS_PER_PACKET_INFO : int32_t {
    TcpIpChecksumPacketInfo = 0,
    IpSecPacketInfo = 1,
    TcpLargeSendPacketInfo = 2,
    ClassificationHandlePacketInfo = 3,
    NdisReserved = 4,
    ScatterGatherListPacketInfo = 5,
    Ieee8021QInfo = 6,
    OriginalPacketInfo = 7,
    PacketCancelId = 8,
    MaxPerPacketInfo = 9,
};

// Per-packet information; follows the out-of-band data.
struct NDIS_PACKET_EXTENSION {
    PVOID NdisPacketInfo[MaxPerPacketInfo];
};
typedef NDIS_PACKET_EXTENSION* PNDIS_PACKET_EXTENSION;

// The Ieee8021QInfo entry, held in the pointer-sized slot itself.
union NDIS_PACKET_8021Q_INFO {
    struct {
        UINT UserPriority : 3;
        UINT CanonicalFormatId : 1;
        UINT VlanId : 12;
        UINT Reserved : 16;
    } TagHeader;
    PVOID Value;
};

inline PNDIS_PACKET_OOB_DATA NDIS_OOB_DATA_FROM_PACKET(PNDIS_PACKET packet)
{
    return reinterpret_cast<PNDIS_PACKET_OOB_DATA>(reinterpret_cast<PUCHAR>(packet) +
                                                   packet->Private.NdisPacketOobOffset);
}
inline UINT NDIS_GET_PACKET_HEADER_SIZE(PNDIS_PACKET packet) { return NDIS_OOB_DATA_FROM_PACKET(packet)->HeaderSize; }
inline void NDIS_SET_PACKET_HEADER_SIZE(PNDIS_PACKET packet, UINT size)
{
    NDIS_OOB_DATA_FROM_PACKET(packet)->HeaderSize = size;
}
inline NDIS_STATUS NDIS_GET_PACKET_STATUS(PNDIS_PACKET packet) { return NDIS_OOB_DATA_FROM_PACKET(packet)->Status; }
inline void NDIS_SET_PACKET_STATUS(PNDIS_PACKET packet, NDIS_STATUS status)
{
    NDIS_OOB_DATA_FROM_PACKET(packet)->Status = status;
}
inline PNDIS_PACKET_EXTENSION NDIS_PACKET_EXTENSION_FROM_PACKET(PNDIS_PACKET packet)
{
    return reinterpret_cast<PNDIS_PACKET_EXTENSION>(reinterpret_cast<PUCHAR>(NDIS_OOB_DATA_FROM_PACKET(packet)) +
                                                    sizeof(NDIS_PACKET_OOB_DATA));
}
// Read or assign: NDIS_PER_PACKET_INFO_FROM_PACKET(packet, Ieee8021QInfo) = value.
inline PVOID& NDIS_PER_PACKET_INFO_FROM_PACKET(PNDIS_PACKET packet, NDIS_PER_PACKET_INFO id)
{
    return NDIS_PACKET_EXTENSION_FROM_PACKET(packet)->NdisPacketInfo[id];
}

extern "C" {

// Up to DISPATCH_LEVEL. A packet pool holds NumberOfDescriptors packets, each
// with ProtocolReservedLength bytes of ProtocolReserved (the Ex form adds
// overflow packets).
VOID NTAPI NdisAllocatePacketPool(PNDIS_STATUS Status, PNDIS_HANDLE PoolHandle, UINT NumberOfDescriptors,
                                  UINT ProtocolReservedLength);
VOID NTAPI NdisAllocatePacketPoolEx(PNDIS_STATUS Status, PNDIS_HANDLE PoolHandle, UINT NumberOfDescriptors,
                                    UINT NumberOfOverflowDescriptors, UINT ProtocolReservedLength);
VOID NTAPI NdisFreePacketPool(NDIS_HANDLE PoolHandle);
// The packet comes with no buffers, its counts invalid and its out-of-band
// data zeroed. NdisFreePacket does not free the packet's buffers.
VOID NTAPI NdisAllocatePacket(PNDIS_STATUS Status, PNDIS_PACKET* Packet, NDIS_HANDLE PoolHandle);
VOID NTAPI NdisFreePacket(PNDIS_PACKET Packet);
// Already at DISPATCH_LEVEL.
VOID NTAPI NdisDprAllocatePacket(PNDIS_STATUS Status, PNDIS_PACKET* Packet, NDIS_HANDLE PoolHandle);
VOID NTAPI NdisDprFreePacket(PNDIS_PACKET Packet);

} // extern "C"

inline void NdisReinitializePacket(PNDIS_PACKET packet)
{
    packet->Private.Head = nullptr;
    packet->Private.ValidCounts = FALSE;
}

inline void NdisChainBufferAtBack(PNDIS_PACKET packet, PNDIS_BUFFER buffer)
{
    PNDIS_BUFFER last = buffer;
    while (last->Next)
        last = last->Next;
    if (packet->Private.Head == nullptr)
        packet->Private.Head = buffer;
    else
        packet->Private.Tail->Next = buffer;
    packet->Private.Tail = last;
    packet->Private.ValidCounts = FALSE;
}

inline void NdisChainBufferAtFront(PNDIS_PACKET packet, PNDIS_BUFFER buffer)
{
    PNDIS_BUFFER last = buffer;
    while (last->Next)
        last = last->Next;
    if (packet->Private.Head == nullptr)
        packet->Private.Tail = last;
    last->Next = packet->Private.Head;
    packet->Private.Head = buffer;
    packet->Private.ValidCounts = FALSE;
}

// Takes the first buffer off the packet; *buffer null when it had none.
inline void NdisUnchainBufferAtFront(PNDIS_PACKET packet, PNDIS_BUFFER* buffer)
{
    *buffer = packet->Private.Head;
    if (*buffer) {
        packet->Private.Head = (*buffer)->Next;
        (*buffer)->Next = nullptr;
        packet->Private.ValidCounts = FALSE;
    }
}

// Any IRQL. Each output may be null. The counts are computed once and cached
// in the packet until its chain changes.
inline void NdisQueryPacket(PNDIS_PACKET packet, PUINT physicalBufferCount, PUINT bufferCount,
                            PNDIS_BUFFER* firstBuffer, PUINT totalPacketLength)
{
    if (!packet->Private.ValidCounts) {
        UINT physical = 0;
        UINT count = 0;
        UINT total = 0;
        for (PNDIS_BUFFER buffer = packet->Private.Head; buffer; buffer = buffer->Next) {
            physical += NDIS_BUFFER_TO_SPAN_PAGES(buffer);
            ++count;
            total += buffer->ByteCount;
        }
        packet->Private.PhysicalCount = physical;
        packet->Private.Count = count;
        packet->Private.TotalLength = total;
        packet->Private.ValidCounts = TRUE;
    }
    if (physicalBufferCount)
        *physicalBufferCount = packet->Private.PhysicalCount;
    if (bufferCount)
        *bufferCount = packet->Private.Count;
    if (firstBuffer)
        *firstBuffer = packet->Private.Head;
    if (totalPacketLength)
        *totalPacketLength = packet->Private.TotalLength;
}

inline void NdisRecalculatePacketCounts(PNDIS_PACKET packet)
{
    packet->Private.ValidCounts = FALSE;
    NdisQueryPacket(packet, nullptr, nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------

enum NDIS_PARAMETER_TYPE : int32_t {
    NdisParameterInteger = 0,
    NdisParameterHexInteger = 1,
    NdisParameterString = 2,
    NdisParameterMultiString = 3,
    NdisParameterBinary = 4,
};

struct BINARY_DATA {
    USHORT Length;
    PVOID Buffer;
};

struct NDIS_CONFIGURATION_PARAMETER {
    NDIS_PARAMETER_TYPE ParameterType;
    union {
        ULONG IntegerData;
        NDIS_STRING StringData;
        BINARY_DATA BinaryData;
    } ParameterData;
};
typedef NDIS_CONFIGURATION_PARAMETER* PNDIS_CONFIGURATION_PARAMETER;
ZEL_ASSERT_SIZE_32(NDIS_CONFIGURATION_PARAMETER, 12);
ZEL_ASSERT_OFFSET_32(NDIS_CONFIGURATION_PARAMETER, ParameterData, 4);

extern "C" {

// All PASSIVE_LEVEL. The configuration handle opens the adapter's driver key;
// a parameter read stays valid until its handle is closed. A value stored as a
// string is converted when an integer is asked for (decimal, or hexadecimal
// for NdisParameterHexInteger).
VOID NTAPI NdisOpenConfiguration(PNDIS_STATUS Status, PNDIS_HANDLE ConfigurationHandle,
                                 NDIS_HANDLE WrapperConfigurationContext);
VOID NTAPI NdisOpenConfigurationKeyByName(PNDIS_STATUS Status, NDIS_HANDLE ConfigurationHandle,
                                          PNDIS_STRING SubKeyName, PNDIS_HANDLE SubKeyHandle);
VOID NTAPI NdisReadConfiguration(PNDIS_STATUS Status, PNDIS_CONFIGURATION_PARAMETER* ParameterValue,
                                 NDIS_HANDLE ConfigurationHandle, PNDIS_STRING Keyword,
                                 NDIS_PARAMETER_TYPE ParameterType);
VOID NTAPI NdisWriteConfiguration(PNDIS_STATUS Status, NDIS_HANDLE ConfigurationHandle, PNDIS_STRING Keyword,
                                  PNDIS_CONFIGURATION_PARAMETER ParameterValue);
VOID NTAPI NdisCloseConfiguration(NDIS_HANDLE ConfigurationHandle);
// The "NetworkAddress" value as bytes (owned by NDIS until the handle closes).
VOID NTAPI NdisReadNetworkAddress(PNDIS_STATUS Status, PVOID* NetworkAddress, PUINT NetworkAddressLength,
                                  NDIS_HANDLE ConfigurationHandle);

} // extern "C"

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

extern "C" {

// All PASSIVE_LEVEL. Opens a file that travels with the driver and reads it
// whole; NdisMapFile gives its contents until NdisUnmapFile.
VOID NTAPI NdisOpenFile(PNDIS_STATUS Status, PNDIS_HANDLE FileHandle, PUINT FileLength, PNDIS_STRING FileName,
                        NDIS_PHYSICAL_ADDRESS HighestAcceptableAddress);
VOID NTAPI NdisCloseFile(NDIS_HANDLE FileHandle);
VOID NTAPI NdisMapFile(PNDIS_STATUS Status, PVOID* MappedBuffer, NDIS_HANDLE FileHandle);
VOID NTAPI NdisUnmapFile(NDIS_HANDLE FileHandle);

} // extern "C"

// ---------------------------------------------------------------------------
// The miniport's handler set
// ---------------------------------------------------------------------------

// Each runs at the IRQL NDIS documents for it: initialise, halt, PnP events
// at PASSIVE_LEVEL; query, set, send, return, reset and check-for-hang at up
// to DISPATCH_LEVEL.
typedef BOOLEAN(NTAPI* W_CHECK_FOR_HANG_HANDLER)(NDIS_HANDLE MiniportAdapterContext);
typedef VOID(NTAPI* W_DISABLE_INTERRUPT_HANDLER)(NDIS_HANDLE MiniportAdapterContext);
typedef VOID(NTAPI* W_ENABLE_INTERRUPT_HANDLER)(NDIS_HANDLE MiniportAdapterContext);
typedef VOID(NTAPI* W_HALT_HANDLER)(NDIS_HANDLE MiniportAdapterContext);
typedef VOID(NTAPI* W_HANDLE_INTERRUPT_HANDLER)(NDIS_HANDLE MiniportAdapterContext);
typedef NDIS_STATUS(NTAPI* W_INITIALIZE_HANDLER)(PNDIS_STATUS OpenErrorStatus, PUINT SelectedMediumIndex,
                                                 PNDIS_MEDIUM MediumArray, UINT MediumArraySize,
                                                 NDIS_HANDLE MiniportAdapterHandle,
                                                 NDIS_HANDLE WrapperConfigurationContext);
typedef VOID(NTAPI* W_ISR_HANDLER)(PBOOLEAN InterruptRecognized, PBOOLEAN QueueMiniportHandleInterrupt,
                                   NDIS_HANDLE MiniportAdapterContext);
typedef NDIS_STATUS(NTAPI* W_QUERY_INFORMATION_HANDLER)(NDIS_HANDLE MiniportAdapterContext, NDIS_OID Oid,
                                                        PVOID InformationBuffer, ULONG InformationBufferLength,
                                                        PULONG BytesWritten, PULONG BytesNeeded);
typedef NDIS_STATUS(NTAPI* W_RECONFIGURE_HANDLER)(PNDIS_STATUS OpenErrorStatus, NDIS_HANDLE MiniportAdapterContext,
                                                  NDIS_HANDLE WrapperConfigurationContext);
typedef NDIS_STATUS(NTAPI* W_RESET_HANDLER)(PBOOLEAN AddressingReset, NDIS_HANDLE MiniportAdapterContext);
typedef NDIS_STATUS(NTAPI* W_SEND_HANDLER)(NDIS_HANDLE MiniportAdapterContext, PNDIS_PACKET Packet, UINT Flags);
typedef NDIS_STATUS(NTAPI* W_SET_INFORMATION_HANDLER)(NDIS_HANDLE MiniportAdapterContext, NDIS_OID Oid,
                                                      PVOID InformationBuffer, ULONG InformationBufferLength,
                                                      PULONG BytesRead, PULONG BytesNeeded);
typedef NDIS_STATUS(NTAPI* W_TRANSFER_DATA_HANDLER)(PNDIS_PACKET Packet, PUINT BytesTransferred,
                                                    NDIS_HANDLE MiniportAdapterContext,
                                                    NDIS_HANDLE MiniportReceiveContext, UINT ByteOffset,
                                                    UINT BytesToTransfer);
typedef VOID(NTAPI* W_RETURN_PACKET_HANDLER)(NDIS_HANDLE MiniportAdapterContext, PNDIS_PACKET Packet);
typedef VOID(NTAPI* W_SEND_PACKETS_HANDLER)(NDIS_HANDLE MiniportAdapterContext, PPNDIS_PACKET PacketArray,
                                            UINT NumberOfPackets);
typedef VOID(NTAPI* W_ALLOCATE_COMPLETE_HANDLER)(NDIS_HANDLE MiniportAdapterContext, PVOID VirtualAddress,
                                                 NDIS_PHYSICAL_ADDRESS* PhysicalAddress, ULONG Length,
                                                 PVOID Context);
// The connection-oriented handlers; this miniport registers none.
typedef NDIS_STATUS(NTAPI* W_CO_CREATE_VC_HANDLER)(NDIS_HANDLE MiniportAdapterContext, NDIS_HANDLE NdisVcHandle,
                                                   PNDIS_HANDLE MiniportVcContext);
typedef NDIS_STATUS(NTAPI* W_CO_DELETE_VC_HANDLER)(NDIS_HANDLE MiniportVcContext);
typedef NDIS_STATUS(NTAPI* W_CO_ACTIVATE_VC_HANDLER)(NDIS_HANDLE MiniportVcContext, PVOID CallParameters);
typedef NDIS_STATUS(NTAPI* W_CO_DEACTIVATE_VC_HANDLER)(NDIS_HANDLE MiniportVcContext);
typedef VOID(NTAPI* W_CO_SEND_PACKETS_HANDLER)(NDIS_HANDLE MiniportVcContext, PPNDIS_PACKET PacketArray,
                                               UINT NumberOfPackets);
typedef NDIS_STATUS(NTAPI* W_CO_REQUEST_HANDLER)(NDIS_HANDLE MiniportAdapterContext, NDIS_HANDLE MiniportVcContext,
                                                 PVOID NdisRequest);
typedef VOID(NTAPI* W_CANCEL_SEND_PACKETS_HANDLER)(NDIS_HANDLE MiniportAdapterContext, PVOID CancelId);
typedef VOID(NTAPI* W_PNP_EVENT_NOTIFY_HANDLER)(NDIS_HANDLE MiniportAdapterContext, NDIS_DEVICE_PNP_EVENT PnPEvent,
                                                PVOID InformationBuffer, ULONG InformationBufferLength);
typedef VOID(NTAPI* W_MINIPORT_SHUTDOWN_HANDLER)(PVOID ShutdownContext);
typedef W_MINIPORT_SHUTDOWN_HANDLER ADAPTER_SHUTDOWN_HANDLER;

// The 5.1 layout; a 5.0 miniport registers the same structure cut before
// CancelSendPacketsHandler (NDIS50_MINIPORT_CHARACTERISTICS_LENGTH).
struct NDIS_MINIPORT_CHARACTERISTICS {
    UCHAR MajorNdisVersion;
    UCHAR MinorNdisVersion;
    UINT Reserved;
    W_CHECK_FOR_HANG_HANDLER CheckForHangHandler;
    W_DISABLE_INTERRUPT_HANDLER DisableInterruptHandler;
    W_ENABLE_INTERRUPT_HANDLER EnableInterruptHandler;
    W_HALT_HANDLER HaltHandler;
    W_HANDLE_INTERRUPT_HANDLER HandleInterruptHandler;
    W_INITIALIZE_HANDLER InitializeHandler;
    W_ISR_HANDLER ISRHandler;
    W_QUERY_INFORMATION_HANDLER QueryInformationHandler;
    W_RECONFIGURE_HANDLER ReconfigureHandler;
    W_RESET_HANDLER ResetHandler;
    W_SEND_HANDLER SendHandler;
    W_SET_INFORMATION_HANDLER SetInformationHandler;
    W_TRANSFER_DATA_HANDLER TransferDataHandler;
    // NDIS 4.0
    W_RETURN_PACKET_HANDLER ReturnPacketHandler;
    W_SEND_PACKETS_HANDLER SendPacketsHandler;
    W_ALLOCATE_COMPLETE_HANDLER AllocateCompleteHandler;
    // NDIS 5.0
    W_CO_CREATE_VC_HANDLER CoCreateVcHandler;
    W_CO_DELETE_VC_HANDLER CoDeleteVcHandler;
    W_CO_ACTIVATE_VC_HANDLER CoActivateVcHandler;
    W_CO_DEACTIVATE_VC_HANDLER CoDeactivateVcHandler;
    W_CO_SEND_PACKETS_HANDLER CoSendPacketsHandler;
    W_CO_REQUEST_HANDLER CoRequestHandler;
    // NDIS 5.1
    W_CANCEL_SEND_PACKETS_HANDLER CancelSendPacketsHandler;
    W_PNP_EVENT_NOTIFY_HANDLER PnPEventNotifyHandler;
    W_MINIPORT_SHUTDOWN_HANDLER AdapterShutdownHandler;
    PVOID Reserved1;
    PVOID Reserved2;
    PVOID Reserved3;
    PVOID Reserved4;
};
typedef NDIS_MINIPORT_CHARACTERISTICS* PNDIS_MINIPORT_CHARACTERISTICS;

inline constexpr UINT NDIS50_MINIPORT_CHARACTERISTICS_LENGTH =
    offsetof(NDIS_MINIPORT_CHARACTERISTICS, CancelSendPacketsHandler);
inline constexpr UINT NDIS51_MINIPORT_CHARACTERISTICS_LENGTH = sizeof(NDIS_MINIPORT_CHARACTERISTICS);
ZEL_ASSERT_OFFSET_32(NDIS_MINIPORT_CHARACTERISTICS, CheckForHangHandler, 8);
ZEL_ASSERT_OFFSET_32(NDIS_MINIPORT_CHARACTERISTICS, ReturnPacketHandler, 60);
ZEL_ASSERT_OFFSET_32(NDIS_MINIPORT_CHARACTERISTICS, CoCreateVcHandler, 72);
ZEL_ASSERT_SIZE_32(NDIS_MINIPORT_CHARACTERISTICS, 124);
#if ZEL_PLATFORM_I386_ABI
static_assert(NDIS50_MINIPORT_CHARACTERISTICS_LENGTH == 96, "NDIS 5.0 characteristics length");
#endif

extern "C" {

// PASSIVE_LEVEL, from DriverEntry with its two arguments (the other two are 0).
VOID NTAPI NdisInitializeWrapper(PNDIS_HANDLE NdisWrapperHandle, PVOID SystemSpecific1, PVOID SystemSpecific2,
                                 PVOID SystemSpecific3);
VOID NTAPI NdisTerminateWrapper(NDIS_HANDLE NdisWrapperHandle, PVOID SystemSpecific);

// PASSIVE_LEVEL, from DriverEntry. NDIS_STATUS_BAD_VERSION or
// NDIS_STATUS_BAD_CHARACTERISTICS when this NDIS does not take the version or
// length given.
NDIS_STATUS NTAPI NdisMRegisterMiniport(NDIS_HANDLE NdisWrapperHandle,
                                        PNDIS_MINIPORT_CHARACTERISTICS MiniportCharacteristics,
                                        UINT CharacteristicsLength);

// PASSIVE_LEVEL, from the initialise handler, before any indication.
VOID NTAPI NdisMSetAttributesEx(NDIS_HANDLE MiniportAdapterHandle, NDIS_HANDLE MiniportAdapterContext,
                                UINT CheckForHangTimeInSeconds, ULONG AttributeFlags, NDIS_INTERFACE_TYPE AdapterType);

// PASSIVE_LEVEL. Any output may be null.
VOID NTAPI NdisMGetDeviceProperty(NDIS_HANDLE MiniportAdapterHandle, PDEVICE_OBJECT* PhysicalDeviceObject,
                                  PDEVICE_OBJECT* FunctionalDeviceObject, PDEVICE_OBJECT* NextDeviceObject,
                                  PVOID* AllocatedResources, PVOID* AllocatedResourcesTranslated);

// PASSIVE_LEVEL. Only an NDIS 5.0 miniport registers a shutdown handler here;
// 5.1 gives it in its characteristics.
VOID NTAPI NdisMRegisterAdapterShutdownHandler(NDIS_HANDLE MiniportHandle, PVOID ShutdownContext,
                                               ADAPTER_SHUTDOWN_HANDLER ShutdownHandler);
VOID NTAPI NdisMDeregisterAdapterShutdownHandler(NDIS_HANDLE MiniportHandle);

// Up to DISPATCH_LEVEL. Completes the one query or set request the miniport
// answered with NDIS_STATUS_PENDING.
VOID NTAPI NdisMQueryInformationComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status);
VOID NTAPI NdisMSetInformationComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status);

} // extern "C"

// ---------------------------------------------------------------------------
// The miniport block: what NDIS keeps per adapter. Its handle is the miniport
// adapter handle. The driver reads nothing of it and only calls the indication
// entries below, as NDIS's own macros do.
// ---------------------------------------------------------------------------

typedef VOID(NTAPI* NDIS_PACKET_INDICATE_HANDLER)(NDIS_HANDLE Miniport, PPNDIS_PACKET PacketArray,
                                                  UINT NumberOfPackets);
typedef VOID(NTAPI* NDIS_M_SEND_COMPLETE_HANDLER)(NDIS_HANDLE MiniportAdapterHandle, PNDIS_PACKET Packet,
                                                  NDIS_STATUS Status);
typedef VOID(NTAPI* NDIS_M_SEND_RESOURCES_HANDLER)(NDIS_HANDLE MiniportAdapterHandle);
typedef VOID(NTAPI* NDIS_M_RESET_COMPLETE_HANDLER)(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status,
                                                   BOOLEAN AddressingReset);
typedef VOID(NTAPI* NDIS_M_STATUS_HANDLER)(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS GeneralStatus,
                                           PVOID StatusBuffer, UINT StatusBufferSize);
typedef VOID(NTAPI* NDIS_M_STS_COMPLETE_HANDLER)(NDIS_HANDLE MiniportAdapterHandle);
typedef VOID(NTAPI* NDIS_M_REQ_COMPLETE_HANDLER)(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status);

struct NDIS_MINIPORT_BLOCK {
    PVOID Signature;
    PNDIS_MINIPORT_BLOCK NextMiniport;
    PVOID DriverHandle;
    NDIS_HANDLE MiniportAdapterContext;
    UNICODE_STRING MiniportName;
    PVOID BindPaths;
    NDIS_HANDLE OpenQueue;
    struct {
        KSPIN_LOCK SpinLock;
        USHORT ReferenceCount;
        BOOLEAN Closing;
    } ShortRef;
    NDIS_HANDLE DeviceContext;
    UCHAR Padding1;
    UCHAR LockAcquired;
    UCHAR PmodeOpens;
    UCHAR AssignedProcessor;
    KSPIN_LOCK Lock;
    PVOID MediaRequest;
    PVOID Interrupt;
    ULONG Flags;
    ULONG PnPFlags;
    LIST_ENTRY PacketList;
    PNDIS_PACKET FirstPendingPacket;
    PNDIS_PACKET ReturnPacketsQueue;
    ULONG RequestBuffer;
    PVOID SetMCastBuffer;
    PNDIS_MINIPORT_BLOCK PrimaryMiniport;
    PVOID WrapperContext;
    PVOID BusDataContext;
    ULONG PnPCapabilities;
    PVOID Resources;
    NDIS_TIMER WakeUpDpcTimer;
    UNICODE_STRING BaseName;
    UNICODE_STRING SymbolicLinkName;
    ULONG CheckForHangSeconds;
    USHORT CFHangTicks;
    USHORT CFHangCurrentTick;
    NDIS_STATUS ResetStatus;
    NDIS_HANDLE ResetOpen;
    PVOID FilterDbs[4];
    NDIS_PACKET_INDICATE_HANDLER PacketIndicateHandler;
    NDIS_M_SEND_COMPLETE_HANDLER SendCompleteHandler;
    NDIS_M_SEND_RESOURCES_HANDLER SendResourcesHandler;
    NDIS_M_RESET_COMPLETE_HANDLER ResetCompleteHandler;
    NDIS_MEDIUM MediaType;
    ULONG BusNumber;
    NDIS_INTERFACE_TYPE BusType;
    NDIS_INTERFACE_TYPE AdapterType;
    PDEVICE_OBJECT DeviceObject;
    PDEVICE_OBJECT PhysicalDeviceObject;
    PDEVICE_OBJECT NextDeviceObject;
    PVOID MapRegisters;
    PVOID CallMgrAfList;
    PVOID MiniportThread;
    PVOID SetInfoBuf;
    USHORT SetInfoBufLen;
    USHORT MaxSendPackets;
    NDIS_STATUS FakeStatus;
    PVOID LockHandler;
    PUNICODE_STRING pAdapterInstanceName;
    PNDIS_MINIPORT_TIMER TimerQueue;
    UINT MacOptions;
    PVOID PendingRequest;
    UINT MaximumLongAddresses;
    UINT MaximumShortAddresses;
    UINT CurrentLookahead;
    UINT MaximumLookahead;
    W_HANDLE_INTERRUPT_HANDLER HandleInterruptHandler;
    W_DISABLE_INTERRUPT_HANDLER DisableInterruptHandler;
    W_ENABLE_INTERRUPT_HANDLER EnableInterruptHandler;
    W_SEND_PACKETS_HANDLER SendPacketsHandler;
    PVOID DeferredSendHandler;
    PVOID EthRxIndicateHandler;
    PVOID TrRxIndicateHandler;
    PVOID FddiRxIndicateHandler;
    PVOID EthRxCompleteHandler;
    PVOID TrRxCompleteHandler;
    PVOID FddiRxCompleteHandler;
    NDIS_M_STATUS_HANDLER StatusHandler;
    NDIS_M_STS_COMPLETE_HANDLER StatusCompleteHandler;
    PVOID TDCompleteHandler;
    NDIS_M_REQ_COMPLETE_HANDLER QueryCompleteHandler;
    NDIS_M_REQ_COMPLETE_HANDLER SetCompleteHandler;
};
ZEL_ASSERT_OFFSET_32(NDIS_MINIPORT_BLOCK, WakeUpDpcTimer, 112);
ZEL_ASSERT_OFFSET_32(NDIS_MINIPORT_BLOCK, PacketIndicateHandler, 232);
ZEL_ASSERT_OFFSET_32(NDIS_MINIPORT_BLOCK, SendCompleteHandler, 236);
ZEL_ASSERT_OFFSET_32(NDIS_MINIPORT_BLOCK, SendResourcesHandler, 240);
ZEL_ASSERT_OFFSET_32(NDIS_MINIPORT_BLOCK, ResetCompleteHandler, 244);
ZEL_ASSERT_OFFSET_32(NDIS_MINIPORT_BLOCK, StatusHandler, 380);
ZEL_ASSERT_OFFSET_32(NDIS_MINIPORT_BLOCK, StatusCompleteHandler, 384);
ZEL_ASSERT_OFFSET_32(NDIS_MINIPORT_BLOCK, QueryCompleteHandler, 392);
ZEL_ASSERT_OFFSET_32(NDIS_MINIPORT_BLOCK, SetCompleteHandler, 396);

inline PNDIS_MINIPORT_BLOCK ndisMiniportBlock(NDIS_HANDLE miniportAdapterHandle)
{
    return static_cast<PNDIS_MINIPORT_BLOCK>(miniportAdapterHandle);
}

// Up to DISPATCH_LEVEL. Hands a packet given to the send handler back to NDIS.
inline void NdisMSendComplete(NDIS_HANDLE miniport, PNDIS_PACKET packet, NDIS_STATUS status)
{
    ndisMiniportBlock(miniport)->SendCompleteHandler(miniport, packet, status);
}

// Up to DISPATCH_LEVEL. Tells NDIS that sends refused for want of resources
// may be tried again.
inline void NdisMSendResourcesAvailable(NDIS_HANDLE miniport)
{
    ndisMiniportBlock(miniport)->SendResourcesHandler(miniport);
}

// Up to DISPATCH_LEVEL. Completes a reset answered with NDIS_STATUS_PENDING.
inline void NdisMResetComplete(NDIS_HANDLE miniport, NDIS_STATUS status, BOOLEAN addressingReset)
{
    ndisMiniportBlock(miniport)->ResetCompleteHandler(miniport, status, addressingReset);
}

// Up to DISPATCH_LEVEL. A packet whose out-of-band status is
// NDIS_STATUS_RESOURCES is copied during the call and is the miniport's again
// on return; any other comes back through the return-packet handler.
inline void NdisMIndicateReceivePacket(NDIS_HANDLE miniport, PPNDIS_PACKET packets, UINT count)
{
    ndisMiniportBlock(miniport)->PacketIndicateHandler(miniport, packets, count);
}

// Up to DISPATCH_LEVEL. A status indication, then its completion.
inline void NdisMIndicateStatus(NDIS_HANDLE miniport, NDIS_STATUS generalStatus, PVOID statusBuffer,
                                UINT statusBufferSize)
{
    ndisMiniportBlock(miniport)->StatusHandler(miniport, generalStatus, statusBuffer, statusBufferSize);
}
inline void NdisMIndicateStatusComplete(NDIS_HANDLE miniport)
{
    ndisMiniportBlock(miniport)->StatusCompleteHandler(miniport);
}
