// The hardware transmit queues of the device.

#include "common/lmac/device/txq.h"

#include <algorithm>

#include "common/lmac/device/beacon.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/tx/htc_tx.h"
#include "common/lmac/hal/hal.h"

namespace zel {

namespace {

constexpr uint32_t percent = 100;
constexpr uint8_t everyVap = 0xFF;

bool isSetUp(const ZelDevice& device, uint32_t number)
{
    return number < devHwQueues && (device.queues.setupMask & (1u << number)) != 0;
}

void recordInit(zel_txq& queue, uint32_t number)
{
    queue.lock.init();
    queue.number = number;
    queue.link = nullptr;
    zel_buf_list_init(queue.frames);
    queue.depth = 0;
    queue.aggrDepth = 0;
    queue.queuedTotal = 0;
    queue.lastBuffer = nullptr;
    queue.acFirst = nullptr;
    queue.acLast = &queue.acFirst;
}

uint16_t beaconIntervalOf(const ZelDevice& device)
{
    DevBeaconConfig config{};
    config.beaconInterval = beaconIntervalDefault;
    if (device.upcalls != nullptr && device.upcalls->beaconConfigGet != nullptr)
        device.upcalls->beaconConfigGet(device.glue, everyVap, &config);
    return config.beaconInterval;
}

void areasFree(ZelDevice& device)
{
    ZelTxBuffers& pool = device.queues.buffers;
    if (pool.beaconArea.block != nullptr)
        zel_descdma_cleanup(&device, pool.beaconArea, pool.beaconFree);
    if (pool.txArea.block != nullptr)
        zel_descdma_cleanup(&device, pool.txArea, pool.freeList);
}

} // namespace

zel_txq* zel_txq_get(ZelDevice* device, uint32_t queue)
{
    return isSetUp(*device, queue) ? &device->queues.txq[queue] : nullptr;
}

zel_txq* zel_hwq_create(ZelDevice* device, uint32_t type, uint32_t subtype)
{
    HalTxQueueInfo info{};
    info.subtype = subtype;
    info.flags = type == hwqtype::Special ? txqflag::DescInterrupt : txqflag::DescInterrupt | txqflag::EolInterrupt;
    info.aifs = halTxqDefault;
    info.cwMin = halTxqDefault;
    info.cwMax = halTxqDefault;
    HalState* hal = device->hal;
    const int32_t number = halSetupTxQueue(hal, type, &info);
    if (number < 0)
        return nullptr;
    const auto q = static_cast<uint32_t>(number);
    if (q >= devHwQueues) {
        halReleaseTxQueue(hal, q);
        return nullptr;
    }
    ZelHwQueues& queues = device->queues;
    if ((queues.setupMask & (1u << q)) == 0) {
        recordInit(queues.txq[q], q);
        queues.setupMask |= 1u << q;
    }
    return &queues.txq[q];
}

void zel_hwq_destroy(ZelDevice* device, zel_txq* queue)
{
    halReleaseTxQueue(device->hal, queue->number);
    device->queues.setupMask &= ~(1u << queue->number);
}

uint32_t zel_hwq_create_for_ac(ZelDevice* device, uint32_t ac)
{
    if (ac >= devAccessCategories)
        return 0;
    const zel_txq* queue = zel_hwq_create(device, hwqtype::Data, ac);
    if (queue == nullptr)
        return 0;
    device->queues.acMap[ac] = static_cast<int32_t>(queue->number);
    return 1;
}

int32_t zel_hwq_number(ZelDevice* device, uint32_t type, uint32_t subtype)
{
    const ZelHwQueues& queues = device->queues;
    switch (type) {
    case hwqtype::Data:
        return subtype < devAccessCategories ? queues.acMap[subtype] : -1;
    case hwqtype::Beacon:
        return queues.beaconQueue;
    case hwqtype::Cab:
        return queues.cabQueue;
    default:
        return -1;
    }
}

NDIS_STATUS zel_txq_update(ZelDevice* device, uint32_t queue, const HalTxQueueInfo* info)
{
    ZelHwQueues& queues = device->queues;
    // The beacon queue's contention is the beacon code's: it programs them with the
    // beacon timers.
    if (queues.beaconQueue >= 0 && queue == static_cast<uint32_t>(queues.beaconQueue)) {
        queues.beaconParams = *info;
        return NDIS_STATUS_SUCCESS;
    }
    const WakeBracket awake{*device};
    HalState* hal = device->hal;
    HalTxQueueInfo merged{};
    halGetTxQueueProps(hal, queue, &merged);
    merged.aifs = info->aifs;
    merged.cwMin = info->cwMin;
    merged.cwMax = info->cwMax;
    merged.extra[txqextra::BurstTime] = info->extra[txqextra::BurstTime];
    merged.extra[txqextra::ReadyTime] = info->extra[txqextra::ReadyTime];
    zel_htc_txq_update(device, queue, &merged);
    if (halSetTxQueueProps(hal, queue, &merged) == 0)
        return NDIS_STATUS_FAILURE;
    halResetTxQueue(hal, queue);
    return NDIS_STATUS_SUCCESS;
}

uint32_t zel_mcastq_readytime_update(ZelDevice* device)
{
    const int32_t cab = device->queues.cabQueue;
    if (cab < 0)
        return 0;
    HalState* hal = device->hal;
    HalTxQueueInfo info{};
    halGetTxQueueProps(hal, static_cast<uint32_t>(cab), &info);
    uint8_t& share = device->config.cabReadyTimePercent;
    share = std::clamp(share, cabReadyTimeMin, cabReadyTimeMax);
    info.extra[txqextra::ReadyTime] = uint32_t{share} * beaconIntervalOf(*device) / percent;
    zel_txq_update(device, static_cast<uint32_t>(cab), &info);
    return 0;
}

uint32_t zel_tx_tunable_set(ZelDevice* device, uint32_t mode)
{
    device->queues.protectionMode = mode;
    return mode;
}

uint32_t zel_hwq_depth_get(ZelDevice* device, uint32_t queue)
{
    return queue < devHwQueues ? device->queues.txq[queue].depth : 0;
}

uint32_t zel_hwq_aggr_depth_get(ZelDevice* device, uint32_t queue)
{
    return queue < devHwQueues ? device->queues.txq[queue].aggrDepth : 0;
}

uint32_t zel_hwq_room_check(ZelDevice* device, ZelNode*, uint32_t queue, uint32_t checkDepth, uint32_t timeLimit,
                            uint32_t airTime)
{
    const ZelHwQueues& queues = device->queues;
    if ((queues.roomFlags & (txroom::BlockA | txroom::BlockB)) != 0)
        return 0;
    // A queue that already holds its limit of frames has no room for another.
    if (checkDepth != 0 && zel_hwq_depth_get(device, queue) >= queues.roomThreshold)
        return 0;
    if ((queues.roomFlags & txroom::TimeLimit) != 0)
        timeLimit = std::min(timeLimit, txRoomTimeLimitMax);
    return timeLimit != 0 && airTime > timeLimit ? 0 : 1;
}

NDIS_STATUS zel_tx_dma_setup(ZelDevice* device, uint32_t descriptors)
{
    ZelTxBuffers& pool = device->queues.buffers;
    pool.freeLock.init();
    zel_buf_list_init(pool.freeList);
    NDIS_STATUS status = NDIS_STATUS_SUCCESS;
    // No descriptors: the tx area stays empty and every take finds the free list empty.
    if (descriptors != 0)
        status = zel_descdma_setup(device, pool.txArea, pool.freeList, "tx", descriptors * txBuffersPerDescriptor, 1);
    if (status == NDIS_STATUS_SUCCESS)
        status = zel_descdma_setup(device, pool.beaconArea, pool.beaconFree, "beacon", txBeaconBuffers, 1);
    if (status != NDIS_STATUS_SUCCESS)
        zel_tx_cleanup(device);
    return status;
}

void zel_tx_cleanup(ZelDevice* device)
{
    const UsbLockGuard guard{device->power.lock, ZEL_HERE};
    areasFree(*device);
}

} // namespace zel
