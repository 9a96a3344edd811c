#pragma once
// Methods of the older chip family: transmit queue methods.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 19.
uint32_t qn2200UpdateTxTrigLevel(HalState*, uint32_t raise);
// Slot 20.
uint16_t qn2200GetTxTrigLevel(HalState*);
// Slot 21.
int32_t qn2200SetupTxQueue(HalState*, uint32_t type, const HalTxQueueInfo* info);
// Slot 22.
uint32_t qn2200SetTxQueueProps(HalState*, uint32_t queue, const HalTxQueueInfo* info);
// Slot 23.
uint32_t qn2200GetTxQueueProps(HalState*, uint32_t queue, HalTxQueueInfo* out);
// Slot 24.
uint32_t qn2200ReleaseTxQueue(HalState*, uint32_t queue);
// Slot 25.
uint32_t qn2200ResetTxQueue(HalState*, uint32_t queue);
// Slot 27.
uint32_t qn2200SetTxDP(HalState*, uint32_t queue, uint32_t busAddress);
// Slot 28.
uint32_t qn2200NumTxPending(HalState*, uint32_t queue);
// Slot 30.
uint32_t qn2200StopTxDma(HalState*, uint32_t queue);

} // namespace zel
