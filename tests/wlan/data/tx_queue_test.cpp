// The transmit queues of a BSS context: which queues a QoS setting sets up and
// links to the adapter's held lists, that tearing them down leaves none behind,
// that draining gives every frame back and counts it as an error, and what the
// completion of a sent frame counts.

#include "wlan/data/tx_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "common/lmac/device/glue/upcall.h"
#include "tests/ndis/os/adapter_bench.h"
#include "wlan/data/tx_chain.h"
#include "wlan/data/tx_data.h"
#include "wlan/data/tx_frame.h"
#include "wlan/keys/key_entry.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"

namespace zel::test {
namespace {

constexpr uint8_t stationMac[6] = {0x02, 0, 0, 0, 0, 1};
constexpr uint8_t peerMac[6] = {0x02, 0, 0, 0, 0, 2};

// Frame control bytes of the frames the tests queue.
constexpr uint8_t fcData = 0x08;
constexpr uint8_t fcManagement = 0x00;

uint64_t counter(const SIB& node, size_t low) { return node.stats.counter64(low); }

class Queues : public AdapterBench {
protected:
    void SetUp() override
    {
        AdapterBench::SetUp();
        buildBuffers();
        bss = std::make_unique<BSS_CONTEXT>();
        own = std::make_unique<SIB>();
        peer = std::make_unique<SIB>();
        bss->adapter = adapter;
        adapter->vportBaseBss = bss.get();
        adapter->pOwnSib = own.get();
        std::memcpy(adapter->activeConfig.macAddr, stationMac, sizeof stationMac);
    }
    void TearDown() override
    {
        txqDrainAll(*adapter, NDIS_STATUS_FAILURE);
        txqDeinitAll(*bss);
        AdapterBench::TearDown();
    }

    // A frame of `segments` segments from `fc`, to the peer.
    NBUF_DESC* frame(uint8_t fc, uint32_t segments = 1)
    {
        NBUF_DESC* head = nullptr;
        NBUF_DESC* prev = nullptr;
        constexpr uint32_t length = 40;
        for (uint32_t i = 0; i < segments; ++i) {
            NBUF_DESC* d = nullptr;
            EXPECT_EQ(osNbufAlloc(*adapter, length, d), 0);
            nbuf::setSingle(*d, length);
            std::memset(d->data, 0, length);
            if (prev != nullptr) {
                prev->lenFlags |= nbuf::moreSegments;
                prev->next = d;
            } else {
                head = d;
            }
            prev = d;
        }
        head->data[0] = fc;
        std::memcpy(head->data + 4, peerMac, 6);
        std::memcpy(head->data + 10, stationMac, 6);
        head->totalLen = length * segments;
        head->destNode = peer.get();
        return head;
    }

    void queue(NBUF_QUEUE& list, NBUF_DESC* f)
    {
        NBUF_DESC* last = nbufLastSegment(f);
        nbufQueueAppend(list, f, last);
        ++list.count;
    }

    uint32_t freeSmall() { return listLength(buffers().smallList); }

    std::unique_ptr<BSS_CONTEXT> bss;
    std::unique_ptr<SIB> own;
    std::unique_ptr<SIB> peer;
};

TEST_F(Queues, WithoutWmmTheLegacyQueueTakesTheFirstHeldList)
{
    adapter->activeConfig.WmmEnabled = 0;
    bss->txQueues.legacy.hwQueue = 9;
    ASSERT_EQ(txqInitAll(*bss), 0);
    const BSS_TX_QUEUES& q = bss->txQueues;
    EXPECT_EQ(q.legacy.list.initialised, 1u);
    EXPECT_EQ(q.legacy.hwQueue, 0u);
    EXPECT_EQ(q.legacy.held, &adapter->txHeld.ac[0]);
    EXPECT_EQ(adapter->txHeld.ac[0].initialised, 1u);
    for (const TX_QUEUE& ac : q.ac)
        EXPECT_EQ(ac.list.initialised, 0u);

    txqDeinitAll(*bss);
    EXPECT_EQ(q.legacy.list.initialised, 0u);
    EXPECT_EQ(q.legacy.held, nullptr);
    EXPECT_EQ(adapter->txHeld.ac[0].initialised, 0u);
}

TEST_F(Queues, WithWmmEachCategoryHasItsQueueAndHeldList)
{
    adapter->activeConfig.WmmEnabled = 1;
    ASSERT_EQ(txqInitAll(*bss), 0);
    const BSS_TX_QUEUES& q = bss->txQueues;
    // The legacy queue stays for an access point without WMM; it shares BK's held list.
    EXPECT_EQ(q.legacy.list.initialised, 1u);
    EXPECT_EQ(q.legacy.held, &adapter->txHeld.ac[0]);
    for (uint32_t ac = 0; ac < acCount; ++ac) {
        EXPECT_EQ(q.ac[ac].list.initialised, 1u) << ac;
        EXPECT_EQ(q.ac[ac].held, &adapter->txHeld.ac[ac]) << ac;
    }
    // The setting may change before the queues come down (a restart sets it
    // first); the queues that were set up still go.
    adapter->activeConfig.WmmEnabled = 0;
    txqDeinitAll(*bss);
    EXPECT_EQ(q.legacy.list.initialised, 0u);
    for (uint32_t ac = 0; ac < acCount; ++ac) {
        EXPECT_EQ(q.ac[ac].list.initialised, 0u) << ac;
        EXPECT_EQ(adapter->txHeld.ac[ac].initialised, 0u) << ac;
    }
}

TEST_F(Queues, OtherQosModesLeaveTheQueuesAlone)
{
    bss->txQueues.qosMode = 2;
    EXPECT_EQ(txqInitAll(*bss), 0);
    EXPECT_EQ(bss->txQueues.legacy.list.initialised, 0u);
    EXPECT_EQ(adapter->txHeld.ac[0].initialised, 0u);
}

// Frames on the queue and on its held list, of one and two segments and of both
// kinds: every buffer comes back, and every frame is one error on both nodes.
TEST_F(Queues, DrainingFreesEveryFrameAndCountsItAsAnError)
{
    adapter->activeConfig.WmmEnabled = 1;
    ASSERT_EQ(txqInitAll(*bss), 0);
    const uint32_t before = freeSmall();
    TX_QUEUE& vo = bss->txQueues.ac[static_cast<uint32_t>(AccessCategory::Vo)];
    TX_QUEUE& bk = bss->txQueues.ac[static_cast<uint32_t>(AccessCategory::Bk)];
    queue(vo.list, frame(fcData, 2));
    queue(vo.list, frame(fcManagement));
    queue(*vo.held, frame(fcData));
    NBUF_DESC* held = frame(fcManagement);
    held->pathFlags |= txflag::HeldForPairing;  // the adapter's to finish, not the MLME's
    queue(*bk.held, held);
    ASSERT_EQ(freeSmall(), before - 5);

    txqDrainAll(*adapter, NDIS_STATUS_FAILURE);
    EXPECT_EQ(freeSmall(), before);
    for (const NBUF_QUEUE* list : {&vo.list, vo.held, bk.held}) {
        EXPECT_EQ(list->head, nullptr);
        EXPECT_EQ(list->tail, nullptr);
        EXPECT_EQ(list->count, 0u);
    }
    EXPECT_EQ(counter(*own, stat::txErrors), 4u);
    EXPECT_EQ(counter(*peer, stat::txErrors), 4u);
    EXPECT_EQ(counter(*own, stat::txFrames), 0u);

    // The queues still work after a drain.
    queue(vo.list, frame(fcData));
    EXPECT_EQ(vo.list.count, 1u);
}

TEST_F(Queues, AListNeverSetUpIsNotWalked)
{
    NBUF_QUEUE stray{};
    NBUF_DESC* f = frame(fcData);
    stray.head = stray.tail = f;
    txqDrainList(bss.get(), stray, NDIS_STATUS_FAILURE);
    EXPECT_EQ(stray.head, f);
    EXPECT_EQ(counter(*own, stat::txErrors), 0u);
    osNbufChainFree(*adapter, f);
}

TEST_F(Queues, ANodesPowerSaveFramesAreDrainedToo)
{
    NBUF_DESC* a = frame(fcData, 2);
    NBUF_DESC* b = frame(fcData);
    const uint32_t before = freeSmall();
    nbufLastSegment(a)->next = b;
    peer->psQueue.head = a;
    peer->psQueue.tail = b;
    peer->psQueue.depth = 2;
    txqDrainList(bss.get(), *peer, NDIS_STATUS_FAILURE);
    EXPECT_EQ(freeSmall(), before + 3);
    EXPECT_EQ(peer->psQueue.head, nullptr);
    EXPECT_EQ(peer->psQueue.depth, 0u);
    EXPECT_EQ(counter(*peer, stat::txErrors), 2u);
}

// A completed frame is freed whatever its kind or fate.
TEST_F(Queues, CompletionCountsFailuresOnBothNodes)
{
    struct Case {
        uint32_t status;
        uint64_t retryFailures;
    };
    for (const Case c : {Case{1, 0}, Case{2, 1}}) {
        *own = {};
        *peer = {};
        const uint32_t before = freeSmall();
        NBUF_DESC* f = frame(fcData);
        f->rxLength = c.status;
        txFrameDone(*adapter, f);
        EXPECT_EQ(freeSmall(), before);
        for (const SIB* node : {own.get(), peer.get()}) {
            EXPECT_EQ(counter(*node, stat::txErrors), 1u) << c.status;
            EXPECT_EQ(node->stats.words[stat::txFailed], 1u) << c.status;
            EXPECT_EQ(node->stats.words[stat::txRetryFailed], c.retryFailures) << c.status;
            EXPECT_EQ(counter(*node, stat::txFrames), 0u) << c.status;
        }
    }
}

// The destination is address 3 for a client in an infrastructure BSS and
// address 1 otherwise; it decides which of the three address counters moves.
TEST_F(Queues, CompletionCountsSentFramesByDestination)
{
    constexpr size_t addr1 = 4;
    constexpr size_t addr3 = 16;
    const uint8_t unicast[6] = {0x00, 1, 2, 3, 4, 5};
    const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t multicast[6] = {0x01, 0x00, 0x5E, 0, 0, 1};
    struct Case {
        uint32_t bssType;
        bool accessPoint;
        size_t where;  // the address that names the destination
        const uint8_t* to;
        size_t counterWord;
    };
    const Case cases[] = {
        {1, false, addr3, unicast, stat::txUnicast},
        {1, false, addr3, broadcast, stat::txGroup1},
        {1, false, addr3, multicast, stat::txGroup2},
        {1, true, addr1, multicast, stat::txGroup2},
        {2, false, addr1, broadcast, stat::txGroup1},
    };
    for (const Case& c : cases) {
        *own = {};
        *peer = {};
        adapter->activeConfig.bssType = c.bssType;
        if (c.accessPoint)
            own->flags.set(NodeFlag::PeerNode);
        NBUF_DESC* f = frame(fcData);
        // The other address names a unicast peer, so a wrong pick shows.
        std::memcpy(f->data + addr1, unicast, 6);
        std::memcpy(f->data + addr3, unicast, 6);
        std::memcpy(f->data + c.where, c.to, 6);
        f->rxLength = 0;
        txFrameDone(*adapter, f);
        for (const SIB* node : {own.get(), peer.get()}) {
            EXPECT_EQ(counter(*node, c.counterWord), 1u) << c.counterWord;
            EXPECT_EQ(counter(*node, stat::txFrames), 1u);
            EXPECT_EQ(counter(*node, stat::txBytes), 40u);
            EXPECT_EQ(counter(*node, stat::txErrors), 0u);
        }
        const uint64_t addressed = counter(*own, stat::txUnicast) + counter(*own, stat::txGroup1) +
                                   counter(*own, stat::txGroup2);
        EXPECT_EQ(addressed, 1u) << c.counterWord;
    }
}

TEST_F(Queues, APairedFrameCountsTwiceAndASuccessEasesTheFailureRun)
{
    adapter->activeConfig.bssType = 1;
    peer->stats.words[stat::txFailRun] = 3;
    for (int i = 0; i < 2; ++i) {
        NBUF_DESC* f = frame(fcData, 2);
        f->pathFlags |= txflag::Paired;
        nbufLastSegment(f)->rxLength = 0;
        txFrameDone(*adapter, f);
    }
    EXPECT_EQ(counter(*own, stat::txFrames), 4u);
    EXPECT_EQ(counter(*peer, stat::txFrames), 4u);
    EXPECT_EQ(counter(*peer, stat::txBytes), 160u);
    EXPECT_EQ(peer->stats.words[stat::txFailRun], 1u);
}

// The device's completion upcall leaves the fate in the last segment, where the
// station's completion reads it.
TEST_F(Queues, TheDeviceCompletionWritesTheFateIntoTheLastSegment)
{
    struct Case {
        uint8_t flags;
        uint64_t errors, retryFailures;
    };
    const Case cases[] = {{0, 0, 0},
                          {txdone::NotDelivered, 1, 0},
                          {txdone::NotDelivered | txdone::RetriesExhausted, 2, 1}};
    for (const Case& c : cases) {
        NBUF_DESC* f = frame(fcData, 2);
        nbufLastSegment(f)->rxLength = 0xFF;
        const DevTxCompletion done{.status = 3, .flags = c.flags};
        devCbTxComplete(f, &done);
        EXPECT_EQ(counter(*peer, stat::txErrors), c.errors) << int(c.flags);
        EXPECT_EQ(peer->stats.words[stat::txRetryFailed], c.retryFailures) << int(c.flags);
    }
}

// Short data frames, management frames and frames without a node: nothing is
// counted on a node that is not there, and nothing at all for the first two.
TEST_F(Queues, CompletionLeavesUncountedFramesUncounted)
{
    const uint32_t before = freeSmall();
    NBUF_DESC* shortFrame = frame(fcData);
    shortFrame->totalLen = 28;
    shortFrame->rxLength = 1;
    txFrameDone(*adapter, shortFrame);
    NBUF_DESC* management = frame(fcManagement);
    management->rxLength = 1;
    txFrameDone(*adapter, management);
    EXPECT_EQ(counter(*own, stat::txErrors), 0u);

    NBUF_DESC* noNode = frame(fcData);
    noNode->destNode = nullptr;
    noNode->rxLength = 1;
    txFrameDone(*adapter, noNode);
    EXPECT_EQ(counter(*own, stat::txErrors), 1u);
    EXPECT_EQ(counter(*peer, stat::txErrors), 0u);
    EXPECT_EQ(freeSmall(), before);
}

// Before the station stops sending, a frame held for pairing goes out even when
// it has waited only a moment: a release holds nothing back. Without a ready
// adapter below, going out ends in its buffer coming back.
TEST_F(Queues, AReleaseSendsEvenAYoungHeldFrame)
{
    adapter->activeConfig.WmmEnabled = 0;
    ASSERT_EQ(txqInitAll(*bss), 0);
    NBUF_QUEUE& held = *bss->txQueues.legacy.held;
    const uint32_t before = freeSmall();
    NBUF_DESC* f = frame(fcData);
    f->chainHead = f;
    f->lastSeg = f;
    f->pathFlags |= txflag::HeldForPairing;
    ULONG now = 0;
    NdisGetSystemUpTime(&now);
    f->timeStampMs = now;
    queue(held, f);
    peer->pairHeld[0] = f;
    txReleaseHeld(*adapter);
    EXPECT_EQ(held.head, nullptr);
    EXPECT_EQ(peer->pairHeld[0], nullptr);
    EXPECT_EQ(freeSmall(), before);
}

// Headroom in front of an empty head segment: the new head replaces it and the
// frame still knows its last segment.
TEST_F(Queues, NewHeadroomKeepsTheLastSegment)
{
    NBUF_DESC* f = frame(fcData, 2);
    NBUF_DESC* const tail = f->next;
    f->data = f->base;
    nbuf::setSegLen(*f, 0);
    f->totalLen = nbuf::segLen(*tail);
    f->lastSeg = tail;
    NBUF_DESC* chain = f;
    ASSERT_EQ(osNbufEnsureHeadroom(*adapter, chain, 52), 0);
    EXPECT_NE(chain, f);
    EXPECT_EQ(chain->next, tail);
    EXPECT_EQ(chain->lastSeg, tail);
    EXPECT_GE(osNbufHeadroom(*chain), 52u);
    osNbufChainFree(*adapter, chain);
}

// Fragments of a protected frame: each piece carries the header and IV, and its
// buffer has room behind the body for the MIC a software cipher appends, even a
// last piece that would fill a small buffer to the byte.
TEST_F(Queues, FragmentsLeaveRoomForTheCipherTrailer)
{
    adapter->activeConfig.FragThreshold = 256;
    KEY_ENTRY key{};
    key.cipher = CipherId::AesCcmp;
    constexpr uint32_t headerAndIv = 24 + 8;
    constexpr uint32_t perFragment = 256 - 24;
    constexpr uint32_t lastBody = 256 - 100 - headerAndIv;  // the rest of a small buffer
    NBUF_DESC* f = nullptr;
    ASSERT_EQ(osNbufAlloc(*adapter, headerAndIv + perFragment + lastBody, f), 0);
    std::memset(f->data, 0, nbuf::segLen(*f));
    f->data[0] = fcData;
    f->data[1] = 0x41;  // ToDS, protected
    std::memcpy(f->data + 4, peerMac, 6);
    f->totalLen = nbuf::segLen(*f);
    f->key = &key;
    NBUF_DESC* first = txFragment(*adapter, f);
    ASSERT_EQ(first, f);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->totalLen, headerAndIv + perFragment);
    NBUF_DESC* last = first->next;
    ASSERT_EQ(last->next, nullptr);
    EXPECT_EQ(last->totalLen, headerAndIv + lastBody);
    EXPECT_EQ(last->data[22] & 0x0F, 1) << "fragment number";
    const uint32_t size = last->list == &buffers().smallList ? smallBufferSize : largeBufferSize;
    EXPECT_GE(size - static_cast<uint32_t>(last->data - last->base) - nbuf::segLen(*last), 8u);
    osNbufSegmentsFree(*adapter, first);
}

} // namespace
} // namespace zel::test
