#pragma once
// The channel, the scan and the channel width, as the device is told of them.

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct DevGlueHandle;
struct WLAN_CHANNEL;
enum class ChannelWidth : uint32_t;

// Channel, scan and beacons.
NDIS_STATUS devSetChannel(DevGlueHandle* glue, WLAN_CHANNEL* channel);
void devScanStart(DevGlueHandle* glue);
void devScanEnd(DevGlueHandle* glue);
void devForcePpmNotify(DevGlueHandle* glue, uint32_t state, const uint8_t* bssid);
void devSetMacMode(DevGlueHandle* glue, ChannelWidth width);
uint32_t devExtBusyGet(DevGlueHandle* glue);

} // namespace zel
