// The station's receive entry: the first check of every received frame, the
// transmitter's node, and the checks every frame passes before it goes to the
// MLME or the data path: duplicates, keys and deciphering, reassembly.

#include <cstring>

#include "base/dot11.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "ndis/receive.h"
#include "wlan/cserv/cserv.h"
#include "wlan/data/crypto.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/data/rx_data.h"
#include "wlan/data/rx_frame.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/deauth.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/rates/bss_context.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"

namespace zel {

namespace {

using namespace dot11;

constexpr uint8_t subtypeProbeRequest = 0x40;
constexpr uint8_t dataSubtypeNull = 0x40;
constexpr uint8_t dataSubtypeQosNull = 0xC0;
constexpr uint8_t fc0TypeReserved = 0x0C;
constexpr uint8_t htRateBit = 0x80;
constexpr uint16_t adhocBand11g = 3;
constexpr uint8_t adhocRateCount = 4;
constexpr uint32_t coexPeerActive = 1;
// A protected management frame carries an 8-byte cipher header behind its header.
constexpr uint32_t mgtCipherHeaderLength = 8;
constexpr uint32_t tidGroup = 16;
constexpr uint32_t bssTypeAutomatic = 3;

bool independent(const WLAN_DEV_INFO& adapter)
{
    return adapter.activeConfig.bssType == static_cast<uint32_t>(BssType::Independent);
}
bool infrastructure(const WLAN_DEV_INFO& adapter)
{
    return adapter.activeConfig.bssType == static_cast<uint32_t>(BssType::Infrastructure);
}

bool isZero(const uint8_t* mac)
{
    for (uint32_t i = 0; i < addressLength; ++i)
        if (mac[i] != 0)
            return false;
    return true;
}

// The frame's BSSID: the transmitter for a frame from the DS, else address 3.
const uint8_t* bssidOf(const RxHeader& h) { return (h.fc1 & fc1FromDs) ? h.addr2 : h.addr3; }

bool fromOwnBss(const WLAN_DEV_INFO& adapter, const RxHeader& h)
{
    const BSS_CONTEXT* bss = adapter.vportBaseBss;
    return bss != nullptr && rxSameMac(bssidOf(h), bss->bssid);
}

bool probeRequest(const RxHeader& h)
{
    return (h.fc0 & fc0TypeAndSubtype) == (fc0TypeManagement | subtypeProbeRequest);
}

// A discard is counted in the own node and in the transmitter's.
void countDrop(WLAN_DEV_INFO& adapter, SIB* node, size_t word)
{
    for (SIB* n : {adapter.pOwnSib, node}) {
        if (n == nullptr)
            continue;
        rxCount(n->stats, word, 1);
        if (word != rxstat::discards)
            rxCount(n->stats, rxstat::discards, 1);
    }
}

int drop(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, int type)
{
    osNbufChainFree(adapter, frame);
    return type;
}

bool dataSubtypeKept(uint8_t fc0)
{
    const uint8_t subtype = fc0 & fc0SubtypeMask;
    // Data, Data+CF-Ack, Data+CF-Poll, Data+CF-Ack+CF-Poll and QoS Data.
    return subtype <= 0x30 || subtype == fc0QosSubtype;
}

// A retried unicast frame with the sequence control of the last one from the same
// node and identifier is a duplicate, counted in that node and in the own node.
bool duplicate(SIB* own, SIB& node, const RxHeader& h, uint32_t tid)
{
    uint16_t& last = node.rxSeqA[tid];
    uint16_t& previous = node.rxSeqB[tid];
    if ((h.fc1 & fc1Retry) && last == h.sequenceControl) {
        if (own != nullptr && own != &node)
            rxCount(own->stats, stat::rxDuplicates, 1);
        rxCount(node.stats, stat::rxDuplicates, 1);
        if (last == previous)
            ++node.stats.words[rxstat::duplicateRepeats];
        previous = last;
        return true;
    }
    last = h.sequenceControl;
    return false;
}

void indicateBatch(WLAN_DEV_INFO& adapter)
{
    if (adapter.rx.batchCount == 0)
        return;
    cservStampActivity(adapter);
    rxIndicateBatch(adapter);
}

// Accepting a data frame: the station must be in the BSS the frame belongs to.
bool dataAccepted(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, const RxHeader& h)
{
    if (!group(h.addr1))
        powerReceiveIndication(adapter, (h.fc1 & fc1MoreData) ? 1 : 0);
    const SIB* own = adapter.pOwnSib;
    if (adapter.activeConfig.bssType == bssTypeAutomatic || own == nullptr)
        return false;
    if (independent(adapter)) {
        const BSS_CONTEXT* bss = adapter.vportBaseBss;
        return own->flags.any(NodeFlag::Joined) && bss != nullptr &&
               rxSameMac(h.addr3, bss->bssid);
    }
    if (!own->flags.all(NodeFlag::Authenticated | NodeFlag::Associated)) {
        if (!group(h.addr1))
            wlanClass3Check(adapter, frame->bssContext ? frame->bssContext : adapter.vportBaseBss, h.addr2);
        return false;
    }
    return true;
}

void recordSignal(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, SIB& node)
{
    const uint8_t rssi = frame->rx.rssi;
    node.rxPath.lastRssi = rssi;
    SIB* own = adapter.pOwnSib;
    if (own == nullptr)
        return;
    own->rxPath.lastRssi = rssi;
    own->rxPath.lastHtRate = (frame->rx.rate & htRateBit) ? frame->rx.rate : 0;
}

// A protected management frame from a peer that protects them passes the
// integrity check of its cipher before the MLME sees it.
bool mgtProtectionPasses(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, const RxHeader& h, SIB* node)
{
    if (node == nullptr || !node->mgtProtection || !(h.fc1 & fc1Protected))
        return true;
    constexpr uint32_t pulled = managementHeaderLength + mgtCipherHeaderLength;
    if (nbuf::segLen(*frame) < pulled)
        return false;
    rxPull(*frame, pulled);
    const int result = rxFrameSecurityProcess(adapter, frame, h.addr2, h.addr1, nullptr);
    rxPush(*frame, pulled);
    return result != -1;
}

// A whole frame, on to the MLME or the data path. A reassembled frame lives in
// its first fragment's buffer, so its header is read from there.
void rxRoute(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, SIB* node)
{
    const auto parsed = rxHeaderParse(*frame);
    if (!parsed) {
        osNbufChainFree(adapter, frame);
        return;
    }
    const RxHeader& h = *parsed;
    if ((h.fc0 & fc0TypeMask) == fc0TypeManagement) {
        if (node != nullptr && node->mgtProtection)
            frame->rxStatus |= rxmark::ProtectionRequired;
        rxSegmentsFix(*frame);
        if (!mgtProtectionPasses(adapter, frame, h, node)) {
            countDrop(adapter, node, rxstat::discards);
            osNbufChainFree(adapter, frame);
        } else {
            wlanRecvMgtFrame(adapter, frame);
        }
        return;
    }
    if (node == nullptr || !dataAccepted(adapter, frame, h)) {
        osNbufChainFree(adapter, frame);
        return;
    }
    if (!group(h.addr1)) {
        recordSignal(adapter, frame, *node);
        if (independent(adapter))
            cservLinkUp(adapter);
    }
    rxDataFrame(adapter, frame);
}

} // namespace

int rxFrameFilter(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    if (frame == nullptr || adapter.rxBlocked || adapter.stopped || frame->rx.crcError)
        return -1;
    // A MIC failure goes on to the MIC check; any other deciphering error ends here.
    if ((frame->rx.errors & rxstatus::DecryptError) && !(frame->rx.errors & rxstatus::MicError))
        return -1;
    // Nothing shorter than a management header and its frame check sequence is
    // kept: control frames, the only shorter ones, are dropped anyway.
    if (frame->totalLen < threeAddressHeaderLength + fcsLength)
        return -1;
    const auto parsed = rxHeaderParse(*frame);
    if (!parsed)
        return -1;
    const RxHeader& h = *parsed;

    if (SIB* own = adapter.pOwnSib) {
        std::memcpy(own->rxPath.chainRssi, frame->rx.rssiChain, sizeof(frame->rx.rssiChain));
        std::memcpy(own->rxPath.chainRssi + sizeof(frame->rx.rssiChain), frame->rx.rssiExt,
                    sizeof(frame->rx.rssiExt));
    }

    const bool ownBss = fromOwnBss(adapter, h);
    if (ownBss) {
        if (infrastructure(adapter) && probeRequest(h))
            return -1;
        adapter.bmissCount = 0;
    }
    const uint8_t type = h.fc0 & fc0TypeMask;
    if (type == fc0TypeData) {
        if (!ownBss)
            return -1;
        if (group(h.addr1) && !(h.fc1 & fc1MoreData))
            powerMcastPendingClear(adapter);
    }
    if (!(frame->rx.errors & rxstatus::AddressesMatched)) {
        const uint8_t* own = adapter.activeConfig.macAddr;
        if ((h.fc1 & fc1FromDs) && rxSameMac(h.addr3, own))
            return -1;
        if (rxSameMac(h.addr2, own))
            return -1;
    }
    // Probe requests are for access points and IBSS members, never for a station of
    // an infrastructure BSS, whatever BSS they name.
    if (type == fc0TypeControl || type == fc0TypeReserved || (infrastructure(adapter) && probeRequest(h)))
        return -1;
    if (type == fc0TypeData && !dataSubtypeKept(h.fc0)) {
        const uint8_t subtype = h.fc0 & fc0SubtypeMask;
        if ((subtype == dataSubtypeNull || subtype == dataSubtypeQosNull) && adapter.activeConfig.btCoexEnable)
            devBtCoexRequest(adapter.glue, coexPeerActive);
        return -1;
    }
    if (group(h.addr2) || isZero(h.addr2))
        return -1;
    return 0;
}

int rxGetSourceSib(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, SIB** out)
{
    *out = nullptr;
    const auto parsed = rxHeaderParse(*frame);
    const BSSDESCR* ownBss = adapter.pOwnBss;
    if (!parsed || ownBss == nullptr || !rxSameMac(bssidOf(*parsed), ownBss->bssid))
        return 0;
    SIB* node = wlanSibFind(adapter, parsed->addr2);
    if (node == nullptr) {
        node = wlanSibAlloc(adapter, parsed->addr2, adapter.vportBaseBss);
        if (node == nullptr || wlanSibAdd(node) != Status::Done)
            return -1;
        if (independent(adapter) && adapter.activeConfig.AdhocBand == adhocBand11g) {
            node->rateSet = ownBss->rateSet;
            node->rateSet.count = adhocRateCount;
        }
        // A new peer starts with the default key; a pairwise key comes later
        // through the key plumbing and must not be replaced on every frame.
        if (adapter.activeConfig.privacyInvoked) {
            wlanKeyEnable(adapter, *node, adapter.activeConfig.defaultKeyInUse);
            keyCacheEnsureSlot(adapter, *node, nullptr);
        }
    }
    *out = node;
    return 0;
}

int rxProcessFrame(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    const auto parsed = rxHeaderParse(*frame);
    if (!parsed)
        return drop(adapter, frame, 0);
    const RxHeader& h = *parsed;
    const int type = (h.fc0 & fc0TypeMask) >> 2;
    SIB* node = frame->srcNode;

    // A QoS field past the end of the frame leaves it unreadable.
    if (h.qos && frame->totalLen < h.headerLen + fcsLength)
        return drop(adapter, frame, type);
    const uint32_t tid = group(h.addr1) ? tidGroup : h.qos ? (h.qosControl & qosTidMask) : 0;
    frame->classWord = static_cast<uint16_t>(tid << 4);

    if (node != nullptr && !group(h.addr1) && duplicate(adapter.pOwnSib, *node, h, tid))
        return drop(adapter, frame, type);

    const bool privacy = adapter.activeConfig.privacyInvoked != 0;
    if (node != nullptr && privacy) {
        const int lookup = rxKeyLookup(adapter, frame);
        if (lookup == -1) {
            countDrop(adapter, node, rxstat::discards);
            return drop(adapter, frame, type);
        }
        if (lookup == 0 && rxDecryptFrame(adapter, frame) != 0) {
            countDrop(adapter, node, stat::rxDecryptErrors);
            return drop(adapter, frame, type);
        }
    } else if (h.fc1 & fc1Protected) {
        countDrop(adapter, node, rxstat::protectedNoPrivacy);
        return drop(adapter, frame, type);
    }

    rxTrimFcs(*frame);
    if (NBUF_DESC* whole = rxDefragment(adapter, frame))
        rxRoute(adapter, whole, node);
    indicateBatch(adapter);
    return type;
}

} // namespace zel
