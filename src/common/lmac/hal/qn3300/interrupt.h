#pragma once
// Methods of the qn3300 family: interrupt methods.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 114.
uint32_t qn3300IsInterruptPending(HalState*);
// Slot 115.
uint32_t qn3300GetPendingInterrupts(HalState*, uint32_t* mask);
// Slot 116.
uint32_t qn3300GetInterrupts(HalState*);
// Slot 117.
uint32_t qn3300SetInterrupts(HalState*, uint32_t mask);

} // namespace zel
