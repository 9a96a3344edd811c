#pragma once
// Methods of the older chip family: interrupt methods.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 114.
uint32_t qn2200IsInterruptPending(HalState*);
// Slot 115.
uint32_t qn2200GetPendingInterrupts(HalState*, uint32_t* mask);
// Slot 116.
uint32_t qn2200GetInterrupts(HalState*);
// Slot 117.
uint32_t qn2200SetInterrupts(HalState*, uint32_t mask);

} // namespace zel
