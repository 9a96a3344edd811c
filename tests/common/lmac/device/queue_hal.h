#pragma once
// A HAL double for the queue and beacon code: it hands out queue numbers the way
// the chip's HAL does (data queues from 0 up, content-after-beacon at 8, beacon at
// 9), keeps each queue's properties and records what reached the registers.

#include <array>
#include <optional>
#include <vector>

#include "common/lmac/device/txq.h"
#include "tests/common/lmac/device/core/fake_hal.h"

namespace zel {

struct QueueHal : FakeHal {
    std::array<std::optional<HalTxQueueInfo>, 12> queues;
    std::optional<uint32_t> failSubtype;   // a data queue of this subtype is refused
    int32_t forcedNumber = -1;             // >= 0: the next set-up answers this number
    bool refuseProps = false;
    std::vector<uint32_t> released;
    std::vector<uint32_t> resets;
    std::vector<HalTxQueueInfo> written;
    uint32_t pending = 0;                  // frames still on every queue
    uint32_t slotTime = 9;
    uint32_t dmaDebugReads = 0;
};

inline QueueHal* queueHalOf(HalState* hal) { return reinterpret_cast<QueueHal*>(hal); }

inline void queueMethodsInstall(HalMethodTable& m)
{
    m.setupTxQueue = [](HalState* hal, uint32_t type, const HalTxQueueInfo* info) -> int32_t {
        QueueHal& q = *queueHalOf(hal);
        if (q.forcedNumber >= 0) {
            const int32_t n = q.forcedNumber;
            q.forcedNumber = -1;
            return n;
        }
        int32_t number = -1;
        if (type == hwqtype::Beacon)
            number = 9;
        else if (type == hwqtype::Cab)
            number = 8;
        else if (!(q.failSubtype && *q.failSubtype == info->subtype))
            for (int32_t n = 0; n < 8 && number < 0; ++n)
                if (!q.queues[n])
                    number = n;
        if (number >= 0)
            q.queues[number] = *info;
        return number;
    };
    m.getTxQueueProps = [](HalState* hal, uint32_t queue, HalTxQueueInfo* out) -> uint32_t {
        QueueHal& q = *queueHalOf(hal);
        if (queue >= q.queues.size() || !q.queues[queue])
            return 0;
        *out = *q.queues[queue];
        return 1;
    };
    m.setTxQueueProps = [](HalState* hal, uint32_t queue, const HalTxQueueInfo* info) -> uint32_t {
        QueueHal& q = *queueHalOf(hal);
        if (q.refuseProps || queue >= q.queues.size())
            return 0;
        q.queues[queue] = *info;
        q.written.push_back(*info);
        return 1;
    };
    m.resetTxQueue = [](HalState* hal, uint32_t queue) -> uint32_t {
        queueHalOf(hal)->resets.push_back(queue);
        return 1;
    };
    m.releaseTxQueue = [](HalState* hal, uint32_t queue) -> uint32_t {
        QueueHal& q = *queueHalOf(hal);
        q.released.push_back(queue);
        if (queue < q.queues.size())
            q.queues[queue].reset();
        return 1;
    };
    m.numTxPending = [](HalState* hal, uint32_t) -> uint32_t { return queueHalOf(hal)->pending; };
    m.readDmaDebug = [](HalState* hal) -> uint32_t { return ++queueHalOf(hal)->dmaDebugReads; };
    m.getSlotTime = [](HalState* hal) -> uint32_t { return queueHalOf(hal)->slotTime; };
    m.getTsf64 = [](HalState*) -> uint64_t { return 0; };
    m.stopTxDma = [](HalState*, uint32_t) -> uint32_t { return 1; };
    m.startTxDma = [](HalState*, uint32_t) -> uint32_t { return 1; };
    m.setTxDP = [](HalState*, uint32_t, uint32_t) -> uint32_t { return 1; };
}

// The device object over the double, with the locks the wake bracket takes.
class QueueTest : public zelsim::BenchTest {
protected:
    void SetUp() override
    {
        zelsim::BenchTest::SetUp();
        hal_ = std::make_unique<QueueHal>();
        queueMethodsInstall(hal_->state.methods);
        hal_->state.methods.getCapability = [](HalState*, HalCap, uint32_t, uint32_t*) -> uint32_t {
            return HAL_EINVAL;
        };
        device_ = std::make_unique<ZelDevice>();
        device_->hal = &hal_->state;
        device_->power.lock.init();
        device_->power.resetLock.init();
        device_->queues.beaconQueue = -1;
        device_->queues.cabQueue = -1;
        for (int32_t& entry : device_->queues.acMap)
            entry = -1;
    }

    void TearDown() override
    {
        device_.reset();
        hal_.reset();
        zelsim::BenchTest::TearDown();
    }

    QueueHal& hal() { return *hal_; }
    ZelDevice& device() { return *device_; }

private:
    std::unique_ptr<QueueHal> hal_;
    std::unique_ptr<ZelDevice> device_;
};

} // namespace zel
