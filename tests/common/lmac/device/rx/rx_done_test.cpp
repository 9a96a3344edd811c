// The receive completion of the device's own ring, over a HAL whose descriptor
// method reports the descriptors the test marks done: which frames go up with
// which status, which are dropped, and when a buffer may go back to the hardware.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <vector>

#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/rx/htc_rx.h"
#include "common/lmac/device/rx/rx_done.h"
#include "common/lmac/device/rx/rx_ring.h"
#include "common/lmac/device/rx/rx_status.h"
#include "common/lmac/hal/rx_desc.h"
#include "ndis/os/nbuf.h"
#include "tests/common/lmac/device/core/fake_hal.h"

namespace zel {
namespace {

constexpr unsigned ringSize = 4;

struct Delivered {
    const NBUF_DESC* frame;
    ZelRxStatus status;
    uint32_t keyIndex;
};
std::vector<Delivered> delivered;
std::set<const HalDesc*> doneDescs;
unsigned relinks = 0;

class RxDone : public FakeHalTest {
protected:
    void SetUp() override
    {
        FakeHalTest::SetUp();
        prepare();
    }

    // A fresh ring of four empty buffers under the same device.
    void prepare()
    {
        buffers = {};
        frames = {};
        delivered.clear();
        doneDescs.clear();
        relinks = 0;
        HalMethodTable& m = hal().state.methods;
        m.procRxDesc = [](HalState*, HalDesc* desc, uint32_t, uint32_t, uint32_t, uint32_t) -> uint32_t {
            return doneDescs.count(desc) ? HAL_OK : HAL_EINPROGRESS;
        };
        // Setting a descriptor up again clears its done mark, as the hardware's would be.
        m.setupRxDesc = [](HalState*, HalDesc* desc, uint32_t, uint32_t) -> uint32_t {
            doneDescs.erase(desc);
            return ++relinks, 1;
        };
        m.setRxDP = [](HalState*, uint32_t) {};
        m.enableReceive = [](HalState*) {};
        m.getTsf64 = [](HalState*) -> uint64_t { return 0; };
        upcalls.rxIndicate = [](DevGlueHandle*, NBUF_DESC* frame, ZelRxStatus* status, uint32_t key) -> int {
            delivered.push_back({frame, *status, key});
            return 2;
        };
        device().upcalls = &upcalls;
        device().rx.bufferSize = 3852;
        device().rxRing.listLock.init();
        zel_buf_list_init(device().rxRing.buffers);
        for (unsigned i = 0; i < ringSize; ++i) {
            zel_buf& b = buffers[i];
            b.desc = reinterpret_cast<HalDesc*>(descs[i].data());
            b.descAddress = reinterpret_cast<uintptr_t>(b.desc);
            frames[i].data = payload[i].data();
            frames[i].deviceWord = &b;
            b.frame = &frames[i];
            zel_buf_list_append(device().rxRing.buffers, b);
        }
    }

    // Marks buffer i completed with this status.
    HalRxStatus& complete(unsigned i, uint16_t length = 100, uint8_t fc0 = 0x08)
    {
        doneDescs.insert(buffers[i].desc);
        payload[i][0] = fc0;
        auto& status = *reinterpret_cast<HalRxStatus*>(descs[i].data() + halRxStatusOffset);
        status = HalRxStatus{};
        status.dataLength = length;
        status.rssi = 40;
        return status;
    }

    zel_buf* head() { return device().rxRing.buffers.first; }

    DevUpcallTable upcalls{};
    std::array<zel_buf, ringSize> buffers{};
    std::array<std::array<uint8_t, zelDescSize>, ringSize> descs{};
    std::array<NBUF_DESC, ringSize> frames{};
    std::array<std::array<uint8_t, 64>, ringSize> payload{};
};

TEST_F(RxDone, CompletedFramesGoUpInOrderAndTheLastStaysAsTheHardwaresLink)
{
    complete(0);
    complete(1).keyIndex = 7;
    zel_rx_done_service(&device(), 0);
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].frame, &frames[0]);
    EXPECT_EQ(delivered[1].keyIndex, 7u);
    EXPECT_EQ(delivered[0].status.signal, (40 - 95) & 0xff);
    EXPECT_EQ(frames[0].frameLen, 100);
    // The first is off the list with the station; the second holds the link.
    EXPECT_EQ(head(), &buffers[1]);
    EXPECT_TRUE(buffers[1].filled & rxbuf::Holding);

    // Given back while holding: only marked, linked again once a later one completes.
    zel_rx_buf_return(&device(), &frames[1]);
    EXPECT_EQ(relinks, 0u);
    zel_rx_buf_return(&device(), &frames[0]);
    EXPECT_EQ(relinks, 1u);
    complete(2);
    zel_rx_done_service(&device(), 0);
    EXPECT_EQ(delivered.size(), 3u);
    EXPECT_EQ(relinks, 2u);
    EXPECT_EQ(head(), &buffers[2]);
}

TEST_F(RxDone, AnUnfinishedHeadWaitsUnlessTheNextOneIsDone)
{
    // Neither done: nothing moves.
    zel_rx_done_service(&device(), 0);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(head(), &buffers[0]);

    // A later one done, the head not: the hardware has gone past the head, which
    // goes up as it stands rather than holding the ring for ever.
    complete(1);
    zel_rx_done_service(&device(), 0);
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].frame, &frames[0]);
    EXPECT_EQ(delivered[1].frame, &frames[1]);
}

TEST_F(RxDone, AHostTargetRunGivesWayToAFlush)
{
    HtcRxState& rx = device().rx;
    rx.lock.init();
    HtcRxDesc parked{};
    parked.filled = 1;
    parked.frame = &frames[0];
    rx.head = rx.tail = &parked;
    rx.flushing = 1;
    zel_htc_rx_process(&device(), 0);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(rx.head, &parked);
    EXPECT_EQ(parked.filled, 1);

    rx.flushing = 0;
    zel_htc_rx_process(&device(), 0);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].frame, &frames[0]);
    EXPECT_EQ(parked.filled, 0);
    rx.head = rx.tail = nullptr;
}

TEST_F(RxDone, ErroredOversizedAndContinuedFramesAreDroppedAndCounted)
{
    struct Case {
        uint8_t status;
        uint16_t length;
        uint8_t more;
        HalOpMode opMode;
        bool up;
        uint32_t flags;  // rxflag bits expected beyond RSSI valid
    };
    const Case cases[] = {
        {0, 3852, 0, HalOpMode::Station, true, 0},
        {0, 3853, 0, HalOpMode::Station, false, 0},
        {halrx::PhyError, 100, 0, HalOpMode::Monitor, false, 0},
        {halrx::CrcError, 100, 0, HalOpMode::Station, false, 0},
        {halrx::CrcError, 100, 0, HalOpMode::Monitor, true, rxflag::CrcError},
        {halrx::DecryptError, 100, 0, HalOpMode::Station, true, rxflag::DecryptError},
        {halrx::MicError, 100, 0, HalOpMode::Station, true, rxflag::MicError},
        {0, 100, 1, HalOpMode::Station, false, 0},
        {0, 100, 1, HalOpMode::Monitor, true, 0},
    };
    for (const Case& c : cases) {
        prepare();
        device().radio.opMode = c.opMode;
        HalRxStatus& status = complete(0, c.length);
        status.status = c.status;
        status.phyError = 0x25;
        status.more = c.more;
        complete(1, 10);  // makes buffer 0 leave the hardware's link
        zel_rx_done_service(&device(), 0);
        SCOPED_TRACE(testing::Message() << "status " << int(c.status) << " length " << c.length << " more "
                                        << int(c.more) << " mode " << static_cast<uint32_t>(c.opMode));
        const bool up = !delivered.empty() && delivered[0].frame == &frames[0];
        EXPECT_EQ(up, c.up);
        if (up)
            EXPECT_EQ(delivered[0].status.flags & ~rxflag::RssiValid, c.flags);
        else
            EXPECT_EQ(relinks, 1u);  // its buffer went straight back to the hardware
    }
    const ZelRxModeStats& stats = device().rxRing.counters.mode[0];
    EXPECT_EQ(stats.phyErrorsByCode[5], 1u);
    EXPECT_EQ(stats.continued, 1u);
}

TEST_F(RxDone, HtRatesScaleWithWidthAndGuardInterval)
{
    device().radio.rateMap[0x87] = {130000, 0x1b};
    struct Case {
        uint8_t flags;
        uint32_t kbps;
    };
    for (const Case c : {Case{0, 130000}, Case{halrx::Flag40MHz, 270000},
                         Case{halrx::Flag40MHz | halrx::FlagShortGi, 300000}}) {
        prepare();
        device().radio.rateMap[0x87] = {130000, 0x1b};
        HalRxStatus& status = complete(0);
        status.rate = 0x87;
        status.flags = c.flags;
        zel_rx_done_service(&device(), 0);
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0].status.rateKbps, c.kbps);
        EXPECT_EQ(delivered[0].status.rateIndex, 0x1b);
        EXPECT_EQ((delivered[0].status.flags & rxflag::Width40) != 0, (c.flags & halrx::Flag40MHz) != 0);
    }
}

TEST_F(RxDone, AFlushRunSendsNothingUpAndAFlushStopsANormalRun)
{
    complete(0);
    complete(1);
    device().rx.flushing = 1;
    zel_rx_done_service(&device(), 0);
    EXPECT_TRUE(delivered.empty());
    zel_rx_done_service(&device(), 1);
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(buffers[0].filled == 0 || (buffers[0].filled & rxbuf::Returned));
    EXPECT_EQ(relinks, 1u);  // buffer 0, flushed and no longer the link, is the hardware's again
}

} // namespace
} // namespace zel
