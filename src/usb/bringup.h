#pragma once
// USB device bring-up: descriptors, the firmware download and the configuration.
// PASSIVE_LEVEL, on NDIS's thread during initialise.

#include <cstdint>
#include <span>

#include "platform/ndis.h"

namespace zel {

struct WLAN_DEV_INFO;

// Where the target firmware is loaded.
inline constexpr uint32_t firmwareLoadAddress = 0x501000;

// 0, or a failing status.
NTSTATUS usbGetDeviceDescriptor(WLAN_DEV_INFO& adapter);
// bcdDevice of the descriptor read by usbGetDeviceDescriptor.
uint16_t usbDeviceRelease(const WLAN_DEV_INFO& adapter);
// 0 or -1.
int usbPreDownloadRequest(WLAN_DEV_INFO& adapter);
// 0 on success, -1 on any failure.
int usbDownloadFirmware(WLAN_DEV_INFO& adapter, std::span<const uint8_t> image, uint32_t loadAddress);
// 0, or a failing status.
NTSTATUS usbGetConfigDescriptor(WLAN_DEV_INFO& adapter);
// 0, or NDIS_STATUS_RESOURCES.
NDIS_STATUS usbSelectConfiguration(WLAN_DEV_INFO& adapter);
// Frees the descriptors and the interface information kept in OS_DEV_INFO.
void usbFreeDescriptors(WLAN_DEV_INFO& adapter);
// Sends one 4-byte word of all ones on the command pipe; 0 or -1.
int usbCmdSendTerminator(WLAN_DEV_INFO& adapter);

} // namespace zel
