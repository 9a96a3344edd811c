#pragma once
// Channel change and the scan hooks. PASSIVE_LEVEL; a channel change holds the second device lock.

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct HalChannelSummary;

NDIS_STATUS zel_set_channel(ZelDevice* device, HalChannelSummary* channel);
void zel_scan_start(ZelDevice* device);
void zel_scan_end(ZelDevice* device);

} // namespace zel
