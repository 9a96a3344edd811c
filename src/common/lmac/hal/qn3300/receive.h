#pragma once
// Methods of the qn3300 family: receive methods.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 41.
void qn3300SetRxDP(HalState*, uint32_t busAddress);
// Slot 42.
void qn3300EnableReceive(HalState*);
// Slot 44.
void qn3300StartPcuReceive(HalState*);
// Slot 45.
void qn3300StopPcuReceive(HalState*);
// Slot 46.
void qn3300SetMulticastFilter(HalState*, uint32_t low, uint32_t high);
// Slot 47.
uint32_t qn3300SetMulticastFilterIndex(HalState*, uint32_t index);
// Slot 49.
uint32_t qn3300GetRxFilter(HalState*);
// Slot 50.
void qn3300SetRxFilter(HalState*, uint32_t filter);
// Slot 51.
uint32_t qn3300SetRxAbort(HalState*, uint32_t set);
// Slot 52.
uint32_t qn3300SetupRxDesc(HalState*, HalDesc* desc, uint32_t size, uint32_t flags);
// Slot 53.
uint32_t qn3300ProcRxDesc(HalState*, HalDesc* desc, uint32_t, uint32_t, uint32_t, uint32_t);

} // namespace zel
