#pragma once
// Methods of the older chip family: receive methods.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 40.
uint32_t qn2200GetRxDP(HalState*);
// Slot 43.
uint32_t qn2200StopDmaReceive(HalState*);
// Slot 44.
void qn2200StartPcuReceive(HalState*);
// Slot 45.
void qn2200StopPcuReceive(HalState*);
// Slot 48.
uint32_t qn2200ClearMulticastFilterIndex(HalState*, uint32_t index);
// Slot 50.
void qn2200SetRxFilter(HalState*, uint32_t filter);
// Slot 51.
uint32_t qn2200SetRxAbort(HalState*, uint32_t set);
// Slot 52.
uint32_t qn2200SetupRxDesc(HalState*, HalDesc* desc, uint32_t size, uint32_t flags);
// Slot 53.
uint32_t qn2200ProcRxDesc(HalState*, HalDesc* desc, uint32_t, uint32_t, uint32_t, uint32_t);

} // namespace zel
