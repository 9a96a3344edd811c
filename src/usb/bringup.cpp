// Bring-up of the USB device: its descriptors, the target firmware download and the
// selection of the configuration whose pipes the rest of the bus layer uses.

#include "usb/bringup.h"

#include <cstring>

#include "base/byte_reader.h"
#include "base/scope_guard.h"
#include "ndis/adapter.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/os_memory.h"
#include "usb/firmware/firmware.h"
#include "usb/pipes.h"

namespace zel {

namespace {

constexpr size_t idProductOffset = 10;
constexpr size_t bcdDeviceOffset = 12;

// The chip each of our products carries. The product ids are the ones the INF
// lists under our vendor id; the older family's board is device 0x13 to the HAL.
struct ProductChip {
    uint16_t product;
    uint16_t deviceId;
};
constexpr uint16_t qn3300DeviceId = 0x0023;
constexpr ProductChip productChips[] = {
    {0x4C01, qn3300DeviceId},
    {0x4C02, 0x0013},
};

uint16_t descriptorField(const WLAN_DEV_INFO& adapter, size_t offset)
{
    const uint8_t* descriptor = adapter.pOsDevInfo->deviceDescriptor.get();
    if (!descriptor)
        return 0;
    ByteReader r{descriptor, deviceDescriptorSize};
    r.skip(offset);
    return r.le16();
}
constexpr uint32_t startStatusSize = 4;
constexpr uint32_t startedStatus = 0;
constexpr uint32_t addressShift = 8;  // the value field carries an address in 256-byte units
constexpr uint32_t addressUnit = 1u << addressShift;
constexpr ULONG settleMicroseconds = 100'000;

constexpr size_t configHeaderSize = sizeof(USB_CONFIGURATION_DESCRIPTOR);
constexpr size_t interfaceSize = sizeof(USB_INTERFACE_DESCRIPTOR);
constexpr size_t endpointSize = sizeof(USB_ENDPOINT_DESCRIPTOR);
constexpr size_t descriptorPrefix = 2;  // bLength, bDescriptorType

// The pipes the driver uses, by their index in the interface.
struct PipeShape {
    USBD_PIPE_TYPE type;
    bool in;
};
constexpr PipeShape pipeShapes[usbPipeCount] = {
    {UsbdPipeTypeBulk, false},      // data out
    {UsbdPipeTypeBulk, true},       // data in
    {UsbdPipeTypeInterrupt, true},  // message in
    {UsbdPipeTypeBulk, false},      // command out
};

// Reads a descriptor from the device into `buffer`; the status, and the bytes read.
NTSTATUS getDescriptor(WLAN_DEV_INFO& adapter, UCHAR type, void* buffer, uint32_t length, uint32_t& read)
{
    const auto urb = OsBlock<URB_CONTROL_DESCRIPTOR_REQUEST>::allocateZeroed();
    if (!urb)
        return NDIS_STATUS_FAILURE;
    URB_CONTROL_DESCRIPTOR_REQUEST& r = *urb;
    r.Hdr.Length = sizeof(URB_CONTROL_DESCRIPTOR_REQUEST);
    r.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    r.TransferBuffer = buffer;
    r.TransferBufferLength = length;
    r.DescriptorType = type;
    const NTSTATUS status = usbSubmitUrbSync(adapter, *reinterpret_cast<URB*>(urb.get()));
    read = r.TransferBufferLength <= length ? r.TransferBufferLength : length;
    return status;
}

} // namespace

NTSTATUS usbGetDeviceDescriptor(WLAN_DEV_INFO& adapter)
{
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    auto descriptor = OsBlock<uint8_t>::allocateZeroed(deviceDescriptorSize);
    if (!descriptor)
        return NDIS_STATUS_FAILURE;
    uint32_t read = 0;
    const NTSTATUS status =
        getDescriptor(adapter, USB_DEVICE_DESCRIPTOR_TYPE, descriptor.get(), deviceDescriptorSize, read);
    if (!NT_SUCCESS(status))
        return status;
    os.deviceDescriptor = std::move(descriptor);
    return STATUS_SUCCESS;
}

uint16_t usbDeviceRelease(const WLAN_DEV_INFO& adapter) { return descriptorField(adapter, bcdDeviceOffset); }

uint16_t usbChipDeviceId(const WLAN_DEV_INFO& adapter)
{
    const uint16_t product = descriptorField(adapter, idProductOffset);
    for (const ProductChip& row : productChips)
        if (row.product == product)
            return row.deviceId;
    return qn3300DeviceId;
}

NTSTATUS usbGetConfigDescriptor(WLAN_DEV_INFO& adapter)
{
    USB_PIPES& usb = adapter.pOsDevInfo->usb;
    auto descriptor = OsBlock<uint8_t>::allocateZeroed(configDescriptorSize);
    if (!descriptor)
        return NDIS_STATUS_FAILURE;
    uint32_t read = 0;
    const NTSTATUS status =
        getDescriptor(adapter, USB_CONFIGURATION_DESCRIPTOR_TYPE, descriptor.get(), configDescriptorSize, read);
    if (!NT_SUCCESS(status))
        return status;
    usb.configDescriptor = std::move(descriptor);
    usb.configLength = read;
    return STATUS_SUCCESS;
}

std::optional<size_t> usbFindInterface(std::span<const uint8_t> bytes, uint32_t endpointsNeeded)
{
    ByteReader config{bytes};
    const uint8_t headerLength = config.u8();
    const uint8_t type = config.u8();
    const uint16_t totalLength = config.le16();
    if (!config.ok() || type != USB_CONFIGURATION_DESCRIPTOR_TYPE || headerLength < configHeaderSize ||
        totalLength < headerLength || totalLength > bytes.size())
        return std::nullopt;

    // Walk every descriptor inside the total length; the wanted interface's
    // endpoints are the endpoint descriptors up to the next interface.
    const std::span<const uint8_t> all = bytes.first(totalLength);
    std::optional<size_t> found;
    uint32_t endpointsListed = 0;
    uint32_t endpointsSeen = 0;
    bool inFound = false;
    size_t offset = headerLength;
    while (offset < all.size()) {
        ByteReader d{all.subspan(offset)};
        const uint8_t length = d.u8();
        const uint8_t kind = d.u8();
        if (!d.ok() || length < descriptorPrefix || length > all.size() - offset)
            return std::nullopt;
        if (kind == USB_INTERFACE_DESCRIPTOR_TYPE) {
            if (length < interfaceSize)
                return std::nullopt;
            inFound = false;
            const uint8_t number = d.u8();
            const uint8_t alternate = d.u8();
            const uint8_t endpoints = d.u8();
            if (!found && number == 0 && alternate == 0) {
                found = offset;
                endpointsListed = endpoints;
                inFound = true;
            }
        } else if (kind == USB_ENDPOINT_DESCRIPTOR_TYPE) {
            if (length < endpointSize)
                return std::nullopt;
            if (inFound)
                ++endpointsSeen;
        }
        offset += length;
    }
    if (!found || endpointsListed < endpointsNeeded || endpointsSeen < endpointsListed)
        return std::nullopt;
    return found;
}

bool usbPipesUsable(const USBD_INTERFACE_INFORMATION& info, uint32_t infoLength)
{
    if (infoLength < usbdInterfaceInformationSize(usbPipeCount) || info.NumberOfPipes < usbPipeCount ||
        info.Length > infoLength || info.Length < usbdInterfaceInformationSize(info.NumberOfPipes))
        return false;
    for (uint32_t i = 0; i < usbPipeCount; ++i) {
        const USBD_PIPE_INFORMATION& pipe = info.Pipes[i];
        const bool in = (pipe.EndpointAddress & USB_ENDPOINT_DIRECTION_MASK) != 0;
        if (pipe.PipeType != pipeShapes[i].type || in != pipeShapes[i].in)
            return false;
    }
    return true;
}

NDIS_STATUS usbSelectConfiguration(WLAN_DEV_INFO& adapter)
{
    USB_PIPES& usb = adapter.pOsDevInfo->usb;
    if (!usb.configDescriptor)
        return STATUS_INSUFFICIENT_RESOURCES;
    const std::optional<size_t> at =
        usbFindInterface(std::span<const uint8_t>{usb.configDescriptor.get(), usb.configLength}, usbPipeCount);
    if (!at)
        return STATUS_INSUFFICIENT_RESOURCES;

    auto* config = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(usb.configDescriptor.get());
    PUSB_INTERFACE_DESCRIPTOR interface = USBD_ParseConfigurationDescriptorEx(config, config, 0, 0, -1, -1, -1);
    if (!interface || reinterpret_cast<uint8_t*>(interface) != usb.configDescriptor.get() + *at)
        return STATUS_INSUFFICIENT_RESOURCES;

    // The interface's own fields come from the checked descriptor, not from the
    // stack's pointer into it.
    ByteReader fields{std::span<const uint8_t>{usb.configDescriptor.get(), usb.configLength}.subspan(*at)};
    fields.skip(descriptorPrefix);
    const uint8_t interfaceNumber = fields.u8();
    const uint8_t alternateSetting = fields.u8();
    const uint8_t pipes = fields.u8();
    if (!fields.ok())
        return STATUS_INSUFFICIENT_RESOURCES;

    USBD_INTERFACE_LIST_ENTRY list[2] = {{interface, nullptr}, {nullptr, nullptr}};
    PURB urb = USBD_CreateConfigurationRequestEx(config, list);
    if (!urb)
        return STATUS_INSUFFICIENT_RESOURCES;
    const ScopeGuard freeUrb{[&] { ExFreePool(urb); }};

    PUSBD_INTERFACE_INFORMATION info = list[0].Interface;
    if (!info)
        return STATUS_INSUFFICIENT_RESOURCES;
    for (uint32_t i = 0; i < info->NumberOfPipes && i < pipes; ++i)
        info->Pipes[i].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE_UNBOUNDED;
    const auto infoLength = static_cast<USHORT>(usbdInterfaceInformationSize(pipes));
    info->Length = infoLength;
    info->InterfaceNumber = interfaceNumber;
    info->AlternateSetting = alternateSetting;
    urb->UrbSelectConfiguration.Hdr.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbSelectConfiguration.ConfigurationDescriptor = config;

    if (!NT_SUCCESS(usbSubmitUrbSync(adapter, *urb)) || !usbPipesUsable(*info, infoLength))
        return STATUS_INSUFFICIENT_RESOURCES;

    auto copy = OsBlock<uint8_t>::allocate(infoLength);
    if (!copy)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(copy.get(), info, infoLength);
    usb.interfaceInfo = std::move(copy);
    return STATUS_SUCCESS;
}

void usbFreeDescriptors(WLAN_DEV_INFO& adapter)
{
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    USB_PIPES& usb = os.usb;
    os.deviceDescriptor.reset();
    usb.configDescriptor.reset();
    usb.configLength = 0;
    usb.interfaceInfo.reset();
}

int usbVendorRequest(WLAN_DEV_INFO& adapter, VendorRequest request, uint16_t value, void* buffer, uint32_t length,
                     bool deviceToHost, uint32_t* transferred)
{
    const auto urb = OsBlock<URB_CONTROL_VENDOR_OR_CLASS_REQUEST>::allocateZeroed();
    if (!urb)
        return 1;
    URB_CONTROL_VENDOR_OR_CLASS_REQUEST& r = *urb;
    r.Hdr.Length = sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
    r.Hdr.Function = URB_FUNCTION_VENDOR_DEVICE;
    r.TransferFlags = deviceToHost ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
    r.TransferBuffer = length ? buffer : nullptr;
    r.TransferBufferLength = length;
    r.Request = static_cast<UCHAR>(request);
    r.Value = value;
    r.Index = 0;
    const NTSTATUS status = usbSubmitUrbSync(adapter, *reinterpret_cast<URB*>(urb.get()));
    if (transferred)
        *transferred = r.TransferBufferLength;
    return NT_SUCCESS(status) ? 0 : 1;
}

int usbPreDownloadRequest(WLAN_DEV_INFO& adapter)
{
    return usbVendorRequest(adapter, VendorRequest::Prepare, 0, nullptr, 0, false) == 0 ? 0 : -1;
}

int usbDownloadFirmware(WLAN_DEV_INFO& adapter, std::span<const uint8_t> image, uint32_t loadAddress)
{
    const uint32_t entry = firmwareEntryAddress(adapter.activeConfig.isCobble);
    // The image must be one of ours and must not reach the code the target
    // starts: a wrong length word would otherwise write over it.
    if (!firmwareLengthKnown(image.size()) || loadAddress % addressUnit != 0 || loadAddress >= entry ||
        image.size() > entry - loadAddress)
        return -1;

    uint32_t address = loadAddress;
    for (size_t sent = 0; sent < image.size();) {
        const size_t rest = image.size() - sent;
        const auto chunk = static_cast<uint32_t>(rest < firmwareChunkSize ? rest : firmwareChunkSize);
        // The USB stack only reads a host-to-device buffer.
        auto* bytes = const_cast<uint8_t*>(image.data() + sent);
        if (usbVendorRequest(adapter, VendorRequest::WriteChunk, static_cast<uint16_t>(address >> addressShift), bytes,
                             chunk, false) != 0)
            return -1;
        sent += chunk;
        address += chunk;
    }

    uint8_t answer[startStatusSize] = {};
    uint32_t read = 0;
    if (usbVendorRequest(adapter, VendorRequest::Start, static_cast<uint16_t>(entry >> addressShift), answer,
                         startStatusSize, true, &read) != 0)
        return -1;
    ByteReader status{answer, read < startStatusSize ? read : startStatusSize};
    const uint32_t word = status.le32();
    if (read != startStatusSize || !status.ok() || word != startedStatus)
        return -1;

    osCtrlNbufExhaustedClear();
    return 0;
}

int usbReloadFirmware(WLAN_DEV_INFO& adapter)
{
    adapter.pOsDevInfo->usb.restartMarker = usbRestartInProgress;
    NdisMSleep(settleMicroseconds);
    const FirmwareImage choice = chooseFirmwareImage(adapter.activeConfig.isCobble, usbDeviceRelease(adapter));
    usbPreDownloadRequest(adapter);  // the target may already be prepared
    NdisMSleep(settleMicroseconds);
    return usbDownloadFirmware(adapter, firmwareImageBytes(choice), firmwareLoadAddress);
}

} // namespace zel
