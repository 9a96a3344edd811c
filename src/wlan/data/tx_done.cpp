// The completion of a sent frame: the counters of the own and the destination
// node, the hand-back to the adapter or the MLME, and the frame's release.

#include <initializer_list>

#include "ndis/adapter.h"
#include "ndis/indication.h"
#include "wlan/data/tx_data.h"
#include "wlan/data/tx_frame.h"
#include "wlan/data/tx_queue.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"

namespace zel {

namespace {

// Completion status of a sent frame, in its last segment.
constexpr uint32_t completionDelivered = 0;
constexpr uint32_t completionRetriesExhausted = 2;

// Data frames no longer than an empty 802.11 header with its frame check
// sequence carry nothing worth counting.
constexpr uint32_t countedLengthAbove = 28;

constexpr uint8_t groupBit = 0x01;
constexpr uint8_t broadcastByte = 0xFF;

void addCounter(NODE_STATS& stats, size_t low, uint32_t amount)
{
    const uint64_t value = stats.counter64(low) + amount;
    stats.words[low] = static_cast<uint32_t>(value);
    stats.words[low + 1] = static_cast<uint32_t>(value >> 32);
}

bool independent(const WLAN_DEV_INFO& adapter)
{
    return adapter.activeConfig.bssType == static_cast<uint32_t>(BssType::Independent);
}

// The final receiver: in an infrastructure BSS a client's frames are addressed
// to the access point, and the destination is address 3.
std::span<const uint8_t, 6> destination(const WLAN_DEV_INFO& adapter, const TxFrameHeader& header)
{
    const SIB* own = adapter.pOwnSib;
    const bool accessPoint = own != nullptr && own->flags.any(NodeFlag::PeerNode);
    const bool infrastructure = adapter.activeConfig.bssType == static_cast<uint32_t>(BssType::Infrastructure);
    return infrastructure && !accessPoint ? header.addr3 : header.addr1;
}

bool sameMac(std::span<const uint8_t, 6> a, const uint8_t* b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

} // namespace

void wlanTxCompleteStats(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    // The counters live in the nodes; a node that is gone counts nothing (a
    // stand-in record would put two statistics blocks on the kernel stack).
    NODE_STATS* const own = adapter.pOwnSib != nullptr ? &adapter.pOwnSib->stats : nullptr;
    SIB* const node = frame->destNode;
    NODE_STATS* const dest = node != nullptr ? &node->stats : nullptr;
    const auto both = [&](size_t word, uint32_t amount) {
        for (NODE_STATS* stats : {own, dest})
            if (stats != nullptr)
                addCounter(*stats, word, amount);
    };
    const auto bothWord = [&](size_t word) {
        for (NODE_STATS* stats : {own, dest})
            if (stats != nullptr)
                ++stats->words[word];
    };

    const uint32_t status = nbufLastSegment(frame)->rxLength;
    if (status != completionDelivered) {
        both(stat::txErrors, 1);
        bothWord(stat::txFailed);
        if (status == completionRetriesExhausted)
            bothWord(stat::txRetryFailed);
        return;
    }

    both(stat::txFrames, (frame->pathFlags & txflag::Paired) ? 2 : 1);
    both(stat::txBytes, frame->totalLen);
    if (const auto header = txFrameHeader(*frame)) {
        const auto to = destination(adapter, *header);
        if ((to[0] & groupBit) == 0)
            both(stat::txUnicast, 1);
        else if (to[0] == broadcastByte)
            both(stat::txGroup1, 1);
        else
            both(stat::txGroup2, 1);
    }
    if (node != nullptr && node->stats.words[stat::txFailRun] != 0)
        --node->stats.words[stat::txFailRun];
}

void txFrameDone(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    if (frame == nullptr)
        return;
    const auto header = txFrameHeader(*frame);
    const bool management = header && header->type == FrameType::Management;
    if (header && header->type == FrameType::Data && frame->totalLen > countedLengthAbove)
        wlanTxCompleteStats(adapter, frame);

    if (!management) {
        const bool delivered = nbufLastSegment(frame)->rxLength == completionDelivered;
        osTxComplete(adapter, frame, delivered ? NDIS_STATUS_SUCCESS : NDIS_STATUS_FAILURE, 0);
    } else if (!independent(adapter) || sameMac(header->addr2, adapter.activeConfig.macAddr)) {
        // In an independent BSS the MLME finishes only what the station sent as itself.
        wlanMgtTxComplete(adapter, frame);
    }
    osNbufChainFree(adapter, frame);
}

} // namespace zel
