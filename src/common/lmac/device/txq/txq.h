#pragma once
// The device's hardware transmit queues. PASSIVE_LEVEL, except where a routine
// says it runs under the queue's spin lock.

#include <cstdint>

#include "base/lock.h"
#include "platform/ndis.h"

namespace zel {

struct ZelDevice;

// One hardware queue. The transmit path adds its lists and counters here.
struct zel_txq {
    SpinLock lock;
    uint32_t number;
    uint32_t depth;  // frames on the queue
};

// HAL queue types.
inline constexpr uint32_t hwqTypeData = 1;
inline constexpr uint32_t hwqTypeCab = 3;

// The queue record, or null.
zel_txq* zel_hwq_create(ZelDevice* device, uint32_t type, uint32_t subtype);
// A data queue for an access category in the HAL's order; 1, or 0 on failure.
uint32_t zel_hwq_create_for_ac(ZelDevice* device, uint32_t ac);
// Recomputes the content-after-beacon queue's ready time. 0.
uint32_t zel_mcastq_readytime_update(ZelDevice* device);
// Frees every frame still on the queue. Takes the queue's lock.
void zel_hwq_empty(ZelDevice* device, zel_txq* queue);
// The queue scheduler. Under the queue's lock.
void zel_hwq_kick(ZelDevice* device, zel_txq* queue);

struct HalTxQueueInfo;

// Device operations of the operations table.
NDIS_STATUS zel_tx_dma_setup(ZelDevice* device, uint32_t descriptors);
void zel_tx_cleanup(ZelDevice* device);
int32_t zel_hwq_number(ZelDevice* device, uint32_t type, uint32_t subtype);
NDIS_STATUS zel_txq_update(ZelDevice* device, uint32_t queue, const HalTxQueueInfo* info);
uint32_t zel_hwq_depth_get(ZelDevice* device, uint32_t queue);
uint32_t zel_hwq_aggr_depth_get(ZelDevice* device, uint32_t queue);
uint32_t zel_tx_tunable_set(ZelDevice* device, uint32_t value);
uint32_t zel_hwq_room_check(ZelDevice* device, uint32_t queue);

} // namespace zel
