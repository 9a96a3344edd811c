#pragma once
// Methods of the older chip family: beacon timers, channel block, radar and hardware timers.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 110.
void qn2200BeaconInit(HalState*, uint32_t nextTbtt, uint32_t period);
// Slot 111.
void qn2200SetStaBeaconTimers(HalState*, const HalBeaconState* state);
// Slot 112.
void qn2200ResetStaBeaconTimers(HalState*);
// Slot 113.
uint32_t qn2200WaitQueueIdle(HalState*, uint32_t unused);

} // namespace zel
