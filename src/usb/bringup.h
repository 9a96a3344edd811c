#pragma once
// USB device bring-up: descriptors, the firmware download and the configuration.
// PASSIVE_LEVEL, on NDIS's thread during initialise, on the common thread (the
// target-restart request) or on the recovery thread; each waits on its own event.

#include <cstdint>
#include <optional>
#include <span>

#include "platform/ndis.h"
#include "platform/usb.h"

namespace zel {

struct WLAN_DEV_INFO;

// Where the target firmware is loaded.
inline constexpr uint32_t firmwareLoadAddress = 0x501000;
// The firmware goes down in control transfers of at most this many bytes.
inline constexpr uint32_t firmwareChunkSize = 4096;

inline constexpr uint32_t deviceDescriptorSize = 18;
inline constexpr uint32_t configDescriptorSize = 1033;

// Vendor requests of the target's boot loader.
enum class VendorRequest : uint8_t {
    WriteChunk = 0x30,  // value: the chunk's address >> 8
    Start = 0x31,       // value: the entry address >> 8; answers a 4-byte status, 0 started
    Prepare = 0x33,     // no data
};

// 0, or a failing status.
NTSTATUS usbGetDeviceDescriptor(WLAN_DEV_INFO& adapter);
// bcdDevice of the descriptor read by usbGetDeviceDescriptor.
uint16_t usbDeviceRelease(const WLAN_DEV_INFO& adapter);
// The HAL device id of the chip on the board, by the descriptor's idProduct: the
// qn3300's 0x23 for a product the driver does not know, or before the descriptor
// was read.
uint16_t usbChipDeviceId(const WLAN_DEV_INFO& adapter);
// 0 or -1.
int usbPreDownloadRequest(WLAN_DEV_INFO& adapter);
// 0 on success, -1 on any failure. Only an image of one of the known lengths
// whose load range ends below the entry address is sent.
int usbDownloadFirmware(WLAN_DEV_INFO& adapter, std::span<const uint8_t> image, uint32_t loadAddress);
// 0, or a failing status.
NTSTATUS usbGetConfigDescriptor(WLAN_DEV_INFO& adapter);
// 0, or NDIS_STATUS_RESOURCES (also for a configuration whose first interface
// does not offer the four pipes the driver uses).
NDIS_STATUS usbSelectConfiguration(WLAN_DEV_INFO& adapter);
// Frees the descriptors and the interface information kept in OS_DEV_INFO.
void usbFreeDescriptors(WLAN_DEV_INFO& adapter);
// Puts a single 4-byte all-ones word on the command pipe; 0, or -1 on failure.
int usbCmdSendTerminator(WLAN_DEV_INFO& adapter);

// A vendor control request to the device; `deviceToHost` reads into the buffer.
// 0 on success, 1 on failure; `transferred` gets the bytes moved.
int usbVendorRequest(WLAN_DEV_INFO& adapter, VendorRequest request, uint16_t value, void* buffer, uint32_t length,
                     bool deviceToHost, uint32_t* transferred = nullptr);

// Loads the chosen image again after the target was lost or restarted: the
// restart marker, a settling pause, the prepare request, and the download. 0 or -1.
int usbReloadFirmware(WLAN_DEV_INFO& adapter);

// Where interface 0, alternate setting 0, sits in a configuration descriptor of
// `bytes` read, after checking that the descriptor's total length lies within
// what was read, that every descriptor inside it is well formed and that the
// interface lists at least `endpointsNeeded` endpoints; none otherwise.
std::optional<size_t> usbFindInterface(std::span<const uint8_t> bytes, uint32_t endpointsNeeded);
// Whether the selected interface's pipes are the ones the driver uses, in
// order: bulk out, bulk in, interrupt in, bulk out.
bool usbPipesUsable(const USBD_INTERFACE_INFORMATION& info, uint32_t infoLength);

} // namespace zel
