#pragma once
// Methods of the older chip family: transmit power.
//
// PASSIVE_LEVEL, under the device lock, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 9.
uint32_t qn2200SetTxPowerLimit(HalState*, uint32_t limit, uint32_t unused);
// Slot 80.
uint32_t qn2200GetRfGainState(HalState*);

} // namespace zel
