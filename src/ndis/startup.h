#pragma once
// The adapter's bring-up below the station: the USB device and its target
// firmware, the pipes and driver threads, and the driver buffers.

#include "platform/ndis.h"
#include "usb/firmware/firmware.h"

namespace zel {

struct WLAN_DEV_INFO;

// PASSIVE_LEVEL, on NDIS's thread during initialise. Locates the USB device, loads
// the firmware into the target, then starts the pipes and the common, send and
// send-complete threads. NDIS_STATUS_SUCCESS or NDIS_STATUS_FAILURE; on failure
// what was built stays for freeResources.
NDIS_STATUS hwAttachTarget(WLAN_DEV_INFO& adapter, NDIS_HANDLE wrapperConfigurationContext);

// PASSIVE_LEVEL. The descriptor arrays, then the driver buffers.
// NDIS_STATUS_SUCCESS or NDIS_STATUS_RESOURCES.
NDIS_STATUS hwAllocateSharedMemory(WLAN_DEV_INFO& adapter);

} // namespace zel
