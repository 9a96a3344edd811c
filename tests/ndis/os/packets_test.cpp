// NDIS packets and driver buffers: a send packet, however its buffers are cut,
// becomes one descriptor holding its own copy of the frame; a received chain is
// wrapped without a copy and comes back whole through the return-packet handler;
// running out of descriptors, packets or NDIS buffers is answered cleanly.

#include "ndis/os/packets.h"

#include <numeric>
#include <vector>

#include "base/atomic.h"
#include "ndis/os/buffer_pool.h"
#include "tests/ndis/os/adapter_bench.h"

namespace zel::test {
namespace {

const ULONG driverTag = zelsim::poolTag("Qn3k");

// A packet as a protocol hands it down: its frame cut into NDIS buffers of the
// given lengths, from pools of the test's own.
class ProtocolPacket {
public:
    explicit ProtocolPacket(const std::vector<uint32_t>& pieces)
    {
        const uint32_t total = std::accumulate(pieces.begin(), pieces.end(), 0u);
        frame_.resize(total);
        for (uint32_t i = 0; i < total; ++i)
            frame_[i] = static_cast<uint8_t>(i * 7 + 3);
        NDIS_STATUS status;
        NdisAllocatePacketPool(&status, &packetPool_, 1, 16);
        NdisAllocateBufferPool(&status, &bufferPool_, static_cast<UINT>(pieces.size()));
        NdisAllocatePacket(&status, &packet_, packetPool_);
        uint32_t at = 0;
        for (const uint32_t length : pieces) {
            NDIS_BUFFER* buffer = nullptr;
            NdisAllocateBuffer(&status, &buffer, bufferPool_, frame_.data() + at, length);
            NdisChainBufferAtBack(packet_, buffer);
            at += length;
        }
    }
    ~ProtocolPacket() { release(); }

    // NDIS has the packet back: its buffers and memory are gone.
    void release()
    {
        if (!packet_)
            return;
        NDIS_BUFFER* buffer = nullptr;
        for (NdisUnchainBufferAtFront(packet_, &buffer); buffer; NdisUnchainBufferAtFront(packet_, &buffer))
            NdisFreeBuffer(buffer);
        NdisFreePacket(packet_);
        NdisFreeBufferPool(bufferPool_);
        NdisFreePacketPool(packetPool_);
        packet_ = nullptr;
    }

    NDIS_PACKET* packet() const { return packet_; }
    std::vector<uint8_t> frame() const { return frame_; }

private:
    std::vector<uint8_t> frame_;
    NDIS_HANDLE packetPool_ = nullptr;
    NDIS_HANDLE bufferPool_ = nullptr;
    NDIS_PACKET* packet_ = nullptr;
};

std::vector<uint8_t> bytesOf(const NBUF_DESC& d) { return {d.data, d.data + nbuf::segLen(d)}; }

std::vector<uint8_t> bytesOf(NDIS_PACKET* packet)
{
    std::vector<uint8_t> bytes;
    NDIS_BUFFER* buffer = nullptr;
    NdisQueryPacket(packet, nullptr, nullptr, &buffer, nullptr);
    for (; buffer; NdisGetNextBuffer(buffer, &buffer)) {
        void* va = nullptr;
        UINT length = 0;
        NdisQueryBufferSafe(buffer, &va, &length, NormalPagePriority);
        const auto* p = static_cast<const uint8_t*>(va);
        bytes.insert(bytes.end(), p, p + length);
    }
    return bytes;
}

class Packets : public AdapterBench {
protected:
    void SetUp() override
    {
        AdapterBench::SetUp();
        buildBuffers();
    }
    uint32_t largeFree() { return listLength(buffers().largeList); }
};

TEST_F(Packets, SendCopyHoldsTheWholeFrameWhateverItsBuffers)
{
    const std::vector<std::vector<uint32_t>> cuts = {
        {1514},
        {14, 1500},
        {1, 13, 7, 1493},
        {0, 60, 0},
        {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97, 101, 103, 251},
        {14},
    };
    const uint32_t before = largeFree();
    for (const auto& cut : cuts) {
        ProtocolPacket sent{cut};
        NBUF_DESC* copy = osCopyPacketToNbuf(*adapter, sent.packet());
        ASSERT_NE(copy, nullptr) << cut.size() << " buffers";
        sent.release();  // NDIS may have it back as soon as the call returns

        EXPECT_EQ(bytesOf(*copy), sent.frame()) << cut.size() << " buffers";
        EXPECT_EQ(copy->totalLen, sent.frame().size());
        EXPECT_FALSE(nbuf::hasMore(*copy));
        EXPECT_EQ(copy->ndisPacket, nullptr);
        EXPECT_EQ(copy->ndisBuffer, nullptr);
        EXPECT_EQ(copy->mapIndex, nbuf::noMapIndex);
        EXPECT_EQ(copy->list, &buffers().largeList);
        // Room in front for the 802.11 header and cipher fields.
        EXPECT_EQ(copy->data, copy->base + frameHeadroom + sendCopyOffset);
        EXPECT_EQ(copy->busData, copy->busBase + sendCopyOffset);  // only the copy moves the bus word
        osNbufFree(*adapter, copy);
    }
    EXPECT_EQ(largeFree(), before);
}

TEST_F(Packets, SendCopyRefusesWhatItCannotHoldOrRead)
{
    const uint32_t before = largeFree();
    struct Case {
        const char* what;
        std::vector<uint32_t> cut;
        zelsim::Fault fault;
        bool copied;
        uint32_t oversize;
    };
    const Case cases[] = {
        {"a full Ethernet frame", {14, 1500}, zelsim::Fault::Count, true, 0},
        {"one byte longer", {14, 1501}, zelsim::Fault::Count, false, 1},
        {"a jumbo frame", {9000}, zelsim::Fault::Count, false, 2},
        {"a buffer that cannot be mapped", {}, zelsim::Fault::MapBuffer, false, 2},
    };
    for (const Case& c : cases) {
        NBUF_DESC* copy = nullptr;
        if (c.fault == zelsim::Fault::MapBuffer) {
            NDIS_PACKET* unmapped = zelsim::hostPacket(std::vector<uint8_t>(100, 1), false);
            zelsim::failNth(zelsim::Fault::MapBuffer, 1);
            copy = osCopyPacketToNbuf(*adapter, unmapped);
            zelsim::freeHostPacket(unmapped);
        } else {
            ProtocolPacket sent{c.cut};
            copy = osCopyPacketToNbuf(*adapter, sent.packet());
        }
        EXPECT_EQ(copy != nullptr, c.copied) << c.what;
        EXPECT_EQ(buffers().oversizeDrops, c.oversize) << c.what;
        if (copy)
            osNbufFree(*adapter, copy);
        EXPECT_EQ(largeFree(), before) << c.what;
    }

    // A buffer not yet in system space is mapped for the copy.
    NDIS_PACKET* unmapped = zelsim::hostPacket(std::vector<uint8_t>(100, 9), false);
    NBUF_DESC* copy = osCopyPacketToNbuf(*adapter, unmapped);
    zelsim::freeHostPacket(unmapped);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(bytesOf(*copy), std::vector<uint8_t>(100, 9));
    osNbufFree(*adapter, copy);
}

TEST_F(Packets, SendCopyWithNoLargeBufferLeftIsNull)
{
    std::vector<NBUF_DESC*> taken;
    NBUF_DESC* d = nullptr;
    while (osNbufAlloc(*adapter, 1000, d) == 0)
        taken.push_back(d);
    ProtocolPacket sent{{60}};
    EXPECT_EQ(osCopyPacketToNbuf(*adapter, sent.packet()), nullptr);
    for (NBUF_DESC* t : taken)
        osNbufFree(*adapter, t);
}

// A received frame in three segments, as the receive path builds it from
// descriptors of the receive list.
class ReceivedChain : public Packets {
protected:
    void SetUp() override
    {
        Packets::SetUp();
        const uint32_t lengths[] = {24, 1000, 77};
        NBUF_DESC* prev = nullptr;
        for (const uint32_t length : lengths) {
            NBUF_DESC* d = nbufQueuePop(buffers().receiveList);
            ASSERT_NE(d, nullptr);
            for (uint32_t i = 0; i < length; ++i)
                d->data[i] = static_cast<uint8_t>(frame.size() + i);
            frame.insert(frame.end(), d->data, d->data + length);
            nbuf::setSingle(*d, length);
            (prev ? prev->next : head) = d;
            if (prev)
                prev->lenFlags |= nbuf::moreSegments;
            prev = d;
        }
        head->totalLen = static_cast<uint32_t>(frame.size());
    }

    NBUF_DESC* head = nullptr;
    std::vector<uint8_t> frame;
};

TEST_F(ReceivedChain, BecomesOnePacketOfThreeBuffersAndReturnsWhole)
{
    head->classWord = (5 << 4) | 2;  // user priority 5, access category 2
    NDIS_PACKET* packet = osNbufToPacket(*adapter, head);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(head->ndisPacket, packet);

    UINT count = 0;
    UINT total = 0;
    NdisQueryPacket(packet, nullptr, &count, nullptr, &total);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(total, frame.size());
    EXPECT_EQ(bytesOf(packet), frame);  // the driver's own buffers, not a copy
    EXPECT_EQ(NDIS_GET_PACKET_HEADER_SIZE(packet), ethernetHeaderSize);
    NDIS_PACKET_8021Q_INFO info;
    info.Value = NDIS_PER_PACKET_INFO_FROM_PACKET(packet, Ieee8021QInfo);
    EXPECT_EQ(info.TagHeader.UserPriority, 5u);

    EXPECT_EQ(listLength(buffers().receiveList), receiveDescCount - 3);
    atomicIncrement(adapter->packetsHeld);
    zelReturnPacket(adapter, packet);
    EXPECT_EQ(listLength(buffers().receiveList), receiveDescCount);
    EXPECT_EQ(adapter->packetsHeld, 0u);
    for (const NBUF_DESC* d = buffers().receiveList.head; d; d = d->next) {
        ASSERT_EQ(d->ndisPacket, nullptr);
        ASSERT_EQ(d->refCount, 1u);
    }
}

// When the packet or one of its buffers cannot be had, nothing stays allocated
// and the chain is the caller's again, free of any packet.
TEST_F(ReceivedChain, ExhaustedPoolsGiveNoPacketAndKeepNothing)
{
    struct Case {
        const char* what;
        zelsim::Fault fault;
        unsigned nth;
    };
    for (const Case& c : {Case{"no packet", zelsim::Fault::Packet, 1}, Case{"no first buffer", zelsim::Fault::Buffer, 1},
                          Case{"no last buffer", zelsim::Fault::Buffer, 3}}) {
        zelsim::failNth(c.fault, c.nth);
        EXPECT_EQ(osNbufToPacket(*adapter, head), nullptr) << c.what;
        EXPECT_EQ(head->ndisPacket, nullptr) << c.what;
    }
    // With the pools whole again the same chain goes up.
    NDIS_PACKET* packet = osNbufToPacket(*adapter, head);
    ASSERT_NE(packet, nullptr);
    osFreePacket(*adapter, packet);
    EXPECT_EQ(listLength(buffers().receiveList), receiveDescCount);
    // Freeing the pools would report any packet or buffer still out.
}

TEST_F(Packets, IndicatedFrameIsCopiedByNdisAndFreed)
{
    osIndicateRxFrame(*adapter, nullptr, 60);
    EXPECT_TRUE(miniport->received.empty());

    const size_t live = zelsim::liveAllocations(driverTag);
    std::vector<uint8_t> frame(60);
    std::iota(frame.begin(), frame.end(), uint8_t{1});
    auto* data = static_cast<uint8_t*>(osMemAlloc(60));
    std::copy(frame.begin(), frame.end(), data);
    osIndicateRxFrame(*adapter, data, 60);
    ASSERT_EQ(miniport->received.size(), 1u);
    EXPECT_EQ(miniport->received[0].data, frame);
    EXPECT_EQ(miniport->received[0].headerSize, ethernetHeaderSize);
    EXPECT_EQ(miniport->received[0].oobStatus, NDIS_STATUS_RESOURCES);
    EXPECT_FALSE(miniport->received[0].held);
    EXPECT_EQ(zelsim::liveAllocations(driverTag), live);

    // Without a packet or a buffer the frame is dropped, and still freed.
    for (const zelsim::Fault fault : {zelsim::Fault::Packet, zelsim::Fault::Buffer}) {
        data = static_cast<uint8_t*>(osMemAlloc(60));
        zelsim::failNth(fault, 1);
        osIndicateRxFrame(*adapter, data, 60);
        EXPECT_EQ(miniport->received.size(), 1u);
        EXPECT_EQ(zelsim::liveAllocations(driverTag), live);
    }
}

} // namespace
} // namespace zel::test
