#pragma once
// Channel change and the scan hooks. PASSIVE_LEVEL; a channel change holds the second device lock.

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct HalChannelSummary;

// Device operation 24. Nothing happens while the device is invalid or a radio
// switch is off; the change itself runs inside a wake bracket. The change's own
// result is not passed on: always NDIS_STATUS_SUCCESS.
NDIS_STATUS zel_set_channel(ZelDevice* device, HalChannelSummary* channel);
// Inside the caller's wake bracket. NDIS_STATUS_SUCCESS when the radio is on the
// channel (also when it already was), NDIS_STATUS_FAILURE when the HAL's reset
// failed: the old channel stays current and the traffic stays stopped.
NDIS_STATUS zel_chan_set(ZelDevice* device, HalChannelSummary* channel);
void zel_scan_start(ZelDevice* device);
void zel_scan_end(ZelDevice* device);

} // namespace zel
