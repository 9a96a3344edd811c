#pragma once
// The device's hardware transmit queues: one record per queue the HAL has set up,
// the access-category map, the queue parameters (kept here and handed to the
// target as well) and the transmit buffer pool.
//
// PASSIVE_LEVEL on a driver thread unless a routine says otherwise. A queue's spin
// lock guards its frame list, its counters and the scheduling lists that feed it;
// the pool's free list has its own spin lock, never held while calling out. The
// parameter updates and the cleanup run under the device lock or its wake bracket,
// so never under a spin lock.

#include <cstdint>

#include "base/lock.h"
#include "common/lmac/device/core/descdma.h"
#include "common/lmac/hal/tx_queue.h"
#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct ZelNode;
struct zel_tx_ac;

// One hardware queue. Its number equals its index in the device's table.
struct zel_txq {
    SpinLock lock;
    uint32_t number;
    uint32_t* link;            // link word of the last descriptor given to the hardware; null while idle
    zel_buf_list frames;       // in hardware order
    uint32_t depth;            // frames and aggregates on the list (one per first buffer)
    uint8_t aggrDepth;         // aggregates on the list
    uint32_t queuedTotal;      // frames ever appended
    zel_buf* lastBuffer;       // null when the list is emptied
    zel_tx_ac* acFirst;        // access categories scheduled on this queue, round robin
    zel_tx_ac** acLast;
};

// HAL queue types as the device asks for them.
namespace hwqtype {
inline constexpr uint32_t Data = 1;
inline constexpr uint32_t Beacon = 2;
inline constexpr uint32_t Cab = 3;
inline constexpr uint32_t Special = 4;
} // namespace hwqtype
inline constexpr uint32_t hwqTypeCab = hwqtype::Cab;

// Queue flags of a properties record.
namespace txqflag {
inline constexpr uint32_t DescInterrupt = 0x2;
inline constexpr uint32_t EolInterrupt = 0x4;
} // namespace txqflag

// Where the words past the retry limits of a properties record sit in `extra`.
namespace txqextra {
inline constexpr unsigned CbrPeriod = 0;
inline constexpr unsigned CbrOverflow = 1;
inline constexpr unsigned BurstTime = 2;
inline constexpr unsigned ReadyTime = 3;
} // namespace txqextra

// Protection modes of device operation 65.
namespace txprot {
inline constexpr uint32_t None = 0;
inline constexpr uint32_t RtsCts = 1;
inline constexpr uint32_t CtsToSelf = 2;
} // namespace txprot

// The content-after-beacon queue's share of the beacon interval, in percent.
inline constexpr uint8_t cabReadyTimeMin = 50;
inline constexpr uint8_t cabReadyTimeMax = 96;

// The air time a room check allows a frame at most, when the device limits it.
inline constexpr uint32_t txRoomTimeLimitMax = 4000;  // us

// The transmit buffer pool: the descriptor areas "tx" and "beacon" and their free
// lists. Lives from device operation 37 to device operation 38.
inline constexpr uint32_t txBuffersPerDescriptor = 4;
inline constexpr uint32_t txBeaconBuffers = 4;
struct ZelTxBuffers {
    zel_descdma txArea;
    zel_descdma beaconArea;
    zel_buf_list freeList;     // of the tx area, under freeLock
    zel_buf_list beaconFree;   // of the beacon area; the beacon code's
    SpinLock freeLock;
};

// The room check's switches.
namespace txroom {
inline constexpr uint32_t BlockA = 0x1;      // transmission blocked
inline constexpr uint32_t BlockB = 0x2;
inline constexpr uint32_t TimeLimit = 0x4;   // limit a frame's air time to txRoomTimeLimitMax
} // namespace txroom

// Sets up a hardware queue of a type and subtype; the record, or null when the HAL
// refuses or gives a number outside the table. A number set up before returns its
// record unchanged.
zel_txq* zel_hwq_create(ZelDevice* device, uint32_t type, uint32_t subtype);
// Releases the queue through the HAL. The record stays; only its set-up bit goes.
void zel_hwq_destroy(ZelDevice* device, zel_txq* queue);
// A data queue for an access category in the HAL's order (0 background, 1 best
// effort, 2 video, 3 voice), entered in the access-category map; 1, or 0 on failure.
uint32_t zel_hwq_create_for_ac(ZelDevice* device, uint32_t ac);
// Recomputes the content-after-beacon queue's ready time from its percentage of the
// beacon interval. 0.
uint32_t zel_mcastq_readytime_update(ZelDevice* device);
// The record of a set-up queue number, or null.
zel_txq* zel_txq_get(ZelDevice* device, uint32_t queue);

// Completes every frame still on the queue as not delivered and returns its
// buffers; with keepStatus 0 their status is marked flushed first. Takes the
// queue's lock, never held across the completions.
void zel_hwq_empty(ZelDevice* device, zel_txq* queue, uint32_t keepStatus = 0);
// The queue scheduler. Under the queue's lock.
void zel_hwq_kick(ZelDevice* device, zel_txq* queue);

// Device operations of the operations table.
// Four tx-area buffers a descriptor; with none, only the beacon area is made.
NDIS_STATUS zel_tx_dma_setup(ZelDevice* device, uint32_t descriptors);               // 37
void zel_tx_cleanup(ZelDevice* device);                                              // 38
int32_t zel_hwq_number(ZelDevice* device, uint32_t type, uint32_t subtype);          // 39
NDIS_STATUS zel_txq_update(ZelDevice* device, uint32_t queue, const HalTxQueueInfo* info);  // 40
uint32_t zel_hwq_depth_get(ZelDevice* device, uint32_t queue);                       // 44
uint32_t zel_hwq_aggr_depth_get(ZelDevice* device, uint32_t queue);                  // 45
uint32_t zel_tx_tunable_set(ZelDevice* device, uint32_t mode);                       // 65
// 1 when the queue has room for a frame of `length` bytes to the node, else 0.
// `airTime` is the frame's air time at the node's current rate, in microseconds.
uint32_t zel_hwq_room_check(ZelDevice* device, ZelNode* node, uint32_t queue, uint32_t checkDepth,
                            uint32_t timeLimit, uint32_t airTime);                   // 105

} // namespace zel
