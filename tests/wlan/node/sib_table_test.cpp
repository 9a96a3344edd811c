#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/wlan/tables_double.h"
#include "wlan/elements/info_element.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"

namespace zel::test {
namespace {

struct Mac {
    uint8_t b[6];
};
Mac peer(uint8_t n) { return {{0x00, 0x11, 0x22, 0x33, n, static_cast<uint8_t>(n >> 1)}}; }

class NodeTable : public ::testing::Test {
protected:
    TablesAdapter t;
    WLAN_DEV_INFO& adapter = t.adapter;
    SIB_TABLE table{};
    BSSDESCR current{};

    void SetUp() override
    {
        adapter.pSibBlock = &table;
        world.current = &current;
        adapter.activeConfig.minSibAge = 60;
        ASSERT_EQ(wlanSibTableAlloc(adapter, table), Status::Done);
    }
    void TearDown() override
    {
        wlanSibTableFree(adapter, &table);
        EXPECT_EQ(world.liveAllocations, 0);
        EXPECT_EQ(world.deviceNodes, 0);
    }
    SIB* add(const Mac& mac)
    {
        SIB* node = wlanSibAlloc(adapter, mac.b, nullptr);
        if (node) {
            EXPECT_EQ(wlanSibAdd(node), Status::Done);
        }
        return node;
    }
};

TEST_F(NodeTable, PoolOfSixtyOneLinkedFromTheEnd)
{
    EXPECT_EQ(adapter.sibPoolCount, 61u);
    EXPECT_EQ(table.ready, 1u);
    EXPECT_EQ(table.freeList, &table.pool[60]);
    SIB* first = wlanSibAlloc(adapter, peer(1).b, nullptr);
    EXPECT_EQ(first, &table.pool[60]);
    EXPECT_EQ(first->state, sibstate::Allocated);
    EXPECT_EQ(first->keySlots[0], keySlotNone);
    EXPECT_EQ(first->tidSeq[7], sibTidSeqNone);
    EXPECT_EQ(first->seq, sibSeqNone);
    EXPECT_EQ(first->cwmInitial[1], sibCwmInitial);
    EXPECT_EQ(wlanSibFind(adapter, peer(1).b), nullptr);  // not hashed until added
}

TEST_F(NodeTable, PoolShrinksWhenMemoryIsShort)
{
    SIB_TABLE small{};
    world.failAllocationsFrom = world.allocations;  // 61 fails, then 30 fails...
    EXPECT_EQ(wlanSibTableAlloc(adapter, small), Status::Failed);
    world.failAllocationsFrom = UINT32_MAX;
    world.failNext = 1;  // 61 fails, 30 succeeds
    ASSERT_EQ(wlanSibTableAlloc(adapter, small), Status::Done);
    EXPECT_EQ(adapter.sibPoolCount, 30u);
    wlanSibTableFree(adapter, &small);
    adapter.sibPoolCount = 61;  // the fixture's table
}

TEST_F(NodeTable, AddFindRelease)
{
    SIB* node = add(peer(7));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->state, sibstate::Allocated | sibstate::Hashed);
    EXPECT_EQ(table.used, 1u);
    EXPECT_EQ(wlanSibHashInsert(adapter, *node), Status::NodeNotFree);
    EXPECT_EQ(wlanSibAlloc(adapter, peer(7).b, nullptr), node);  // the existing node
    EXPECT_EQ(wlanSibAdd(node), Status::Done);                         // already there
    EXPECT_EQ(table.used, 1u);

    world.nowMs = 5000;
    EXPECT_EQ(wlanSibFind(adapter, peer(7).b), node);
    EXPECT_EQ(node->lastActivityMs, 5000u);

    node->psQueue.pending = 1;
    EXPECT_EQ(wlanSibRelease(adapter, *node), Status::Failed);  // frames still held for it
    node->psQueue.pending = 0;
    node->state |= sibstate::Permanent;
    EXPECT_EQ(wlanSibRelease(adapter, *node), Status::Failed);
    node->state &= ~sibstate::Permanent;
    EXPECT_EQ(wlanSibRelease(adapter, *node), Status::Done);
    EXPECT_EQ(wlanSibFind(adapter, peer(7).b), nullptr);
    EXPECT_EQ(table.used, 0u);
    EXPECT_EQ(world.keyReleases, 1);
    EXPECT_EQ(wlanSibRelease(adapter, *node), Status::Failed);  // already free
}

TEST_F(NodeTable, NodesInOneBucketStayApart)
{
    // Same bytes 3..5 XOR: the same bucket.
    const Mac a{{1, 2, 3, 0x10, 0x20, 0x30}};
    const Mac b{{9, 9, 9, 0x30, 0x20, 0x10}};
    SIB* na = add(a);
    SIB* nb = add(b);
    EXPECT_EQ(wlanSibFind(adapter, a.b), na);
    EXPECT_EQ(wlanSibFind(adapter, b.b), nb);
    ASSERT_EQ(wlanSibRelease(adapter, *na), Status::Done);
    EXPECT_EQ(wlanSibFind(adapter, b.b), nb);
}

TEST_F(NodeTable, FullPoolEvictsTheLongestIdleNodeOnly)
{
    SIB own{};
    adapter.pOwnSib = &own;
    std::vector<SIB*> nodes;
    for (uint8_t i = 0; i < 61; ++i) {
        world.nowMs = 1000 + i;
        nodes.push_back(add(peer(i)));
        ASSERT_NE(nodes.back(), nullptr);
    }
    world.nowMs = 1000 + 59'000;  // everyone active within the minimum age
    EXPECT_EQ(wlanSibAlloc(adapter, peer(200).b, nullptr), nullptr);

    world.nowMs = 1000 + 61'000;  // the first two are idle long enough
    // The AP's node and the maker's node are kept while the station is no AP.
    nodes[0]->peerRole = 1;
    std::memcpy(current.bssid, nodes[0]->mac, 6);
    EXPECT_EQ(wlanSibFind(adapter, peer(1).b), nodes[1]);  // a lookup makes it active again
    world.nowMs = 1000 + 61'002;
    SIB* fresh = wlanSibAlloc(adapter, peer(200).b, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh - table.pool, nodes[2] - table.pool);  // the record of the evicted node, reused
    EXPECT_TRUE(nodes[0]->state & sibstate::Hashed);  // kept, though the oldest
    EXPECT_EQ(wlanSibFind(adapter, peer(2).b), nullptr);

    own.peerRole = 1;  // as an AP the station protects no one
    EXPECT_EQ(wlanSibEvictPick(adapter, &own, &current), nodes[0]);
}

TEST_F(NodeTable, MakersNodeIsNeverEvictedWhileNoAp)
{
    const Mac maker{{makerOui[0], makerOui[1], makerOui[2], 0, 0, 0}};
    SIB* node = add(maker);
    world.nowMs += 3'600'000;
    EXPECT_EQ(wlanSibEvictPick(adapter, nullptr, &current), nullptr);
    EXPECT_NE(node, nullptr);
}

TEST_F(NodeTable, DeviceNodeFailureLeavesTheRecordFree)
{
    world.deviceNodesFail = true;
    EXPECT_EQ(wlanSibAlloc(adapter, peer(1).b, nullptr), nullptr);
    EXPECT_EQ(table.freeList, &table.pool[60]);
}

TEST_F(NodeTable, PowerSaveQueueClearCountsTheDrop)
{
    SIB* node = add(peer(3));
    node->psQueue.chain = reinterpret_cast<NBUF_DESC*>(0x1000);
    wlanSibPsQueueClear(adapter, *node);
    EXPECT_EQ(world.chainsFreed, 1);
    EXPECT_EQ(node->rx.psQueueDrops, 1u);
    EXPECT_EQ(node->psQueue.chain, nullptr);
    wlanSibPsQueueClear(adapter, *node);
    EXPECT_EQ(world.chainsFreed, 1);
}

TEST_F(NodeTable, DeviceNodesGoAndComeBack)
{
    add(peer(1));
    add(peer(2));
    wlanSibDevNodesRelease(adapter);
    EXPECT_EQ(world.deviceNodes, 0);
    EXPECT_EQ(wlanSibDevNodesAttach(adapter), Status::Done);
    EXPECT_EQ(world.deviceNodes, 2);
}

} // namespace
} // namespace zel::test
