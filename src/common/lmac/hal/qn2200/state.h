#pragma once
// The HAL state of the older chip family: the shared head, then the family's own
// fields. Each block of fields belongs to the module that reads and writes it; every
// field starts as zero unless the attach names a value.
//
// Fields are read and written under the device lock, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Per-queue transmit interrupt mask words kept with the queue records: transmit-OK,
// transmit-error, descriptor, end-of-list (the underrun word is kept apart).
inline constexpr unsigned qn2200TxQueueIntrMasks = 4;

struct qn2200HalState {
    HalState head;

    // Set by the RF back end; the descriptor methods add it to each frame's power.
    int16_t txPowerOffset;

    // Kept by the interrupt methods.
    uint32_t interruptMask;
    uint32_t txIntrQueueMask;           // queues with pending transmit interrupts

    // Kept by the transmit queue methods; the queue count is set by the capability fill.
    uint16_t txQueueCount;
    uint16_t txTrigLevel;
    uint32_t txQueueIntrMasks[qn2200TxQueueIntrMasks];
    uint32_t txQueueUnderrunMask;
    HalTxQueueState txQueues[halTxQueueMax];
};

inline qn2200HalState* qn2200(HalState* hal) { return reinterpret_cast<qn2200HalState*>(hal); }
inline const qn2200HalState* qn2200(const HalState* hal) { return reinterpret_cast<const qn2200HalState*>(hal); }

} // namespace zel
