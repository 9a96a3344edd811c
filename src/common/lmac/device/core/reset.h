#pragma once
// Chip reset of the device object. PASSIVE_LEVEL; each runs inside a wake bracket,
// and the reset itself takes the second lock, so no caller holds it.

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct ZelDevice;

// Bit 0 of flags stops (reset start) or restarts (reset end) the transmit queues. 0.
int zel_reset_start(ZelDevice* device, uint32_t flags);
int zel_reset_end(ZelDevice* device, uint32_t flags);
// 0, or NDIS_STATUS_FAILURE when the HAL's reset failed.
NDIS_STATUS zel_reset(ZelDevice* device);

// The device's full chip reset: reset start, reset, reset end.
void zel_full_reset(ZelDevice* device);

} // namespace zel
