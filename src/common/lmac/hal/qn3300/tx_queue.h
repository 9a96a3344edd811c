#pragma once
// Methods of the qn3300 family: transmit queue methods.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 19.
uint32_t qn3300UpdateTxTrigLevel(HalState*, uint32_t raise);
// Slot 20.
uint16_t qn3300GetTxTrigLevel(HalState*);
// Slot 21.
int32_t qn3300SetupTxQueue(HalState*, uint32_t type, const HalTxQueueInfo* info);
// Slot 22.
uint32_t qn3300SetTxQueueProps(HalState*, uint32_t queue, const HalTxQueueInfo* info);
// Slot 23.
uint32_t qn3300GetTxQueueProps(HalState*, uint32_t queue, HalTxQueueInfo* out);
// Slot 24.
uint32_t qn3300ReleaseTxQueue(HalState*, uint32_t queue);
// Slot 25.
uint32_t qn3300ResetTxQueue(HalState*, uint32_t queue);
// Slot 26.
uint32_t qn3300GetTxDP(HalState*, uint32_t queue);
// Slot 29.
uint32_t qn3300StartTxDma(HalState*, uint32_t queue);
// Slot 30.
uint32_t qn3300StopTxDma(HalState*, uint32_t queue);
// Slot 37.
void qn3300GetTxIntrQueue(HalState*, uint32_t* mask);

// The global transmit time-out in TU (bits 16-31 of 0x0064); false, with no
// override stored, for 0x10000 and above.
bool qn3300SetGlobalTxTimeout(HalState*, uint32_t tu);

} // namespace zel
