#pragma once
// The qn3300 per-channel baseband registers and what other modules ask of them.
//
// PASSIVE_LEVEL, under the device lock, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// The three centres of a channel, MHz.
struct HalChannelCenters {
    uint16_t synthCenter;
    uint16_t controlCenter;
    uint16_t extensionCenter;
};
void qn3300GetChannelCenters(HalState*, const HalChannel* channel, HalChannelCenters* out);

} // namespace zel
