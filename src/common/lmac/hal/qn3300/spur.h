#pragma once
// Methods of the qn3300 family: spur mitigation.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 146.
uint32_t qn3300GetSpurFrequencies(HalState*, uint32_t* mode, uint32_t count, uint16_t* list);
// Slot 147.
uint32_t qn3300SetSpurFrequencies(HalState*, uint32_t mode, uint32_t count, const uint16_t* list);

// The spur notch for a channel: MAC versions below 0x80, and 0x80 and later.
void qn3300SpurMitigate(HalState*, const HalChannelSummary* channel);
void qn3300SpurMitigate2(HalState*, const HalChannelSummary* channel, const HalChannel* record);

} // namespace zel
