// The adapter's descriptors and buffers: built once, handed out by size, taken
// back to the list they came from, and freed without a trace; allocation
// failures at every stage of the build leave nothing behind.

#include "ndis/os/buffer_pool.h"

#include "tests/ndis/os/adapter_bench.h"
#include "wlan/data/tx_chain.h"

namespace zel::test {
namespace {

const ULONG driverTag = zelsim::poolTag("Qn3k");

class Buffers : public AdapterBench {};

TEST_F(Buffers, BuildsEveryListAndFreesEverything)
{
    buildBuffers();
    DRIVER_BUFFERS& b = buffers();
    EXPECT_EQ(listLength(b.smallList), smallBufferCount);
    EXPECT_EQ(listLength(b.largeList), largeDescCount - receiveDescCount);
    EXPECT_EQ(b.largeList.count, largeDescCount - receiveDescCount);
    EXPECT_EQ(listLength(b.controlList), controlBufferCount);
    EXPECT_EQ(b.controlList.count, controlBufferCount);
    EXPECT_EQ(listLength(b.receiveList), receiveDescCount);
    // The wrap array and the receive array have no buffer of their own.
    EXPECT_EQ(listLength(b.freeDescList), testTxDescCount + 1 + receiveDescCount);
    EXPECT_EQ(b.descCounts[static_cast<uint32_t>(DescArray::Wrap)], testTxDescCount + 1);

    for (const NBUF_DESC* d = b.receiveList.head; d; d = d->next) {
        ASSERT_EQ(d->refCount, 1u);
        ASSERT_EQ(nbuf::segLen(*d), receiveSegLen);
        ASSERT_EQ(d->data, d->base);
    }
    ASSERT_NE(b.largeBuffers[largeBufferCount - 1].buffer, nullptr);  // the receive path's scratch pair

    freeNdisPools(*adapter);
    buffersBuilt = false;
    EXPECT_EQ(zelsim::liveAllocations(driverTag), 0u);
}

TEST_F(Buffers, MonitorModeLeavesRoomForACaptureHeader)
{
    adapter->activeConfig.monitorMode = 1;
    buildBuffers();
    EXPECT_EQ(buffers().largeSize, largeBufferSizeMonitor);
    const NBUF_DESC* d = buffers().receiveList.head;
    EXPECT_EQ(d->data, d->base + monitorHeadroom);
}

// Allocations of the build, counted from its start: each array is its pointer
// table followed by its descriptors (receive 256, small 129, large 2,049, wrap
// 65, control 64), then the control area, the small area, the pair table and
// 2,051 large buffers.
TEST_F(Buffers, AllocationFailureAnywhereLeavesNothingBehind)
{
    // One block for each of the five descriptor arrays, then the control and
    // small areas, the pair table and the block of large buffers.
    constexpr unsigned descAllocations = descArrayCount;
    struct Case {
        const char* what;
        zelsim::Fault fault;
        unsigned nth;
        int stage;  // 0 descriptors, 1 buffers, 2 NDIS pools
    };
    const Case cases[] = {
        {"first descriptor array", zelsim::Fault::Allocation, 1, 0},
        {"last descriptor array", zelsim::Fault::Allocation, descAllocations, 0},
        {"control area", zelsim::Fault::Allocation, descAllocations + 1, 1},
        {"small area", zelsim::Fault::Allocation, descAllocations + 2, 1},
        {"pair table", zelsim::Fault::Allocation, descAllocations + 3, 1},
        {"large buffers", zelsim::Fault::Allocation, descAllocations + 4, 1},
        {"packet pool", zelsim::Fault::PacketPool, 1, 2},
        {"buffer pool", zelsim::Fault::BufferPool, 1, 2},
    };
    for (const Case& c : cases) {
        zelsim::failNth(c.fault, c.nth);
        int failedAt = -1;
        if (hwAllocateDescMemory(*adapter) != 0)
            failedAt = 0;
        else if (hwAllocateBufMemory(*adapter) != 0)
            failedAt = 1;
        else if (osAllocPacketPools(*adapter) != NDIS_STATUS_SUCCESS)
            failedAt = 2;
        EXPECT_EQ(failedAt, c.stage) << c.what;
        if (failedAt == 0) { // the descriptors clean up after themselves
            EXPECT_EQ(zelsim::liveAllocations(driverTag), 0u) << c.what;
        }
        freeNdisPools(*adapter);
        EXPECT_EQ(zelsim::liveAllocations(driverTag), 0u) << c.what;
        zelsim::checkLeaks();
        for (const auto& f : zelsim::findings())
            ADD_FAILURE() << c.what << ": " << f.check << ": " << f.detail;
        zelsim::clearFindings();
    }
}

TEST_F(Buffers, AllocByLengthTakesSmallOrLargeBehindTheHeadroom)
{
    buildBuffers();
    DRIVER_BUFFERS& b = buffers();
    struct Case {
        uint32_t length;
        NBUF_QUEUE* list;  // null: refused
        uint32_t tailroom; // what the buffer holds behind the frame
    };
    const Case cases[] = {{0, &b.smallList, 156},  {156, &b.smallList, 0}, {157, &b.largeList, 3939},
                          {4096, &b.largeList, 0}, {4097, nullptr, 0},     {65'535, nullptr, 0}};
    for (const Case& c : cases) {
        NBUF_DESC* d = reinterpret_cast<NBUF_DESC*>(1);
        const uint32_t smallBefore = listLength(b.smallList);
        const uint32_t largeBefore = listLength(b.largeList);
        const int result = osNbufAlloc(*adapter, c.length, d);
        if (!c.list) {
            EXPECT_EQ(result, 2) << c.length;
            EXPECT_EQ(d, nullptr) << c.length;
            EXPECT_EQ(listLength(b.smallList) + listLength(b.largeList), smallBefore + largeBefore) << c.length;
            continue;
        }
        ASSERT_EQ(result, 0) << c.length;
        EXPECT_EQ(d->list, c.list) << c.length;
        EXPECT_EQ(d->data, d->base + frameHeadroom) << c.length;
        EXPECT_EQ(d->totalLen, c.length);
        EXPECT_EQ(nbuf::segLen(*d), c.length);
        EXPECT_FALSE(nbuf::hasMore(*d));
        EXPECT_EQ(d->keyCacheIndex, nbuf::noKeyCacheIndex);
        EXPECT_EQ(d->next, nullptr);
        EXPECT_EQ(osNbufTailroom(*adapter, *d), c.tailroom) << c.length;
        osNbufFree(*adapter, d);
        EXPECT_EQ(listLength(*c.list), c.list == &b.smallList ? smallBefore : largeBefore) << c.length;
    }
}

// A descriptor goes back clean: nothing of the previous frame, above all not its
// permission to leave unencrypted, reaches the next one.
TEST_F(Buffers, FreedDescriptorKeepsNothingOfItsFrame)
{
    buildBuffers();
    NBUF_DESC* d = nullptr;
    ASSERT_EQ(osNbufAlloc(*adapter, 60, d), 0);
    d->clearText = 1;
    d->classWord = 0x57;
    d->keyCacheIndex = 3;
    d->pathFlags = 0xFFFFFFFF;
    d->pathFlags2 = 0xFFFFFFFF;
    d->lenFlags |= nbuf::moreSegments;
    d->data += 20;
    osNbufFree(*adapter, d);
    EXPECT_EQ(d->clearText, 0u);
    EXPECT_EQ(d->classWord, 0u);
    EXPECT_EQ(d->keyCacheIndex, nbuf::noKeyCacheIndex);
    EXPECT_EQ(d->pathFlags, nbuf::pathFlagsKept);
    EXPECT_EQ(d->pathFlags2, nbuf::pathFlags2Kept);
    EXPECT_FALSE(nbuf::hasMore(*d));
    EXPECT_EQ(d->data, d->base);
    EXPECT_EQ(buffers().smallList.tail, d);
}

TEST_F(Buffers, EmptyListIsAnsweredWithNoBuffer)
{
    buildBuffers();
    std::vector<NBUF_DESC*> taken;
    NBUF_DESC* d = nullptr;
    while (osNbufAlloc(*adapter, 100, d) == 0)
        taken.push_back(d);
    EXPECT_EQ(taken.size(), smallBufferCount);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(buffers().smallList.count, 0u);
    for (NBUF_DESC* t : taken)
        osNbufFree(*adapter, t);
    EXPECT_EQ(buffers().smallList.count, smallBufferCount);
    EXPECT_EQ(osNbufAlloc(*adapter, 100, d), 0);
    osNbufFree(*adapter, d);
}

TEST_F(Buffers, AtMost63ControlBuffersAreOut)
{
    buildBuffers();
    std::vector<NBUF_DESC*> out;
    NBUF_DESC* d = nullptr;
    for (uint32_t i = 0; i < controlBuffersMax; ++i) {
        ASSERT_EQ(osCtrlNbufAlloc(*adapter, 100, controlKind, d), 0) << i;
        EXPECT_EQ(d->data, d->base);  // no headroom
        out.push_back(d);
    }
    EXPECT_EQ(osCtrlNbufOutstanding(), controlBuffersMax);
    EXPECT_EQ(osCtrlNbufAlloc(*adapter, 100, controlKind, d), 2);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(buffers().controlList.count, controlBufferCount - controlBuffersMax);
    // The download's clearing of the exhausted mark does not lift the count's bound.
    osCtrlNbufExhaustedClear();
    EXPECT_EQ(osCtrlNbufAlloc(*adapter, 100, controlKind, d), 2);

    osCtrlNbufFree(*adapter, out.back());
    out.pop_back();
    ASSERT_EQ(osCtrlNbufAlloc(*adapter, 100, controlKind, d), 0);
    out.push_back(d);

    for (NBUF_DESC* c : out)
        osCtrlNbufFree(*adapter, c);
    EXPECT_EQ(osCtrlNbufOutstanding(), 0u);
    EXPECT_EQ(buffers().controlList.count, controlBufferCount);
}

TEST_F(Buffers, ControlBufferIsRefusedForAnyOtherKindOrALongerFrame)
{
    buildBuffers();
    NBUF_DESC* d = nullptr;
    for (const uint32_t kind : {0u, 3u, 5u, 9u})
        EXPECT_EQ(osCtrlNbufAlloc(*adapter, 100, kind, d), 2) << kind;
    EXPECT_EQ(osCtrlNbufAlloc(*adapter, controlBufferSize + 1, controlKind, d), 2);
    EXPECT_EQ(osCtrlNbufOutstanding(), 0u);
    EXPECT_EQ(buffers().controlList.count, controlBufferCount);
}

// Receive descriptors stay out while any reference is held.
TEST_F(Buffers, ReceiveDescriptorReturnsWithItsLastReference)
{
    buildBuffers();
    NBUF_QUEUE& rx = buffers().receiveList;
    NBUF_DESC* d = nbufQueuePop(rx);
    ASSERT_NE(d, nullptr);
    d->refCount = 2;
    nbuf::setSingle(*d, 300);
    d->keyCacheIndex = 4;
    osNbufFree(*adapter, d);
    EXPECT_EQ(listLength(rx), receiveDescCount - 1);
    osNbufFree(*adapter, d);
    EXPECT_EQ(listLength(rx), receiveDescCount);
    EXPECT_EQ(d->refCount, 1u);
    EXPECT_EQ(nbuf::segLen(*d), receiveSegLen);
    EXPECT_EQ(d->totalLen, 0u);
    EXPECT_EQ(d->keyCacheIndex, nbuf::noKeyCacheIndex);

    // A descriptor of another list is not the receive list's to take.
    NBUF_DESC* other = nullptr;
    ASSERT_EQ(osNbufAlloc(*adapter, 100, other), 0);
    osRxNbufRelease(other, *adapter);
    EXPECT_EQ(listLength(rx), receiveDescCount);
    osNbufFree(*adapter, other);
}

} // namespace
} // namespace zel::test
