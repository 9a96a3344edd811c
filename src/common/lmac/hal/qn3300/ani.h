#pragma once
// Methods of the qn3300 family: adaptive noise immunity.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/ani_core.h"
#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 54.
void qn3300AniPoll(HalState*, HalNodeStats* stats, HalChannelSummary* channel);
// Slot 55.
void qn3300ProcMibEvent(HalState*, HalNodeStats* stats);
// At the end of the attach, and in the attach's failure exit and the detach.
void qn3300AniAttach(HalState*);
void qn3300AniDetach(HalState*);

// PHY error counting on (attach and receive start) and off (receive stop).
void qn3300AniRestartCounters(HalState*);
void qn3300ResetMibCounters(HalState*);
// Selects the record of the current channel and applies it, when receive starts
// after a reset.
void qn3300AniChannelReset(HalState*);

// True when applied; false for a command the chip's mask refuses, an unknown one or
// a value out of range.
bool qn3300AniControl(HalState*, uint32_t command, uint32_t value);

} // namespace zel
