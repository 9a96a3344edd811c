#pragma once
// Methods of the older chip family: adaptive noise immunity.
//
// PASSIVE_LEVEL, under the device lock, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 54.
void qn2200AniPoll(HalState*, HalNodeStats* stats, HalChannelSummary* channel);
// Slot 55.
void qn2200ProcMibEvent(HalState*, HalNodeStats* stats);

} // namespace zel
