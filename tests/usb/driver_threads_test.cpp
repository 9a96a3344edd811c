// The handlers that hand NDIS work to the driver threads, seen from NDIS: a
// pended query or set is completed once, by the common thread; a reset waits
// for the request in progress; send packets never stay with the driver. And the
// threads themselves: their rings, their start failures, and a stop with work
// still queued.

#include "usb/driver_threads.h"

#include <vector>

#include "ndis/miniport.h"
#include "ndis/os/nbuf.h"
#include "ndis/request/oids.h"
#include "sim/host/host.h"
#include "tests/ndis/os/adapter_bench.h"
#include "usb/miniport_handlers.h"

namespace zel::test {
namespace {

using zelsim::Host;
using zelsim::now;
using zelsim::ticksPerMs;

constexpr NDIS_OID unknownOid = 0xFF7F0001;

class Handlers : public AdapterBench {
protected:
    void SetUp() override
    {
        AdapterBench::SetUp();
        ASSERT_EQ(host.driverEntry(), STATUS_SUCCESS);
        nic.miniport = miniport;
        adapterTable[0] = adapter;
        os->ready = 1;
    }
    void TearDown() override
    {
        adapterTable[0] = nullptr;
        AdapterBench::TearDown();
    }

    Host host{DriverEntry};
    Host::Adapter nic;  // what NDIS knows of the adapter
};

TEST_F(Handlers, PendedQueryAndSetAreCompletedOnceByTheCommonThread)
{
    ASSERT_EQ(zelCommonThreadStart(*adapter), 0);
    const Host::RequestResult q = host.query(nic, OID_GEN_MAXIMUM_FRAME_SIZE, 4);
    EXPECT_TRUE(q.completedLate);
    EXPECT_EQ(q.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(q.bytesDone, 4u);
    EXPECT_EQ(q.data, (std::vector<uint8_t>{0xDC, 0x05, 0, 0}));  // 1,500

    const Host::RequestResult s = host.set(nic, unknownOid, {1, 2, 3, 4});
    EXPECT_TRUE(s.completedLate);
    EXPECT_EQ(s.status, NDIS_STATUS_INVALID_OID);
    EXPECT_EQ(threads().pended.kind, PendedKind::None);
    // A second completion of either would be a verifier finding.
    zelsim::advanceMs(1'000);
}

TEST_F(Handlers, RequestIsRefusedAtOnceForAStrangerOrWhileNotReady)
{
    ASSERT_EQ(zelCommonThreadStart(*adapter), 0);
    os->ready = 0;
    for (const bool isQuery : {true, false}) {
        const auto r = isQuery ? host.query(nic, OID_GEN_MAXIMUM_FRAME_SIZE, 4) : host.set(nic, unknownOid, {0});
        EXPECT_FALSE(r.completedLate) << isQuery;
        EXPECT_EQ(r.status, NDIS_STATUS_NOT_ACCEPTED) << isQuery;
    }
    os->ready = 1;
    adapterTable[0] = nullptr;
    for (const bool isQuery : {true, false}) {
        const auto r = isQuery ? host.query(nic, OID_GEN_MAXIMUM_FRAME_SIZE, 4) : host.set(nic, unknownOid, {0});
        EXPECT_FALSE(r.completedLate) << isQuery;
        EXPECT_EQ(r.status, NDIS_STATUS_FAILURE) << isQuery;
    }
    EXPECT_EQ(threads().pended.kind, PendedKind::None);
}

// The reset work item gives the request in progress up to 2 s, polling every
// 100 ms, and always sleeps once.
class Reset : public Handlers {
protected:
    static VOID NTAPI finishRequest(PVOID, PVOID context, PVOID, PVOID)
    {
        static_cast<Reset*>(context)->threads().pended.kind = PendedKind::None;
    }
};

TEST_F(Reset, CompletesOnceTheRequestInProgressHasFinished)
{
    struct Case {
        const char* what;
        bool pended;
        UINT finishesAtMs;  // 0: never
        int64_t completesAtMs;
    };
    const Case cases[] = {
        {"no request", false, 0, 100},
        {"request finishing at 450 ms", true, 450, 500},
        {"request that never finishes", true, 0, 2'000},
    };
    NDIS_MINIPORT_TIMER finisher;
    NdisMInitializeTimer(&finisher, miniport->block, finishRequest, this);
    for (const Case& c : cases) {
        threads().pended.kind = c.pended ? PendedKind::Query : PendedKind::None;
        if (c.finishesAtMs)
            NdisMSetTimer(&finisher, c.finishesAtMs);
        const int64_t start = now();
        const Host::ResetResult r = host.reset(nic);
        EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS) << c.what;
        EXPECT_FALSE(r.addressingReset) << c.what;
        EXPECT_EQ((now() - start) / ticksPerMs, c.completesAtMs) << c.what;
        threads().pended.kind = PendedKind::None;
    }

    // Without a work item nothing could complete it later: it fails at once.
    zelsim::failNth(zelsim::Fault::Allocation, 1);
    const Host::ResetResult r = host.reset(nic);
    EXPECT_EQ(r.status, NDIS_STATUS_RESOURCES);
}

TEST_F(Handlers, SendPacketsNeverStayWithTheDriver)
{
    ASSERT_EQ(usbSendThreadStart(*adapter), 0);
    const std::vector<std::vector<uint8_t>> frames(3, std::vector<uint8_t>(60, 0xAB));

    os->ready = 0;
    for (const NDIS_STATUS status : host.send(nic, frames))
        EXPECT_EQ(status, NDIS_STATUS_NOT_ACCEPTED);
    EXPECT_EQ(threads().sendDropped, 0u);

    // Ready, but no link to send on: dropped, counted and still completed
    // with success.
    os->ready = 1;
    for (const NDIS_STATUS status : host.send(nic, frames))
        EXPECT_EQ(status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(threads().sendDropped, 3u);
    EXPECT_EQ(host.send(nic, {}).size(), 0u);
    EXPECT_EQ(host.collectSendCompletions(nic), 0u);
}

class Threads : public AdapterBench {
protected:
    void SetUp() override
    {
        AdapterBench::SetUp();
        buildBuffers();
        os->usbReady = 1;
    }
    NBUF_DESC* frame()
    {
        NBUF_DESC* d = nullptr;
        EXPECT_EQ(osNbufAlloc(*adapter, receiveSegLen, d), 0);
        return d;
    }
    uint32_t largeFree() { return listLength(buffers().largeList); }
};

TEST_F(Threads, SendRingHolds1024FramesAndStopFreesWhatIsLeft)
{
    const uint32_t before = largeFree();
    ASSERT_EQ(usbSendThreadStart(*adapter), 0);
    ASSERT_EQ(usbSendCompleteThreadStart(*adapter), 0);
    for (size_t i = 0; i < driverRingSize; ++i)
        ASSERT_EQ(usbSendRingPut(*adapter, frame(), nullptr), 0) << i;
    NBUF_DESC* extra = frame();
    EXPECT_EQ(usbSendRingPut(*adapter, extra, nullptr), -1);
    os->usbReady = 0;
    EXPECT_EQ(usbSendCompleteRingPut(*adapter, extra), -1);
    os->usbReady = 1;
    ASSERT_EQ(usbSendCompleteRingPut(*adapter, extra), 0);
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(usbSendCompleteRingPut(*adapter, frame()), 0);

    // While the station holds data back the send thread gives up after half a
    // second and leaves the frames where they are.
    usbSendThreadWake(*adapter);
    zelsim::advanceMs(600);
    EXPECT_EQ(threads().sendRing->size(), driverRingSize);

    EXPECT_EQ(usbSendThreadStop(*adapter), 0);
    EXPECT_EQ(usbSendCompleteThreadStop(*adapter), 0);
    EXPECT_FALSE(threads().sendRing);
    EXPECT_FALSE(threads().sendCompleteRing);
    EXPECT_EQ(largeFree(), before);
    SendRingEntry entry;
    EXPECT_EQ(usbSendRingGet(*adapter, entry), -1);  // no ring
    NBUF_DESC* none = nullptr;
    EXPECT_EQ(usbSendCompleteRingGet(*adapter, none), 21);
}

TEST_F(Threads, StartRunsAtPriority16AndAFailedStartLeavesNothing)
{
    using Start = int (*)(WLAN_DEV_INFO&);
    using Stop = int (*)(WLAN_DEV_INFO&);
    struct Case {
        const char* what;
        Start start;
        Stop stop;
        zelsim::Fault fault;
    };
    const Case cases[] = {
        {"common thread", zelCommonThreadStart, zelCommonThreadStop, zelsim::Fault::CreateThread},
        {"send thread", usbSendThreadStart, usbSendThreadStop, zelsim::Fault::CreateThread},
        {"send ring", usbSendThreadStart, usbSendThreadStop, zelsim::Fault::Allocation},
        {"send-complete thread", usbSendCompleteThreadStart, usbSendCompleteThreadStop, zelsim::Fault::CreateThread},
        {"send-complete ring", usbSendCompleteThreadStart, usbSendCompleteThreadStop, zelsim::Fault::Allocation},
        // The thread exists but cannot be waited for: it must end by itself.
        {"common thread reference", zelCommonThreadStart, zelCommonThreadStop, zelsim::Fault::ReferenceObject},
        {"send thread reference", usbSendThreadStart, usbSendThreadStop, zelsim::Fault::ReferenceObject},
        {"send-complete thread reference", usbSendCompleteThreadStart, usbSendCompleteThreadStop,
         zelsim::Fault::ReferenceObject},
    };
    for (const Case& c : cases) {
        zelsim::failNth(c.fault, 1);
        EXPECT_EQ(c.start(*adapter), -1) << c.what;
        EXPECT_FALSE(threads().sendRing) << c.what;
        EXPECT_FALSE(threads().sendCompleteRing) << c.what;
        EXPECT_EQ(threads().send.started, 0) << c.what;
        EXPECT_EQ(threads().timers.accepting, 0) << c.what;
        zelsim::runUntilIdle();
        for (const auto& thread : zelsim::systemThreads())
            EXPECT_TRUE(thread.ended) << c.what;

        ASSERT_EQ(c.start(*adapter), 0) << c.what;
        const auto started = zelsim::systemThreads();
        ASSERT_FALSE(started.empty());
        zelsim::runUntilIdle();
        EXPECT_EQ(zelsim::systemThreads().back().priority, driverThreadPriority) << c.what;
        EXPECT_EQ(c.stop(*adapter), 0) << c.what;
        EXPECT_TRUE(zelsim::systemThreads().back().ended) << c.what;
    }
}

} // namespace
} // namespace zel::test
