#pragma once
// Country and regulatory operations. PASSIVE_LEVEL; the channel list is rebuilt under the device lock.

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct ZelDevice;

NDIS_STATUS zel_set_country(ZelDevice* device, const char* iso, uint16_t code);
NDIS_STATUS zel_get_current_country(ZelDevice* device, uint8_t* record);
NDIS_STATUS zel_set_regdomain(ZelDevice* device, uint16_t code);
uint32_t zel_get_regdomain(ZelDevice* device);
uint32_t zel_set_quiet(ZelDevice* device, uint16_t period, uint16_t duration, uint16_t offset, uint16_t flags);
uint16_t zel_get_channel_info(ZelDevice* device, const char* iso);

} // namespace zel
