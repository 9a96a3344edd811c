#pragma once
// Methods of the qn3300 family: adaptive noise immunity.
//
// PASSIVE_LEVEL, under the device lock, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 54.
void qn3300AniPoll(HalState*, HalNodeStats* stats, HalChannelSummary* channel);
// Slot 55.
void qn3300ProcMibEvent(HalState*, HalNodeStats* stats);
// At the end of the attach, and in the attach's failure exit and the detach.
void qn3300AniAttach(HalState*);
void qn3300AniDetach(HalState*);

} // namespace zel
