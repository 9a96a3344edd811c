// The host drives a small miniport of its own through every handler, and
// judges how requests and resets are completed.

#include <gtest/gtest.h>

#include "platform/ndis.h"
#include "sim/host/host.h"
#include "sim/kernel/bench_fixture.h"

namespace {

using zelsim::BenchTest;
using zelsim::Host;

// A miniport that pends its requests and resets to a work item, completes
// sends at once and indicates every sent frame back as received.
struct Probe {
    // Null until initialize() stores the handle it is given; the completion and indication calls
    // below all pass it back.
    NDIS_HANDLE handle = nullptr;
    // One work item serves requests and resets alike. pend() and reset() initialise it afresh, so
    // a second operation must not start while one is still pending.
    NDIS_WORK_ITEM work;
    NDIS_OID oid = 0;
    // This pointer and bytesDone belong to the caller. They are kept because the handler returns
    // before completeRequest() writes through them, so both must stay valid until the completion
    // call.
    PVOID buffer = nullptr;
    PULONG bytesDone = nullptr;
    bool isQuery = false;
    bool completeTwice = false;
    NDIS_HANDLE packets = nullptr;
    NDIS_HANDLE buffers = nullptr;
    bool halted = false;
    bool shutDown = false;
    // Starts at an event that DrivesEveryHandler does not send, so the later comparison shows that
    // pnp() really ran.
    NDIS_DEVICE_PNP_EVENT lastEvent = NdisDevicePnPEventQueryRemoved;
    int returned = 0;
};
// The handlers ignore their context argument and reach their state through this one global, so
// only one adapter can be driven at a time.
Probe probe;

constexpr NDIS_OID testOid = 0x00010202;

// Runs after the handler has returned NDIS_STATUS_PENDING. A query yields 0xC0FFEE, which lies in
// memory as EE FF C0 00, hence the 0xEE that the test finds in the first byte.
VOID NTAPI completeRequest(PNDIS_WORK_ITEM, PVOID)
{
    if (probe.isQuery) {
        *static_cast<ULONG*>(probe.buffer) = 0xC0FFEE;
        *probe.bytesDone = sizeof(ULONG);
        // The value and the count must be in place before this call, since it hands the buffer
        // back to the requester.
        NdisMQueryInformationComplete(probe.handle, NDIS_STATUS_SUCCESS);
        if (probe.completeTwice)
            NdisMQueryInformationComplete(probe.handle, NDIS_STATUS_SUCCESS);
    } else {
        *probe.bytesDone = sizeof(ULONG);
        NdisMSetInformationComplete(probe.handle, NDIS_STATUS_SUCCESS);
    }
}

VOID NTAPI completeReset(PNDIS_WORK_ITEM, PVOID)
{
    // NdisMSleep counts microseconds, so this is 100 ms, the exact time the reset test measures.
    // It may wait, which is why the reset is finished from a work item.
    NdisMSleep(100'000);
    NdisMResetComplete(probe.handle, NDIS_STATUS_SUCCESS, FALSE);
}

NDIS_STATUS NTAPI initialize(PNDIS_STATUS, PUINT selected, PNDIS_MEDIUM media, UINT count, NDIS_HANDLE handle,
                             NDIS_HANDLE wrapperContext)
{
    UINT index = 0;
    // Ends with index equal to count when Ethernet is not offered. {Wan, 802_3} selects index 1,
    // while {Wan} alone also stops at 1, which is then the count and is refused.
    while (index < count && media[index] != NdisMedium802_3)
        ++index;
    if (index == count)
        return NDIS_STATUS_UNSUPPORTED_MEDIA;
    *selected = index;
    probe.handle = handle;
    NDIS_STATUS status;
    NDIS_HANDLE config;
    // Nothing is read from the configuration; opening it only proves that the wrapper context
    // leads to one.
    NdisOpenConfiguration(&status, &config, wrapperContext);
    if (status != NDIS_STATUS_SUCCESS)
        return NDIS_STATUS_FAILURE;
    NdisCloseConfiguration(config);
    // Each echoed frame holds one packet and one buffer until it is returned, so the two pools of
    // eight allow eight echoes to be outstanding.
    NdisAllocatePacketPool(&status, &probe.packets, 8, 16);
    NdisAllocateBufferPool(&status, &probe.buffers, 8);
    // The context is &probe and the hang check interval is 2 seconds; the test reads both back
    // from the adapter. A deserialized miniport reports its finished sends through
    // NdisMSendComplete, as sendPackets() does.
    NdisMSetAttributesEx(handle, &probe, 2, NDIS_ATTRIBUTE_DESERIALIZE, NdisInterfaceInternal);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS pend(NDIS_OID oid, PVOID buffer, PULONG bytesDone, bool isQuery)
{
    // The request is recorded before the work item is scheduled, because completeRequest() has no
    // other source for it.
    probe.oid = oid;
    probe.buffer = buffer;
    probe.bytesDone = bytesDone;
    probe.isQuery = isQuery;
    NdisInitializeWorkItem(&probe.work, completeRequest, nullptr);
    NdisScheduleWorkItem(&probe.work);
    return NDIS_STATUS_PENDING;
}

NDIS_STATUS NTAPI query(NDIS_HANDLE, NDIS_OID oid, PVOID buffer, ULONG length, PULONG written, PULONG needed)
{
    // A short buffer is answered at once, without the work item: a length of 2 returns the error
    // and reports 4 bytes needed.
    if (length < sizeof(ULONG)) {
        *needed = sizeof(ULONG);
        return NDIS_STATUS_INVALID_LENGTH;
    }
    return pend(oid, buffer, written, true);
}

NDIS_STATUS NTAPI set(NDIS_HANDLE, NDIS_OID oid, PVOID buffer, ULONG, PULONG read, PULONG)
{
    return pend(oid, buffer, read, false);
}

NDIS_STATUS NTAPI reset(PBOOLEAN addressing, NDIS_HANDLE)
{
    *addressing = TRUE;
    NdisInitializeWorkItem(&probe.work, completeReset, nullptr);
    NdisScheduleWorkItem(&probe.work);
    return NDIS_STATUS_PENDING;
}

VOID NTAPI sendPackets(NDIS_HANDLE, PPNDIS_PACKET packets, UINT count)
{
    for (UINT i = 0; i < count; ++i) {
        UINT total = 0;
        PNDIS_BUFFER first = nullptr;
        NdisQueryPacket(packets[i], nullptr, nullptr, &first, &total);
        NDIS_STATUS status;
        PNDIS_PACKET echo;
        NdisAllocatePacket(&status, &echo, probe.packets);
        PNDIS_BUFFER buffer;
        NdisAllocateBuffer(&status, &buffer, probe.buffers, NdisBufferVirtualAddressSafe(first, NormalPagePriority),
                           total);
        NdisChainBufferAtBack(echo, buffer);
        NDIS_SET_PACKET_HEADER_SIZE(echo, 14);
        // NDIS_STATUS_SUCCESS lets the receiver keep the packet after the indication. That is why
        // the test sees it as held and why it must come back through returnPacket().
        NDIS_SET_PACKET_STATUS(echo, NDIS_STATUS_SUCCESS);
        NdisMSendComplete(probe.handle, packets[i], NDIS_STATUS_SUCCESS);
        NdisMIndicateReceivePacket(probe.handle, &echo, 1);
    }
    // Outside the loop, so the link status is indicated once per call however many packets came
    // with it.
    NdisMIndicateStatus(probe.handle, NDIS_STATUS_MEDIA_CONNECT, nullptr, 0);
    NdisMIndicateStatusComplete(probe.handle);
}

VOID NTAPI returnPacket(NDIS_HANDLE, PNDIS_PACKET packet)
{
    PNDIS_BUFFER buffer;
    // Freeing a packet does not free the buffers chained to it, so the buffer is taken off and
    // freed first.
    NdisUnchainBufferAtFront(packet, &buffer);
    NdisFreeBuffer(buffer);
    NdisFreePacket(packet);
    ++probe.returned;
}

VOID NTAPI halt(NDIS_HANDLE)
{
    // The echoes come from these pools, so they must all have been returned before halt runs.
    NdisFreeBufferPool(probe.buffers);
    NdisFreePacketPool(probe.packets);
    probe.halted = true;
}

VOID NTAPI pnp(NDIS_HANDLE, NDIS_DEVICE_PNP_EVENT event, PVOID, ULONG) { probe.lastEvent = event; }
VOID NTAPI shutdown(PVOID) { probe.shutDown = true; }
BOOLEAN NTAPI checkForHang(NDIS_HANDLE) { return TRUE; }

extern "C" NTSTATUS NTAPI probeEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path)
{
    NDIS_HANDLE wrapper;
    NdisInitializeWrapper(&wrapper, driver, path, nullptr);
    NDIS_MINIPORT_CHARACTERISTICS handlers{};
    handlers.MajorNdisVersion = 5;
    handlers.MinorNdisVersion = 1;
    handlers.InitializeHandler = initialize;
    handlers.QueryInformationHandler = query;
    handlers.SetInformationHandler = set;
    handlers.ResetHandler = reset;
    handlers.SendPacketsHandler = sendPackets;
    handlers.ReturnPacketHandler = returnPacket;
    handlers.HaltHandler = halt;
    handlers.PnPEventNotifyHandler = pnp;
    handlers.AdapterShutdownHandler = shutdown;
    handlers.CheckForHangHandler = checkForHang;
    NDIS_STATUS status = NdisMRegisterMiniport(wrapper, &handlers, NDIS51_MINIPORT_CHARACTERISTICS_LENGTH);
    // Only a refused version leads to a second attempt; any other failure ends the driver's entry.
    // The minor version and the length have to change together, as they describe the same table.
    if (status == NDIS_STATUS_BAD_VERSION) {
        handlers.MinorNdisVersion = 0;
        status = NdisMRegisterMiniport(wrapper, &handlers, NDIS50_MINIPORT_CHARACTERISTICS_LENGTH);
    }
    return status == NDIS_STATUS_SUCCESS ? STATUS_SUCCESS : STATUS_FAILED_DRIVER_ENTRY;
}

class HostTest : public BenchTest {
protected:
    void SetUp() override
    {
        BenchTest::SetUp();
        // The global outlives each test, so counts and switches such as completeTwice would
        // otherwise leak into the next one.
        probe = Probe{};
    }
    Host host{probeEntry};
};

TEST_F(HostTest, FallsBackToNdis50WhenRefused)
{
    // Has to come before driverEntry(), which registers at once. The refused attempt is recorded
    // too, so the accepted one is entry 1.
    zelsim::refuseNdis51(true);
    EXPECT_EQ(host.driverEntry(), STATUS_SUCCESS);
    ASSERT_EQ(zelsim::registrations().size(), 2u);
    EXPECT_EQ(zelsim::registrations()[1].minor, 0);
    EXPECT_EQ(zelsim::registrations()[1].length, NDIS50_MINIPORT_CHARACTERISTICS_LENGTH);
}

TEST_F(HostTest, DrivesEveryHandler)
{
    ASSERT_EQ(host.driverEntry(), STATUS_SUCCESS);
    auto& adapter = host.initialize({NdisMediumWan, NdisMedium802_3});
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(adapter.selectedMedium, 1u);
    EXPECT_EQ(adapter.context(), &probe);
    EXPECT_EQ(adapter.miniport->checkForHangSeconds, 2u);

    const auto answer = host.query(adapter, testOid, sizeof(ULONG));
    EXPECT_EQ(answer.status, NDIS_STATUS_SUCCESS);
    // The handler pended the query, so its result arrived through the completion call.
    EXPECT_TRUE(answer.completedLate);
    EXPECT_EQ(answer.bytesDone, sizeof(ULONG));
    EXPECT_EQ(answer.data[0], 0xEE);
    const auto tooShort = host.query(adapter, testOid, 2);
    EXPECT_EQ(tooShort.status, NDIS_STATUS_INVALID_LENGTH);
    EXPECT_EQ(tooShort.bytesNeeded, sizeof(ULONG));
    EXPECT_EQ(host.set(adapter, testOid, {1, 0, 0, 0}).status, NDIS_STATUS_SUCCESS);

    const std::vector<uint8_t> frame(60, 0x42);
    const auto sent = host.send(adapter, {frame, frame});
    EXPECT_EQ(sent, (std::vector<NDIS_STATUS>{NDIS_STATUS_SUCCESS, NDIS_STATUS_SUCCESS}));
    ASSERT_EQ(adapter.miniport->received.size(), 2u);
    EXPECT_EQ(adapter.miniport->received[0].data, frame);
    EXPECT_EQ(adapter.miniport->received[0].headerSize, 14u);
    EXPECT_TRUE(adapter.miniport->received[0].held);
    ASSERT_EQ(adapter.miniport->statuses.size(), 1u);
    EXPECT_EQ(adapter.miniport->statuses[0].status, NDIS_STATUS_MEDIA_CONNECT);
    EXPECT_EQ(adapter.miniport->statusCompletes, 1u);

    // Only the first of the two echoes goes back here. The second stays held on purpose for the
    // check after halt.
    host.returnPacket(adapter, adapter.miniport->received[0].packet);
    EXPECT_EQ(probe.returned, 1);

    const int64_t before = zelsim::now();
    const auto resetResult = host.reset(adapter);
    EXPECT_EQ(resetResult.status, NDIS_STATUS_SUCCESS);
    // Exact equality is possible because the time is the bench's own ticks, not the wall clock.
    EXPECT_EQ(zelsim::now() - before, 100 * zelsim::ticksPerMs);

    EXPECT_TRUE(host.checkForHang(adapter));
    host.pnpEvent(adapter, NdisDevicePnPEventPowerProfileChanged, {1, 0, 0, 0});
    EXPECT_EQ(probe.lastEvent, NdisDevicePnPEventPowerProfileChanged);
    host.shutdown(adapter);
    EXPECT_TRUE(probe.shutDown);

    host.halt(adapter);
    EXPECT_TRUE(probe.halted);
    EXPECT_EQ(probe.returned, 2) << "the held packet came back before halt";
}

TEST_F(HostTest, RequestCompletedTwiceIsAFinding)
{
    ASSERT_EQ(host.driverEntry(), STATUS_SUCCESS);
    auto& adapter = host.initialize();
    // The first completion still settles the query with success; the extra one shows up only as
    // the finding.
    probe.completeTwice = true;
    EXPECT_EQ(host.query(adapter, testOid, sizeof(ULONG)).status, NDIS_STATUS_SUCCESS);
    expectFinding("completed-twice");
    host.halt(adapter);
}

TEST_F(HostTest, InitialiseRefusesAnArrayWithoutEthernet)
{
    ASSERT_EQ(host.driverEntry(), STATUS_SUCCESS);
    EXPECT_EQ(host.initialize({NdisMediumWan}).status, NDIS_STATUS_UNSUPPORTED_MEDIA);
}

} // namespace
