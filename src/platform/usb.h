#pragma once
// The USB bus interface (USBD.SYS) and the I/O request packets that carry USB
// requests down the device stack.
//
// A USB request is a URB sent to the next lower device object (from
// NdisMGetDeviceProperty) in an IRP of major function internal device control
// with IOCTL_INTERNAL_USB_SUBMIT_URB; the URB is the first argument of the
// stack location. The completion routine runs at up to DISPATCH_LEVEL and
// returns STATUS_MORE_PROCESSING_REQUIRED when the driver keeps the IRP to
// reuse or free it; IoCancelIrp asks for a request in flight to end.
//
// Layouts are those of the 32-bit kernel, asserted in the i386 image only.

#include "platform/kernel.h"

// ---------------------------------------------------------------------------
// Device objects
// ---------------------------------------------------------------------------

typedef CHAR CCHAR;

struct FILE_OBJECT;
typedef FILE_OBJECT* PFILE_OBJECT;

// The driver reads only StackSize: the stack locations an IRP sent to this
// device needs. What follows it belongs to the I/O manager.
struct DEVICE_OBJECT {
    CSHORT Type;
    USHORT Size;
    LONG ReferenceCount;
    PDRIVER_OBJECT DriverObject;
    DEVICE_OBJECT* NextDevice;
    DEVICE_OBJECT* AttachedDevice;
    PIRP CurrentIrp;
    PVOID Timer;
    ULONG Flags;
    ULONG Characteristics;
    PVOID Vpb;
    PVOID DeviceExtension;
    ULONG DeviceType;
    CCHAR StackSize;
    // Queue, AlignmentRequirement, DeviceQueue, Dpc, ActiveThreadCount,
    // SecurityDescriptor, DeviceLock, SectorSize, Spare1, DeviceObjectExtension
    // and Reserved of the 32-bit layout.
    UCHAR IoManagerReserved[0xB8 - 0x31];
};
ZEL_ASSERT_OFFSET_32(DEVICE_OBJECT, DeviceExtension, 0x28);
ZEL_ASSERT_OFFSET_32(DEVICE_OBJECT, StackSize, 0x30);
ZEL_ASSERT_SIZE_32(DEVICE_OBJECT, 0xB8);

// ---------------------------------------------------------------------------
// I/O request packets
// ---------------------------------------------------------------------------

// Runs when the lower driver completes the IRP; Context as given when the
// routine was set.
typedef NTSTATUS(NTAPI* PIO_COMPLETION_ROUTINE)(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context);

struct IO_STATUS_BLOCK {
    union {
        NTSTATUS Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
};
typedef IO_STATUS_BLOCK* PIO_STATUS_BLOCK;
ZEL_ASSERT_SIZE_32(IO_STATUS_BLOCK, 8);

inline constexpr UCHAR IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0F;

// IO_STACK_LOCATION.Control: when the completion routine is called.
inline constexpr UCHAR SL_PENDING_RETURNED = 0x01;
inline constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
inline constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
inline constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;

struct IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    union {
        struct {
            ULONG OutputBufferLength;
            ULONG InputBufferLength;
            ULONG IoControlCode;
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct {
            PVOID Argument1;
            PVOID Argument2;
            PVOID Argument3;
            PVOID Argument4;
        } Others;
    } Parameters;
    PDEVICE_OBJECT DeviceObject;
    PFILE_OBJECT FileObject;
    PIO_COMPLETION_ROUTINE CompletionRoutine;
    PVOID Context;
};
typedef IO_STACK_LOCATION* PIO_STACK_LOCATION;
ZEL_ASSERT_OFFSET_32(IO_STACK_LOCATION, Parameters, 4);
ZEL_ASSERT_OFFSET_32(IO_STACK_LOCATION, DeviceObject, 0x14);
ZEL_ASSERT_OFFSET_32(IO_STACK_LOCATION, CompletionRoutine, 0x1C);
ZEL_ASSERT_SIZE_32(IO_STACK_LOCATION, 0x24);

typedef VOID(NTAPI* PDRIVER_CANCEL)(PDEVICE_OBJECT DeviceObject, PIRP Irp);

// The IRP header; StackCount stack locations follow it in the same block.
// CurrentLocation counts down from StackCount + 1 as the IRP is passed down,
// and Tail.Overlay.CurrentStackLocation points at the location of the driver
// that has the IRP now.
struct IRP {
    CSHORT Type;
    USHORT Size;
    PMDL MdlAddress;
    ULONG Flags;
    union {
        IRP* MasterIrp;
        LONG IrpCount;
        PVOID SystemBuffer;
    } AssociatedIrp;
    LIST_ENTRY ThreadListEntry;
    IO_STATUS_BLOCK IoStatus;
    KPROCESSOR_MODE RequestorMode;
    BOOLEAN PendingReturned;
    CHAR StackCount;
    CHAR CurrentLocation;
    BOOLEAN Cancel;
    KIRQL CancelIrql;
    CCHAR ApcEnvironment;
    UCHAR AllocationFlags;
    PIO_STATUS_BLOCK UserIosb;
    PKEVENT UserEvent;
    union {
        struct {
            PVOID UserApcRoutine;
            PVOID UserApcContext;
        } AsynchronousParameters;
        LARGE_INTEGER AllocationSize;
    } Overlay;
    PDRIVER_CANCEL CancelRoutine;
    PVOID UserBuffer;
    union {
        struct {
            PVOID DriverContext[4];
            PETHREAD Thread;
            PCHAR AuxiliaryBuffer;
            LIST_ENTRY ListEntry;
            PIO_STACK_LOCATION CurrentStackLocation;
            PFILE_OBJECT OriginalFileObject;
        } Overlay;
        // The I/O manager's completion APC of the 32-bit layout.
        UCHAR Apc[0x30];
        PVOID CompletionKey;
    } Tail;
};
ZEL_ASSERT_OFFSET_32(IRP, IoStatus, 0x18);
ZEL_ASSERT_OFFSET_32(IRP, StackCount, 0x22);
ZEL_ASSERT_OFFSET_32(IRP, Cancel, 0x24);
ZEL_ASSERT_OFFSET_32(IRP, CancelRoutine, 0x38);
ZEL_ASSERT_OFFSET_32(IRP, Tail, 0x40);
ZEL_ASSERT_OFFSET_32(IRP, Tail.Overlay.CurrentStackLocation, 0x60);
ZEL_ASSERT_SIZE_32(IRP, 0x70);

extern "C" {

// Up to DISPATCH_LEVEL. An IRP with StackSize stack locations, or null; the
// driver frees its own IRPs with IoFreeIrp.
PIRP NTAPI IoAllocateIrp(CCHAR StackSize, BOOLEAN ChargeQuota);
VOID NTAPI IoFreeIrp(PIRP Irp);
// Up to DISPATCH_LEVEL. Makes a completed IRP of the driver's own ready to be
// sent again, its status set to Status.
VOID NTAPI IoReuseIrp(PIRP Irp, NTSTATUS Status);
// Up to DISPATCH_LEVEL. Passes the IRP to the driver of DeviceObject with its
// next stack location; STATUS_PENDING when it completes later.
NTSTATUS FASTCALL IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
// Up to DISPATCH_LEVEL. Asks the driver that holds the IRP to end it; TRUE
// when a cancel routine was called.
BOOLEAN NTAPI IoCancelIrp(PIRP Irp);

} // extern "C"

inline NTSTATUS IoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp) { return IofCallDriver(deviceObject, irp); }

inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) { return irp->Tail.Overlay.CurrentStackLocation - 1; }

inline void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context, BOOLEAN invokeOnSuccess,
                                   BOOLEAN invokeOnError, BOOLEAN invokeOnCancel)
{
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->CompletionRoutine = routine;
    next->Context = context;
    next->Control = 0;
    if (invokeOnSuccess)
        next->Control |= SL_INVOKE_ON_SUCCESS;
    if (invokeOnError)
        next->Control |= SL_INVOKE_ON_ERROR;
    if (invokeOnCancel)
        next->Control |= SL_INVOKE_ON_CANCEL;
}

// ---------------------------------------------------------------------------
// Pool memory the USB stack hands out
// ---------------------------------------------------------------------------

extern "C" {

// Up to DISPATCH_LEVEL. Frees a block the system allocated for the driver
// (a configuration request from USBD_CreateConfigurationRequestEx).
VOID NTAPI ExFreePool(PVOID P);

} // extern "C"

// ---------------------------------------------------------------------------
// Device control codes
// ---------------------------------------------------------------------------

constexpr ULONG CTL_CODE(ULONG deviceType, ULONG function, ULONG method, ULONG access)
{
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}
inline constexpr ULONG FILE_DEVICE_USB = 0x22;
inline constexpr ULONG METHOD_NEITHER = 3;
inline constexpr ULONG FILE_ANY_ACCESS = 0;
inline constexpr ULONG USB_SUBMIT_URB = 0;

inline constexpr ULONG IOCTL_INTERNAL_USB_SUBMIT_URB = CTL_CODE(FILE_DEVICE_USB, USB_SUBMIT_URB, METHOD_NEITHER,
                                                                FILE_ANY_ACCESS);
static_assert(IOCTL_INTERNAL_USB_SUBMIT_URB == 0x220003);

// ---------------------------------------------------------------------------
// Standard USB descriptors (bus format, byte-packed)
// ---------------------------------------------------------------------------

inline constexpr UCHAR USB_DEVICE_DESCRIPTOR_TYPE = 1;
inline constexpr UCHAR USB_CONFIGURATION_DESCRIPTOR_TYPE = 2;
inline constexpr UCHAR USB_INTERFACE_DESCRIPTOR_TYPE = 4;
inline constexpr UCHAR USB_ENDPOINT_DESCRIPTOR_TYPE = 5;

// bEndpointAddress: bit 7 set for an IN endpoint (device to host).
inline constexpr UCHAR USB_ENDPOINT_DIRECTION_MASK = 0x80;
// bmAttributes of an endpoint: the transfer type in bits 0-1.
inline constexpr UCHAR USB_ENDPOINT_TYPE_MASK = 0x03;
inline constexpr UCHAR USB_ENDPOINT_TYPE_CONTROL = 0;
inline constexpr UCHAR USB_ENDPOINT_TYPE_ISOCHRONOUS = 1;
inline constexpr UCHAR USB_ENDPOINT_TYPE_BULK = 2;
inline constexpr UCHAR USB_ENDPOINT_TYPE_INTERRUPT = 3;

#pragma pack(push, 1)
struct USB_DEVICE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT bcdUSB;
    UCHAR bDeviceClass;
    UCHAR bDeviceSubClass;
    UCHAR bDeviceProtocol;
    UCHAR bMaxPacketSize0;
    USHORT idVendor;
    USHORT idProduct;
    USHORT bcdDevice;
    UCHAR iManufacturer;
    UCHAR iProduct;
    UCHAR iSerialNumber;
    UCHAR bNumConfigurations;
};

// Followed, within wTotalLength bytes, by the interface and endpoint
// descriptors of the configuration.
struct USB_CONFIGURATION_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT wTotalLength;
    UCHAR bNumInterfaces;
    UCHAR bConfigurationValue;
    UCHAR iConfiguration;
    UCHAR bmAttributes;
    UCHAR MaxPower;
};

struct USB_INTERFACE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bInterfaceNumber;
    UCHAR bAlternateSetting;
    UCHAR bNumEndpoints;
    UCHAR bInterfaceClass;
    UCHAR bInterfaceSubClass;
    UCHAR bInterfaceProtocol;
    UCHAR iInterface;
};

struct USB_ENDPOINT_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bEndpointAddress;
    UCHAR bmAttributes;
    USHORT wMaxPacketSize;
    UCHAR bInterval;
};
#pragma pack(pop)
typedef USB_DEVICE_DESCRIPTOR* PUSB_DEVICE_DESCRIPTOR;
typedef USB_CONFIGURATION_DESCRIPTOR* PUSB_CONFIGURATION_DESCRIPTOR;
typedef USB_INTERFACE_DESCRIPTOR* PUSB_INTERFACE_DESCRIPTOR;
typedef USB_ENDPOINT_DESCRIPTOR* PUSB_ENDPOINT_DESCRIPTOR;
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18);
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9);
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9);
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7);

// ---------------------------------------------------------------------------
// Interface and pipe information of a selected configuration
// ---------------------------------------------------------------------------

typedef LONG USBD_STATUS;
typedef PVOID USBD_PIPE_HANDLE;
typedef PVOID USBD_CONFIGURATION_HANDLE;
typedef PVOID USBD_INTERFACE_HANDLE;

enum USBD_PIPE_TYPE : int32_t {
    UsbdPipeTypeControl = 0,
    UsbdPipeTypeIsochronous = 1,
    UsbdPipeTypeBulk = 2,
    UsbdPipeTypeInterrupt = 3,
};

// One pipe of an interface. The driver sets MaximumTransferSize and
// PipeFlags before the selection; the USB stack fills the rest.
struct USBD_PIPE_INFORMATION {
    USHORT MaximumPacketSize;
    UCHAR EndpointAddress;
    UCHAR Interval;
    USBD_PIPE_TYPE PipeType;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG MaximumTransferSize;
    ULONG PipeFlags;
};
typedef USBD_PIPE_INFORMATION* PUSBD_PIPE_INFORMATION;
ZEL_ASSERT_OFFSET_32(USBD_PIPE_INFORMATION, PipeHandle, 8);
ZEL_ASSERT_SIZE_32(USBD_PIPE_INFORMATION, 20);

// Length covers the header and NumberOfPipes pipe records.
struct USBD_INTERFACE_INFORMATION {
    USHORT Length;
    UCHAR InterfaceNumber;
    UCHAR AlternateSetting;
    UCHAR Class;
    UCHAR SubClass;
    UCHAR Protocol;
    UCHAR Reserved;
    USBD_INTERFACE_HANDLE InterfaceHandle;
    ULONG NumberOfPipes;
    USBD_PIPE_INFORMATION Pipes[1];
};
typedef USBD_INTERFACE_INFORMATION* PUSBD_INTERFACE_INFORMATION;
ZEL_ASSERT_OFFSET_32(USBD_INTERFACE_INFORMATION, NumberOfPipes, 12);
ZEL_ASSERT_OFFSET_32(USBD_INTERFACE_INFORMATION, Pipes, 16);

// The size of an interface information record of n pipes.
constexpr ULONG usbdInterfaceInformationSize(ULONG pipes)
{
    return static_cast<ULONG>(offsetof(USBD_INTERFACE_INFORMATION, Pipes) + pipes * sizeof(USBD_PIPE_INFORMATION));
}

// One interface to select; the list given to
// USBD_CreateConfigurationRequestEx ends with an entry whose
// InterfaceDescriptor is null.
struct USBD_INTERFACE_LIST_ENTRY {
    PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
    PUSBD_INTERFACE_INFORMATION Interface;
};
typedef USBD_INTERFACE_LIST_ENTRY* PUSBD_INTERFACE_LIST_ENTRY;
ZEL_ASSERT_SIZE_32(USBD_INTERFACE_LIST_ENTRY, 8);

// ---------------------------------------------------------------------------
// USB request blocks
// ---------------------------------------------------------------------------

inline constexpr USHORT URB_FUNCTION_SELECT_CONFIGURATION = 0x0000;
inline constexpr USHORT URB_FUNCTION_ABORT_PIPE = 0x0002;
inline constexpr USHORT URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER = 0x0009;
inline constexpr USHORT URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE = 0x000B;
inline constexpr USHORT URB_FUNCTION_VENDOR_DEVICE = 0x0017;
inline constexpr USHORT URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL = 0x001E;

// TransferFlags.
inline constexpr ULONG USBD_TRANSFER_DIRECTION_OUT = 0;
inline constexpr ULONG USBD_TRANSFER_DIRECTION_IN = 1;
inline constexpr ULONG USBD_SHORT_TRANSFER_OK = 2;

// Any value above this does not bound a pipe's transfers.
inline constexpr ULONG USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE_UNBOUNDED = 0xFFFFFFFF;

struct URB;
typedef URB* PURB;

struct URB_HEADER {
    USHORT Length;
    USHORT Function;
    USBD_STATUS Status;
    PVOID UsbdDeviceHandle;
    ULONG UsbdFlags;
};
ZEL_ASSERT_SIZE_32(URB_HEADER, 16);

// Scratch of the host controller driver.
struct URB_HCD_AREA {
    PVOID Reserved8[8];
};
ZEL_ASSERT_SIZE_32(URB_HCD_AREA, 32);

struct URB_SELECT_CONFIGURATION {
    URB_HEADER Hdr;
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface;  // one per selected interface
};
ZEL_ASSERT_OFFSET_32(URB_SELECT_CONFIGURATION, Interface, 24);

struct URB_PIPE_REQUEST {
    URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG Reserved;
};
ZEL_ASSERT_SIZE_32(URB_PIPE_REQUEST, 24);

// TransferBufferLength is updated to the bytes moved when the request ends.
struct URB_BULK_OR_INTERRUPT_TRANSFER {
    URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    URB* UrbLink;
    URB_HCD_AREA hca;
};
ZEL_ASSERT_OFFSET_32(URB_BULK_OR_INTERRUPT_TRANSFER, TransferBufferLength, 24);
ZEL_ASSERT_SIZE_32(URB_BULK_OR_INTERRUPT_TRANSFER, 72);

struct URB_CONTROL_DESCRIPTOR_REQUEST {
    URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved0;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    URB* UrbLink;
    URB_HCD_AREA hca;
    USHORT Reserved1;
    UCHAR Index;
    UCHAR DescriptorType;
    USHORT LanguageId;
    USHORT Reserved2;
};
ZEL_ASSERT_OFFSET_32(URB_CONTROL_DESCRIPTOR_REQUEST, Index, 74);
ZEL_ASSERT_SIZE_32(URB_CONTROL_DESCRIPTOR_REQUEST, 80);

struct URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
    URB_HEADER Hdr;
    PVOID Reserved;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    URB* UrbLink;
    URB_HCD_AREA hca;
    UCHAR RequestTypeReservedBits;
    UCHAR Request;
    USHORT Value;
    USHORT Index;
    USHORT Reserved1;
};
ZEL_ASSERT_OFFSET_32(URB_CONTROL_VENDOR_OR_CLASS_REQUEST, Request, 73);
ZEL_ASSERT_OFFSET_32(URB_CONTROL_VENDOR_OR_CLASS_REQUEST, Value, 74);
ZEL_ASSERT_SIZE_32(URB_CONTROL_VENDOR_OR_CLASS_REQUEST, 80);

struct URB {
    union {
        URB_HEADER UrbHeader;
        URB_SELECT_CONFIGURATION UrbSelectConfiguration;
        URB_PIPE_REQUEST UrbPipeRequest;
        URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
        URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
        URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
    };
};

extern "C" {

// PASSIVE_LEVEL. Builds a select-configuration URB for the listed
// interfaces, filling each entry's Interface with its place inside the URB;
// the URB's header Length is its size. Null when memory is short. Free it
// with ExFreePool.
PURB NTAPI USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                             PUSBD_INTERFACE_LIST_ENTRY InterfaceList);

// Any IRQL. The first interface descriptor at or after StartPosition, within
// wTotalLength bytes of the configuration, that matches every argument not
// -1; null when none does.
PUSB_INTERFACE_DESCRIPTOR NTAPI USBD_ParseConfigurationDescriptorEx(
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor, PVOID StartPosition, LONG InterfaceNumber,
    LONG AlternateSetting, LONG InterfaceClass, LONG InterfaceSubClass, LONG InterfaceProtocol);

} // extern "C"
