// Block-ack reordering of received QoS data: what the station sees come up, in
// which order, for sequences of arrivals; the window's moves on BlockAckReqs and
// its 40 ms timer on the bench's virtual clock; the ADDBA answers.

#include "common/lmac/device/rx/reorder.h"

#include <cstring>
#include <memory>
#include <vector>

#include "common/lmac/device/core/device.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "tests/common/lmac/device/rx/reorder_frames.h"
#include "tests/ndis/os/adapter_bench.h"
#include "usb/driver_threads.h"

namespace zel::test {
namespace {

constexpr const auto& ownMac = reorderOwnMac;
constexpr const auto& peerMac = reorderPeerMac;
constexpr uint32_t tid = 5;

// What came up through the receive-subframe upcall: the frame's sequence number,
// or 0xffff for a frame without one.
std::vector<uint16_t> up;
SIB* upNode = nullptr;

int recordUp(SIB* node, NBUF_DESC* frame, uint32_t)
{
    upNode = node;
    const uint8_t* d = frame->data;
    const bool hasSeq = (d[0] & 0x0c) == 0x08;
    up.push_back(hasSeq ? static_cast<uint16_t>((d[22] | d[23] << 8) >> 4) : 0xffff);
    osl_nbuf_free(frame);
    return 2;
}

std::vector<uint8_t> qosData(uint16_t seq, const uint8_t* to = ownMac, uint8_t frameTid = tid)
{
    return qosDataFrame(seq, to, frameTid);
}

std::vector<uint8_t> blockAckReq(uint16_t startSeq) { return blockAckReqFrame(startSeq, tid); }

uint16_t paramSet(uint16_t buffers, uint32_t t = tid) { return static_cast<uint16_t>(buffers << 6 | t << 2 | 0x2); }

class Reorder : public AdapterBench {
protected:
    void SetUp() override
    {
        AdapterBench::SetUp();
        buildBuffers();
        os->stateFlags.set(AdapterState::TimersMayRun | AdapterState::TimersInitialised);
        ASSERT_EQ(zelCommonThreadStart(*adapter), 0);
        up.clear();
        upcalls.rxSubframe = recordUp;
        device_ = std::make_unique<ZelDevice>();
        device_->os = os;
        device_->upcalls = &upcalls;
        device_->power.lock.init();
        device_->flags.set(DevFlag::RxAggregation);
        device_->radio.opMode = HalOpMode::Station;
        std::memcpy(device_->radio.macAddress, ownMac, sizeof(ownMac));
        node_ = std::make_unique<ZelNode>();
        node_->device = device_.get();
        node_->station = station;
        zel_rx_node_prepare(device_.get(), node_.get());
    }

    void TearDown() override
    {
        zel_rx_node_release(device_.get(), node_.get());
        node_.reset();
        device_.reset();
        AdapterBench::TearDown();
    }

    void accept(uint16_t buffers, uint16_t startSeq)
    {
        const uint16_t ps = paramSet(buffers);
        ASSERT_EQ(zel_addba_requestprocess(&dev(), &node(), 7, reinterpret_cast<const uint8_t*>(&ps), 0,
                                           static_cast<uint16_t>(startSeq << 4)),
                  NDIS_STATUS_SUCCESS);
        ASSERT_EQ(response().status, addbaStatusSuccess);
    }

    // Offers a frame as the receive indication does; what the operation returned.
    int offer(const std::vector<uint8_t>& bytes, uint32_t* kept = nullptr)
    {
        NBUF_DESC* frame = osl_nbuf_alloc(*os, OslNbufPool::General, static_cast<uint16_t>(bytes.size()));
        EXPECT_NE(frame, nullptr);
        std::memcpy(frame->data, bytes.data(), bytes.size());
        osl_nbuf_set_pktlen(frame, static_cast<uint16_t>(bytes.size()));
        ZelRxStatus status{};
        uint32_t k = 0;
        const int result = zel_ampdu_input_op(&dev(), &node(), 1, frame, &status, kept ? kept : &k);
        return result;
    }

    struct Response {
        uint8_t token;
        uint16_t status, paramSet, timeout;
    };
    Response response(uint32_t t = tid)
    {
        Response r{};
        zel_addba_resp_params_get(&dev(), &node(), t, &r.token, reinterpret_cast<uint8_t*>(&r.status),
                                  reinterpret_cast<uint8_t*>(&r.paramSet), reinterpret_cast<uint8_t*>(&r.timeout));
        return r;
    }

    ZelDevice& dev() { return *device_; }
    ZelNode& node() { return *node_; }
    const ZelRxReorderStats& stats() { return device_->reorderStats; }

    DevUpcallTable upcalls{};
    SIB* station = reinterpret_cast<SIB*>(&stationTag);
    static inline int stationTag = 0;

private:
    std::unique_ptr<ZelDevice> device_;
    std::unique_ptr<ZelNode> node_;
};

struct ArrivalCase {
    const char* name;
    uint16_t buffers;
    std::vector<uint16_t> arrivals;
    std::vector<uint16_t> released;   // in the order the station saw them
    uint32_t oldDropped;
    uint32_t duplicates;
};

// The first frame of a session sets the window start; the cases start there.
const ArrivalCase arrivalCases[] = {
    {"InOrder", 64, {10, 11, 12}, {10, 11, 12}, 0, 0},
    {"GapFilledLate", 64, {10, 12, 13, 11}, {10, 11, 12, 13}, 0, 0},
    {"AcrossTheWrap", 64, {4094, 4095, 1, 0}, {4094, 4095, 0, 1}, 0, 0},
    {"HeldAheadOfTheWrapOldDropped", 64, {4090, 5, 4000}, {4090}, 1, 0},
    // After 100 the start is 101: 3942 lies 255 behind it, the first old place;
    // 3941, 256 behind, counts as far ahead and moves the window instead.
    {"OldZoneIsFourWindowsBehind", 64, {100, 3942}, {100}, 1, 0},
    {"JustOutsideTheOldZoneMovesTheWindow", 64, {100, 3941}, {100}, 0, 0},
    {"DuplicateOfHeldKeepsTheFirst", 64, {10, 12, 12, 11}, {10, 11, 12}, 0, 1},
    {"RepeatOfReleasedIsOld", 64, {10, 11, 10}, {10, 11}, 1, 0},
    {"FarAheadMovesTheWindow", 64, {0, 3, 101}, {0, 3}, 0, 0},
    {"SmallWindowMovesSooner", 16, {0, 2, 20}, {0, 2}, 0, 0},
};

class ReorderArrivals : public Reorder, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(ReorderArrivals, ReleasesInSequenceOrder)
{
    const ArrivalCase& c = GetParam();
    accept(c.buffers, c.arrivals.front());
    for (uint16_t seq : c.arrivals)
        EXPECT_EQ(offer(qosData(seq)), rxReorderTaken);
    EXPECT_EQ(up, c.released);
    EXPECT_EQ(stats().oldDropped, c.oldDropped);
    EXPECT_EQ(stats().duplicates, c.duplicates);
    EXPECT_EQ(upNode, c.released.empty() ? nullptr : station);
}

INSTANTIATE_TEST_SUITE_P(, ReorderArrivals, ::testing::ValuesIn(arrivalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Reorder, FarAheadFrameLandsInTheLastWindowPlace)
{
    accept(64, 0);
    offer(qosData(0));
    offer(qosData(3));
    offer(qosData(101));  // 100 ahead of the start: the window moves 37 places
    EXPECT_EQ(stats().windowMoves, 1u);
    EXPECT_EQ(stats().movedReleased, 1u);
    for (uint16_t seq = 38; seq < 101; ++seq)
        offer(qosData(seq));
    ASSERT_EQ(up.size(), 2u + 64u);
    EXPECT_EQ(up.back(), 101);
    EXPECT_EQ(up[2], 38);
}

TEST_F(Reorder, GapNeverFilledReleasesAfterFortyMilliseconds)
{
    accept(64, 10);
    offer(qosData(10));
    offer(qosData(12));
    offer(qosData(13));
    zelsim::advanceMs(30);
    EXPECT_EQ(up, (std::vector<uint16_t>{10}));
    zelsim::advanceMs(20);
    EXPECT_EQ(up, (std::vector<uint16_t>{10, 12, 13}));
    EXPECT_EQ(stats().holesSkipped, 1u);
    EXPECT_FALSE(zel_timer_running(node().rxTid[tid].timer));
    // The window went on past the hole: the frame that fills it late is old.
    offer(qosData(11));
    offer(qosData(14));
    EXPECT_EQ(up, (std::vector<uint16_t>{10, 12, 13, 14}));
}

TEST_F(Reorder, YoungerFramesWaitTheirOwnFortyMilliseconds)
{
    accept(64, 0);
    offer(qosData(0));
    offer(qosData(2));
    zelsim::advanceMs(30);
    offer(qosData(4));
    zelsim::advanceMs(15);  // 2 has waited 45 ms, 4 only 15
    EXPECT_EQ(up, (std::vector<uint16_t>{0, 2}));
    zelsim::advanceMs(40);
    EXPECT_EQ(up, (std::vector<uint16_t>{0, 2, 4}));
}

TEST_F(Reorder, BlockAckReqMovesTheWindow)
{
    accept(64, 10);
    offer(qosData(10));
    offer(qosData(12));
    offer(qosData(14));
    EXPECT_EQ(offer(blockAckReq(13)), rxReorderBarDone);  // 11 given up: 12 goes, 14 waits for 13
    EXPECT_EQ(up, (std::vector<uint16_t>{10, 12}));
    offer(blockAckReq(15));
    EXPECT_EQ(up, (std::vector<uint16_t>{10, 12, 14}));
    EXPECT_FALSE(zel_timer_running(node().rxTid[tid].timer));
    offer(qosData(15));
    EXPECT_EQ(up, (std::vector<uint16_t>{10, 12, 14, 15}));
    EXPECT_EQ(stats().barReceived, 2u);
    EXPECT_EQ(stats().barReleasedTo, 2u);
}

TEST_F(Reorder, BlockAckReqPastEverythingHeldReleasesItAllAndStartsThere)
{
    accept(64, 0);
    for (uint16_t seq : {0, 2, 3, 5, 6, 7, 8, 9, 10})
        offer(qosData(seq));
    // 129 past the window start: farther than the ring has slots.
    offer(blockAckReq(130));
    EXPECT_EQ(up, (std::vector<uint16_t>{0, 2, 3, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(node().rxTid[tid].nextSeq, 130u);
    EXPECT_FALSE(zel_timer_running(node().rxTid[tid].timer));
    offer(qosData(130));
    EXPECT_EQ(up.back(), 130);
}

TEST_F(Reorder, StaleBlockAckReqChangesNothing)
{
    accept(64, 100);
    offer(qosData(100));
    offer(qosData(102));
    offer(blockAckReq(50));
    EXPECT_EQ(stats().barStale, 1u);
    offer(qosData(101));
    EXPECT_EQ(up, (std::vector<uint16_t>{100, 101, 102}));
}

TEST_F(Reorder, WhatIsNotReorderedGoesStraightUp)
{
    accept(64, 10);
    offer(qosData(10));
    offer(qosData(12));
    std::vector<uint8_t> plainData = qosData(30);
    plainData[0] = 0x08;  // data without QoS
    uint32_t kept = 0;
    EXPECT_EQ(offer(plainData, &kept), 2);
    EXPECT_EQ(kept, 1u);
    constexpr uint8_t group[6] = {0x01, 0x00, 0x5e, 0, 0, 1};
    EXPECT_EQ(offer(qosData(31, group)), 2);
    EXPECT_EQ(offer(qosData(32, ownMac, 3)), 2);  // no session on that identifier
    std::vector<uint8_t> ack = {0xd4, 0, 0, 0, 0, 3, 0x7f, 0x10, 0x20, 0x30};
    EXPECT_EQ(offer(ack), 2);
    EXPECT_EQ(up, (std::vector<uint16_t>{10, 30, 31, 32, 0xffff}));
}

TEST_F(Reorder, MalformedAndMisaddressedFramesAreFreed)
{
    accept(64, 10);
    std::vector<uint8_t> badVersion = qosData(10);
    badVersion[0] |= 0x1;
    EXPECT_EQ(offer(badVersion), rxReorderFreed);
    constexpr uint8_t other[6] = {0x00, 0x03, 0x7f, 0x99, 0x99, 0x99};
    EXPECT_EQ(offer(qosData(10, other)), rxReorderFreed);
    std::vector<uint8_t> shortBar = blockAckReq(10);
    shortBar.resize(17);
    EXPECT_EQ(offer(shortBar), rxReorderBarDone);
    std::vector<uint8_t> shortQos = qosData(10);
    shortQos.resize(24);  // ends where its QoS control field begins
    EXPECT_EQ(offer(shortQos), rxReorderFreed);
    EXPECT_TRUE(up.empty());
    zel_rx_aggr_teardown(&dev(), &node(), tid);
    EXPECT_EQ(offer(blockAckReq(10)), rxReorderBarDone);  // no session, no ring: freed
    EXPECT_TRUE(up.empty());
    EXPECT_EQ(stats().badVersion, 1u);
}

TEST_F(Reorder, AWaiterThatTimesOutOnTheIdentifiersLockChangesNothing)
{
    accept(64, 10);
    offer(qosData(10));
    zel_rx_tid& t = node().rxTid[tid];
    ASSERT_TRUE(t.lock.acquire(ZEL_HERE));  // a holder that never lets go
    zelsim::expectLockTimeouts(3);
    const uint16_t ps = paramSet(16);
    NDIS_STATUS answered = NDIS_STATUS_SUCCESS;
    ASSERT_TRUE(zelsim::runOnNdisThread([&] {
        EXPECT_EQ(offer(qosData(12)), rxReorderTaken);
        EXPECT_EQ(offer(blockAckReq(20)), rxReorderBarDone);
        answered = zel_addba_requestprocess(&dev(), &node(), 3, reinterpret_cast<const uint8_t*>(&ps), 0, 0);
    }));
    t.lock.release();
    EXPECT_EQ(answered, NDIS_STATUS_FAILURE);
    EXPECT_EQ(up, (std::vector<uint16_t>{10}));
    EXPECT_EQ(t.nextSeq, 11u);
    EXPECT_EQ(t.head, t.tail);
    EXPECT_EQ(t.windowSize, 64u);
    EXPECT_EQ(response().token, 7);
    offer(qosData(11));
    EXPECT_EQ(up, (std::vector<uint16_t>{10, 11}));
}

TEST_F(Reorder, NotConsumedWithoutAggregation)
{
    uint32_t kept = 1;
    EXPECT_EQ(zel_ampdu_input_op(&dev(), &node(), 0, nullptr, nullptr, &kept), -1);
    EXPECT_EQ(kept, 0u);
    dev().flags.clear(DevFlag::RxAggregation);
    kept = 1;
    EXPECT_EQ(zel_ampdu_input_op(&dev(), &node(), 1, nullptr, nullptr, &kept), -1);
    EXPECT_EQ(kept, 0u);
    dev().flags.set(DevFlag::RxAggregation);
}

TEST_F(Reorder, TeardownAndDelbaHandHeldFramesUp)
{
    accept(64, 10);
    offer(qosData(10));
    offer(qosData(13));
    offer(qosData(12));
    const uint16_t delba = static_cast<uint16_t>(tid << 12 | 0x800);
    zel_delba_dispatch(&dev(), &node(), reinterpret_cast<const uint8_t*>(&delba), 0);
    EXPECT_EQ(up, (std::vector<uint16_t>{10, 12, 13}));
    EXPECT_EQ(node().rxTid[tid].sessionActive, 0u);
    EXPECT_EQ(node().rxTid[tid].ring, nullptr);
    offer(qosData(20));  // no session: straight up
    EXPECT_EQ(up.back(), 20);
}

TEST_F(Reorder, NodeCleanupDropsHeldFrames)
{
    accept(64, 10);
    offer(qosData(10));
    offer(qosData(12));
    zel_rx_node_cleanup(&dev(), &node());
    EXPECT_EQ(up, (std::vector<uint16_t>{10}));
    EXPECT_EQ(node().rxTid[tid].ring, nullptr);
}

TEST_F(Reorder, NewRequestEndsTheSessionAndKeepsTheSmallerWindow)
{
    accept(16, 10);
    offer(qosData(10));
    offer(qosData(12));
    accept(32, 200);
    EXPECT_EQ(up, (std::vector<uint16_t>{10, 12}));
    const Response r = response();
    EXPECT_EQ(r.token, 7);
    EXPECT_EQ(r.paramSet, paramSet(16) | 0x1);
    EXPECT_EQ(r.timeout, 0);
    offer(qosData(200));
    EXPECT_EQ(up.back(), 200);
}

TEST_F(Reorder, ForcedStatusAnswersEveryRequest)
{
    zel_addba_resp_status_set(&dev(), &node(), tid, addbaStatusDeclined);
    const uint16_t ps = paramSet(64);
    zel_addba_requestprocess(&dev(), &node(), 9, reinterpret_cast<const uint8_t*>(&ps), 0, 0);
    EXPECT_EQ(response().status, addbaStatusDeclined);
    EXPECT_EQ(response().token, 9);
    EXPECT_EQ(node().rxTid[tid].sessionActive, 0u);
    zel_addba_resp_status_clear(&dev(), &node());
    accept(64, 0);
    EXPECT_EQ(node().rxTid[tid].sessionActive, 1u);
}

TEST_F(Reorder, DeclinedWhenTheRingCannotBeHad)
{
    zelsim::failNth(zelsim::Fault::Allocation, 1);
    const uint16_t ps = paramSet(64);
    zel_addba_requestprocess(&dev(), &node(), 1, reinterpret_cast<const uint8_t*>(&ps), 0, 0);
    EXPECT_EQ(response().status, addbaStatusDeclined);
    EXPECT_EQ(node().rxTid[tid].sessionActive, 0u);
    dev().flags.clear(DevFlag::RxAggregation);
    zel_addba_requestprocess(&dev(), &node(), 2, reinterpret_cast<const uint8_t*>(&ps), 0, 0);
    EXPECT_EQ(response().status, addbaStatusDeclined);
    EXPECT_EQ(response().token, 2);
    dev().flags.set(DevFlag::RxAggregation);
}

} // namespace
} // namespace zel::test
