#pragma once
// Methods of the older chip family: adaptive noise immunity.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/qn3300/ani.h"

namespace zel {

// Slot 54.
void qn2200AniPoll(HalState*, HalNodeStats* stats, HalChannelSummary* channel);
// Slot 55.
void qn2200ProcMibEvent(HalState*, HalNodeStats* stats);

// At the end of the attach, and in its failure exit and the detach.
void qn2200AniAttach(HalState*);
void qn2200AniDetach(HalState*);
// The control commands of the qn3300 family (qnani), every one accepted; true when
// applied, false for a value out of range.
bool qn2200AniControl(HalState*, uint32_t command, uint32_t value);

struct HalRxStatus;
// PHY error counting on and off, around reception.
void qn2200MibCountersOn(HalState*);
void qn2200MibCountersOff(HalState*);
// Selects the record of the current channel; `restore` re-applies its levels.
void qn2200AniChannelReset(HalState*, uint32_t restore);
// True while the chip counts PHY errors itself; otherwise the receive path hands
// each PHY error frame to qn2200AniPhyErrEvent.
bool qn2200AniHwPhyCounting(HalState*);
void qn2200AniPhyErrEvent(HalState*, const HalRxStatus* status);

} // namespace zel
