#include <gtest/gtest.h>

#include "common/lmac/device/tx/tx_path.h"
#include "common/lmac/device/txq.h"
#include "tests/common/lmac/device/queue_hal.h"

namespace zel {
namespace {

using TxQueues = QueueTest;

TEST_F(TxQueues, ASecondSetUpOfANumberKeepsTheRecordAndItsFrames)
{
    zel_txq* first = zel_hwq_create(&device(), hwqtype::Cab, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->number, 8u);
    EXPECT_EQ(hal().queues[8]->flags, txqflag::DescInterrupt | txqflag::EolInterrupt);
    EXPECT_EQ(hal().queues[8]->aifs, halTxqDefault);
    first->depth = 3;
    EXPECT_EQ(zel_hwq_create(&device(), hwqtype::Cab, 0), first);
    EXPECT_EQ(first->depth, 3u);
    EXPECT_EQ(device().queues.setupMask, 1u << 8);
}

TEST_F(TxQueues, ANumberOutsideTheTableIsReleasedAgain)
{
    hal().forcedNumber = 10;
    EXPECT_EQ(zel_hwq_create(&device(), hwqtype::Data, 0), nullptr);
    EXPECT_EQ(hal().released, std::vector<uint32_t>{10});
    EXPECT_EQ(device().queues.setupMask, 0u);
    hal().failSubtype = 2;
    EXPECT_EQ(zel_hwq_create_for_ac(&device(), 2), 0u);
    EXPECT_EQ(zel_hwq_create_for_ac(&device(), 4), 0u);
    EXPECT_EQ(device().queues.acMap[2], -1);
}

TEST_F(TxQueues, NumbersByTypeAndSubtype)
{
    device().queues.beaconQueue = 9;
    device().queues.cabQueue = 8;
    ASSERT_EQ(zel_hwq_create_for_ac(&device(), 1), 1u);
    ASSERT_EQ(zel_hwq_create_for_ac(&device(), 3), 1u);
    struct Case {
        uint32_t type, subtype;
        int32_t number;
    };
    for (const Case c : {Case{1, 1, 0}, Case{1, 3, 1}, Case{1, 0, -1}, Case{1, 4, -1}, Case{2, 0, 9},
                         Case{3, 0, 8}, Case{4, 0, -1}, Case{5, 0, -1}})
        EXPECT_EQ(zel_hwq_number(&device(), c.type, c.subtype), c.number) << c.type << "/" << c.subtype;
}

TEST_F(TxQueues, TheContentAfterBeaconShareIsClampedAndBecomesTheReadyTime)
{
    zel_txq* cab = zel_hwq_create(&device(), hwqtype::Cab, 0);
    ASSERT_NE(cab, nullptr);
    device().queues.cabQueue = static_cast<int32_t>(cab->number);
    struct Case {
        uint8_t share, stored;
        uint32_t readyTime;  // with the default interval of 100 TU
    };
    for (const Case c : {Case{30, 50, 50}, Case{100, 96, 96}, Case{80, 80, 80}}) {
        device().config.cabReadyTimePercent = c.share;
        EXPECT_EQ(zel_mcastq_readytime_update(&device()), 0u);
        EXPECT_EQ(device().config.cabReadyTimePercent, c.stored);
        EXPECT_EQ(hal().queues[8]->extra[txqextra::ReadyTime], c.readyTime);
        EXPECT_EQ(hal().resets.back(), 8u);
    }
}

TEST_F(TxQueues, AnUpdateMergesTheContentionAndTimesIntoWhatTheHalHolds)
{
    ASSERT_NE(zel_hwq_create(&device(), hwqtype::Data, 2), nullptr);
    HalTxQueueInfo update{};
    update.subtype = 3;        // not taken
    update.aifs = 7;
    update.cwMin = 15;
    update.cwMax = 1023;
    update.shortRetry = 9;     // not taken
    update.extra[txqextra::BurstTime] = 3000;
    update.extra[txqextra::ReadyTime] = 40;
    EXPECT_EQ(zel_txq_update(&device(), 0, &update), NDIS_STATUS_SUCCESS);
    const HalTxQueueInfo& held = *hal().queues[0];
    EXPECT_EQ(held.subtype, 2u);
    EXPECT_EQ(held.shortRetry, 0u);
    EXPECT_EQ(held.aifs, 7u);
    EXPECT_EQ(held.cwMin, 15u);
    EXPECT_EQ(held.cwMax, 1023u);
    EXPECT_EQ(held.extra[txqextra::BurstTime], 3000u);
    EXPECT_EQ(held.extra[txqextra::ReadyTime], 40u);
    EXPECT_EQ(hal().resets, std::vector<uint32_t>{0});

    hal().refuseProps = true;
    EXPECT_EQ(zel_txq_update(&device(), 0, &update), NDIS_STATUS_FAILURE);
    EXPECT_EQ(hal().resets.size(), 1u);  // the queue keeps its old registers
}

TEST_F(TxQueues, TheBeaconQueuesParametersAreOnlyKept)
{
    device().queues.beaconQueue = 9;
    HalTxQueueInfo update{};
    update.aifs = 2;
    update.cwMin = 7;
    EXPECT_EQ(zel_txq_update(&device(), 9, &update), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(device().queues.beaconParams.cwMin, 7u);
    EXPECT_TRUE(hal().written.empty());
    EXPECT_TRUE(hal().resets.empty());
}

TEST_F(TxQueues, RoomCheck)
{
    ZelHwQueues& queues = device().queues;
    queues.roomThreshold = 2;
    queues.txq[0].depth = 1;
    EXPECT_EQ(zel_hwq_room_check(&device(), nullptr, 0, 1, 0, 100), 1u);
    queues.txq[0].depth = 2;
    EXPECT_EQ(zel_hwq_room_check(&device(), nullptr, 0, 1, 0, 100), 0u);
    EXPECT_EQ(zel_hwq_room_check(&device(), nullptr, 0, 0, 0, 100), 1u);  // the depth not asked about
    EXPECT_EQ(zel_hwq_room_check(&device(), nullptr, 0, 0, 50, 100), 0u);
    queues.roomFlags = txroom::TimeLimit;
    EXPECT_EQ(zel_hwq_room_check(&device(), nullptr, 0, 0, 9000, 5000), 0u);
    EXPECT_EQ(zel_hwq_room_check(&device(), nullptr, 0, 0, 9000, 4000), 1u);
    queues.roomFlags = txroom::BlockB;
    EXPECT_EQ(zel_hwq_room_check(&device(), nullptr, 0, 0, 0, 0), 0u);
}

TEST_F(TxQueues, TheBufferAreasComeAndGoTogether)
{
    ASSERT_EQ(zel_tx_dma_setup(&device(), 8), NDIS_STATUS_SUCCESS);
    const ZelTxBuffers& pool = device().queues.buffers;
    EXPECT_EQ(pool.txArea.count, 32u);
    EXPECT_EQ(pool.beaconArea.count, 4u);
    EXPECT_NE(pool.beaconFree.first, nullptr);
    zel_tx_cleanup(&device());
    EXPECT_EQ(pool.txArea.block, nullptr);
    EXPECT_EQ(pool.beaconArea.block, nullptr);
    zel_tx_cleanup(&device());  // nothing left to free

    // The second area failing takes the first with it; the bench judges the leak.
    zelsim::failNth(zelsim::Fault::Allocation, 3);
    EXPECT_NE(zel_tx_dma_setup(&device(), 8), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(pool.txArea.block, nullptr);
    EXPECT_EQ(pool.beaconArea.block, nullptr);

    // An adapter that sends over HTC asks for no descriptors: beacons only.
    ASSERT_EQ(zel_tx_dma_setup(&device(), 0), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(pool.txArea.block, nullptr);
    EXPECT_EQ(pool.freeList.first, nullptr);
    EXPECT_EQ(pool.beaconArea.count, 4u);
    EXPECT_EQ(zel_tx_buf_take(&device()), nullptr);
    zel_tx_cleanup(&device());
}

} // namespace
} // namespace zel
