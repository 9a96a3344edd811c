// The node pool, its MAC hash, allocation with eviction, and freeing.

#include <cstring>

#include "base/dot11.h"
#include "base/rules.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/miniport.h"
#include "ndis/os/os_memory.h"
#include "wlan/channel/channel.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/data/rx_data.h"
#include "wlan/data/tx_queue.h"
#include "wlan/elements/info_element.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

constexpr uint32_t poolRecords = 61;
constexpr uint32_t msPerSecond = 1000;
constexpr uint32_t linkSpeedPerKbps = 10;  // NDIS link speed counts 100 bit/s

bool sameMac(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, dot11::addressLength) == 0; }

uint32_t bucketOf(const WLAN_DEV_INFO& adapter, const uint8_t* mac)
{
    return (mac[3] ^ mac[4] ^ mac[5] ^ (adapter.adapterSlot & 0xff)) % sibHashBuckets;
}

template <typename F>
void forEachHashed(WLAN_DEV_INFO& adapter, F&& f)
{
    SIB_TABLE* table = adapter.pSibBlock;
    if (!table || !table->pool)
        return;
    for (uint32_t i = 0; i < adapter.sibPoolCount; ++i)
        if (table->pool[i].state & sibstate::Hashed)
            f(table->pool[i]);
}

} // namespace

WLAN_DEV_INFO* wlanSibOwnerFind(const SIB* node)
{
    for (uint32_t i = 0; i < adapterTableSize; ++i) {
        WLAN_DEV_INFO* adapter = adapterTable[i];
        if (!adapter || !adapter->pSibBlock || !adapter->pSibBlock->pool)
            continue;
        const SIB* pool = adapter->pSibBlock->pool;
        if (node >= pool && node < pool + adapter->sibPoolCount)
            return adapter;
    }
    return nullptr;
}

namespace {

void clearPerNode(SIB& node)
{
    std::memset(node.mac, 0, sizeof node.mac);
    node.createdMs = 0;
    node.lastActivityMs = 0;
    node.rx = {};
    std::memset(node.rxSeqA, 0, sizeof node.rxSeqA);
    std::memset(node.rxSeqB, 0, sizeof node.rxSeqB);
}

} // namespace

Status wlanSibTableAlloc(WLAN_DEV_INFO& adapter, SIB_TABLE& table)
{
    assertPassiveLevel(ZEL_HERE);
    table.ready = 1;
    uint32_t count = poolRecords;
    SIB* pool = nullptr;
    for (; count > 0 && !pool; count /= 2)
        if ((pool = static_cast<SIB*>(osMemAlloc(count * sizeof(SIB)))))
            break;
    if (!pool)
        return Status::Failed;
    std::memset(static_cast<void*>(pool), 0, count * sizeof(SIB));
    adapter.sibPoolCount = count;
    table.pool = pool;
    table.freeList = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        pool[i].next = table.freeList;
        table.freeList = &pool[i];
    }
    std::memset(table.buckets, 0, sizeof table.buckets);
    table.used = 0;
    return Status::Done;
}

void wlanSibTableFree(WLAN_DEV_INFO& adapter, SIB_TABLE* table)
{
    assertPassiveLevel(ZEL_HERE);
    if (!table)
        return;
    if (table->pool) {
        for (uint32_t i = 0; i < adapter.sibPoolCount; ++i) {
            SIB& node = table->pool[i];
            if (node.devNode)
                devNodeDetach(adapter.glue, node.devNode);
            rxNodeRelease(adapter, node);
            if (node.elementBuffer)
                osMemFree(node.elementBuffer, sibElementBufferSize);
        }
        osMemFree(table->pool, adapter.sibPoolCount * sizeof(SIB));
    }
    table->pool = nullptr;
    table->freeList = nullptr;
    std::memset(table->buckets, 0, sizeof table->buckets);
    table->used = 0;
    table->ready = 0;
    adapter.sibPoolCount = 0;
}

SIB* wlanSibFind(WLAN_DEV_INFO& adapter, const uint8_t* mac)
{
    SIB_TABLE* table = adapter.pSibBlock;
    if (!table || !mac)
        return nullptr;
    for (SIB* node = table->buckets[bucketOf(adapter, mac)]; node; node = node->next)
        if ((node->state & sibstate::Hashed) && sameMac(node->mac, mac)) {
            node->lastActivityMs = osGetSystemUpTime();
            return node;
        }
    return nullptr;
}

SIB* wlanSibAlloc(WLAN_DEV_INFO& adapter, const uint8_t* mac, BSS_CONTEXT* bss)
{
    assertPassiveLevel(ZEL_HERE);
    if (SIB* found = wlanSibFind(adapter, mac))
        return found;
    SIB_TABLE* table = adapter.pSibBlock;
    if (!table)
        return nullptr;
    if (table->used >= adapter.sibPoolCount) {
        SIB* victim = wlanSibEvictPick(adapter, adapter.pOwnSib, wlanCurrentBss(adapter));
        if (!victim || wlanSibRelease(adapter, *victim) != Status::Done)
            return nullptr;
    }
    SIB* node = table->freeList;
    if (!node || node->state != 0)
        return nullptr;
    DevNodeHandle* devNode = devNodeAttach(adapter.glue, 0, node);
    if (!devNode)
        return nullptr;

    table->freeList = node->next;
    node->next = nullptr;
    std::memcpy(node->mac, mac, dot11::addressLength);
    node->state = sibstate::Allocated;
    node->createdMs = osGetSystemUpTime();
    node->bssContext = bss;
    node->devNode = devNode;
    node->spare = 0;
    node->elementBuffer = nullptr;
    node->keySlots[0] = node->keySlots[1] = keySlotNone;
    node->assoc = {};
    node->assoc.decompressionSlot = keySlotNone;
    for (uint32_t& word : node->tidSeq)
        word = sibTidSeqNone;
    node->seq = sibSeqNone;
    node->psQueue = {};
    node->rx = {};
    std::memset(node->rxSeqA, 0, sizeof node->rxSeqA);
    std::memset(node->rxSeqB, 0, sizeof node->rxSeqB);
    node->cwmInitial[0] = node->cwmInitial[1] = sibCwmInitial;
    node->link.ackRssi = sibNoAckRssi;
    node->link.beaconRssi = sibNoRssi;
    return node;
}

Status wlanSibAdd(SIB* node)
{
    assertPassiveLevel(ZEL_HERE);
    WLAN_DEV_INFO* adapter = node ? wlanSibOwnerFind(node) : nullptr;
    if (!adapter)
        return Status::Failed;
    if (wlanSibFind(*adapter, node->mac))
        return Status::Done;
    return wlanSibHashInsert(*adapter, *node);
}

Status wlanSibHashInsert(WLAN_DEV_INFO& adapter, SIB& node)
{
    assertPassiveLevel(ZEL_HERE);
    SIB_TABLE* table = adapter.pSibBlock;
    if (!table || node.state != sibstate::Allocated)
        return Status::NodeNotFree;
    node.state = sibstate::Allocated | sibstate::Hashed;
    node.lastActivityMs = osGetSystemUpTime();
    SIB*& head = table->buckets[bucketOf(adapter, node.mac)];
    node.next = head;
    head = &node;
    ++table->used;
    return Status::Done;
}

Status wlanSibRelease(WLAN_DEV_INFO& adapter, SIB& node)
{
    assertPassiveLevel(ZEL_HERE);
    if (!(node.state & (sibstate::Allocated | sibstate::Hashed)) || (node.state & sibstate::Permanent) ||
        node.psQueue.pending != 0 || !adapter.pSibBlock)
        return Status::Failed;
    wlanSibFree(adapter, *adapter.pSibBlock, node);
    return Status::Done;
}

void wlanSibFree(WLAN_DEV_INFO& adapter, SIB_TABLE& table, SIB& node)
{
    assertPassiveLevel(ZEL_HERE);
    if (node.devNode) {
        devNodeDetach(adapter.glue, node.devNode);
        node.devNode = nullptr;
    }
    if (node.aid) {
        wlanAidFree(adapter, node.bssContext, node.aid);
        node.aid = 0;
    }
    rxNodeRelease(adapter, node);
    const bool hashed = (node.state & sibstate::Hashed) != 0;
    node.state = 0;
    node.flags = {};
    if (node.elementBuffer) {
        osMemFree(node.elementBuffer, sibElementBufferSize);
        node.elementBuffer = nullptr;
    }
    if (hashed) {
        if (table.used)
            --table.used;
        for (SIB** link = &table.buckets[bucketOf(adapter, node.mac)]; *link; link = &(*link)->next)
            if (*link == &node) {
                *link = node.next;
                break;
            }
    }
    keyNodeRelease(adapter, &node);
    clearPerNode(node);
    node.next = table.freeList;
    table.freeList = &node;
}

bool wlanSibIsIdle(WLAN_DEV_INFO&, const SIB& node, uint32_t idleMs)
{
    if (node.lastActivityMs == 0)
        return false;
    if (node.txPending[0] || node.txPending[1] || node.psQueue.pending || (node.state & sibstate::Permanent))
        return false;
    return osGetSystemUpTime() - node.lastActivityMs >= idleMs;
}

SIB* wlanSibEvictPick(WLAN_DEV_INFO& adapter, const SIB* own, const BSSDESCR* current)
{
    SIB_TABLE* table = adapter.pSibBlock;
    if (!table || !table->pool)
        return nullptr;
    constexpr uint8_t makerNode[dot11::addressLength] = {makerOui[0], makerOui[1], makerOui[2], 0, 0, 0};
    const bool protectPeers = !own || own->peerRole == 0;
    const uint32_t idleMs = uint32_t{adapter.activeConfig.minSibAge} * msPerSecond;
    SIB* candidate = nullptr;
    for (uint32_t i = 0; i < adapter.sibPoolCount; ++i) {
        SIB& node = table->pool[i];
        if (!(node.state & sibstate::Hashed) || (node.state & sibstate::Permanent) || &node == own)
            continue;
        if (protectPeers) {
            if (node.peerRole == 1 && current && sameMac(node.mac, current->bssid))
                continue;
            if (sameMac(node.mac, makerNode))
                continue;
        }
        if (!wlanSibIsIdle(adapter, node, idleMs))
            continue;
        if (!candidate || node.lastActivityMs < candidate->lastActivityMs)
            candidate = &node;
    }
    return candidate;
}

void wlanSibPsQueueClear(WLAN_DEV_INFO& adapter, SIB& node)
{
    NBUF_DESC* chain = node.psQueue.chain;
    node.psQueue.head = node.psQueue.tail = nullptr;
    node.psQueue.depth = 0;
    node.psQueue.chain = nullptr;
    if (chain) {
        ++node.rx.psQueueDrops;
        osNbufChainFree(adapter, chain);
    }
}

void wlanSibPsQueueClearAll(WLAN_DEV_INFO& adapter, uint32_t status)
{
    forEachHashed(adapter, [&](SIB& node) {
        if (&node == adapter.pOwnSib)
            return;
        wlanSibPsQueueClear(adapter, node);
        node.psQueue.pending = 0;
        txqDrainList(node.bssContext, node, status);
    });
}

void wlanSibDevNodesRelease(WLAN_DEV_INFO& adapter)
{
    forEachHashed(adapter, [&](SIB& node) {
        if (node.devNode) {
            devNodeDetach(adapter.glue, node.devNode);
            node.devNode = nullptr;
        }
    });
}

Status wlanSibDevNodesAttach(WLAN_DEV_INFO& adapter)
{
    Status result = Status::Done;
    forEachHashed(adapter, [&](SIB& node) {
        if (result != Status::Done || node.devNode)
            return;
        node.devNode = devNodeAttach(adapter.glue, 0, &node);
        if (!node.devNode)
            result = Status::Failed;
    });
    return result;
}

namespace {

uint32_t reportedRate(WLAN_DEV_INFO& adapter, uint32_t kbps)
{
    const WLAN_CHANNEL* home = adapter.activeConfig.pHomeChannel;
    if (home && home->flags.any(ChanFlag::Kelvo))
        kbps *= 2;
    const BSSDESCR* current = wlanCurrentBss(adapter);
    if (kbps == 0 && !(current && current->type == BssType::Independent))
        kbps = adapter.lastLinkSpeed / linkSpeedPerKbps;
    return kbps;
}

} // namespace

uint32_t wlanSibTxRate(WLAN_DEV_INFO& adapter, const SIB& node) { return reportedRate(adapter, node.txRateKbps); }
uint32_t wlanSibRxRate(WLAN_DEV_INFO& adapter, const SIB& node) { return reportedRate(adapter, node.rxRateKbps); }

void wlanFixedRateSet(WLAN_DEV_INFO& adapter, uint32_t kbps)
{
    if (kbps) {
        wlanRateIndexByCode(adapter, kbps);
        adapter.activeConfig.rateCtrlEnable = 0;
    } else {
        adapter.activeConfig.rateCtrlEnable = 1;
    }
}

Flags<NodeFlag> wlanSibFlags(const SIB& node) { return node.flags; }
void wlanSibFlagsClear(SIB& node, Flags<NodeFlag> flags) { node.flags.clear(flags); }
void wlanSibStateClear(SIB& node) { node.linkState = 0; }
uint32_t wlanSibPeerRole(const SIB& node) { return node.peerRole; }
NODE_STATS* wlanSibStats(SIB& node) { return &node.stats; }

SibLinkAverages* wlanSibLinkAverages(SIB& node) { return &node.link; }

SIB* wlanBssSib(WLAN_DEV_INFO& adapter)
{
    SIB* own = adapter.pOwnSib;
    return own != nullptr && own->flags.any(NodeFlag::Joined) ? own : nullptr;
}
uint8_t wlanSibMakerCaps(const SIB& node) { return node.makerCaps; }

SibBaParams wlanSibBaParams(const SIB& node) { return {.bufferSize = node.baBufferSize, .timeout = node.baTimeout}; }

uint8_t wlanSibFlagByte(const SIB& node)
{
    constexpr uint8_t qosAccessPoint = 1u << 1;
    return node.peerRole == 1 && node.qosNode ? qosAccessPoint : 0;
}

SibMacStats* wlanSibMacStats(SIB& node) { return &node.macStats; }

void wlanSibRatesFromBss(SIB& node, const BSSDESCR& bss) { wlanRateSetCopy(bss.rateSet, node.rateSet); }

} // namespace zel
