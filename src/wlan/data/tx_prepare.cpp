// The last steps of every frame the station sends, data or management: device
// checks, node counters, fragmentation, the key-cache slot and the cipher work of
// each fragment, then the hand-down to the device.

#include <cstring>

#include "base/dot11.h"
#include "base/rules.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/tx_submit.h"
#include "ndis/adapter.h"
#include "ndis/os/buffer_pool.h"
#include "wlan/data/crypto.h"
#include "wlan/data/tx_chain.h"
#include "wlan/data/tx_data.h"
#include "wlan/data/tx_frame.h"
#include "wlan/data/tx_queue.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace zel {

namespace {

// Node statistics words counting frames handed down, by frame type.
constexpr size_t statTxByType = 81;

// Fragmentation threshold of the low-rate extended-range mode.
constexpr uint32_t qzLowRateFragThreshold = 442;
// Capability bits of the maker's element that tell a node takes bursts whole.
constexpr uint8_t makerCapsNoFragment = 0x07;

bool qzMode(const BSS_CONTEXT* bss) { return bss != nullptr && bss->tableIndex == RateTableIndex::Qz; }

void addCounter64(NODE_STATS& stats, size_t low, uint32_t amount)
{
    const uint64_t value = stats.counter64(low) + amount;
    stats.words[low] = static_cast<uint32_t>(value);
    stats.words[low + 1] = static_cast<uint32_t>(value >> 32);
}

bool groupAddressed(const uint8_t* header) { return (header[dot11::address1Offset] & dot11::groupAddressBit) != 0; }

// The longest cipher trailer (the CCMP MIC): a software cipher appends it behind
// the body, in the same buffer.
constexpr uint32_t trailerRoom = 8;

// A buffer for `length` bytes of a frame and the trailer a cipher may add.
int txBufferAlloc(WLAN_DEV_INFO& adapter, uint32_t length, NBUF_DESC*& out)
{
    if (osNbufAlloc(adapter, length + trailerRoom, out) != 0 || out == nullptr)
        return toInt(Status::NoBuffer);
    nbuf::setSegLen(*out, length);
    return 0;
}

// A protected frame gets its trailer written behind its body, so one whose
// buffer ends too close behind it is copied like a chain.
bool trailerFits(const WLAN_DEV_INFO& adapter, const NBUF_DESC& frame)
{
    return (frame.data[1] & dot11::fc1Protected) == 0 || osNbufTailroom(adapter, frame) >= trailerRoom;
}

} // namespace

uint32_t txFragThreshold(const WLAN_DEV_INFO& adapter, const BSS_CONTEXT* bss)
{
    if (!qzMode(bss))
        return adapter.activeConfig.FragThreshold;
    return bss->qzMinimum ? qzLowRateFragThreshold : adapter.activeConfig.QzFragThreshold;
}

NBUF_DESC* txLinearize(WLAN_DEV_INFO& adapter, NBUF_DESC* chain)
{
    if (!nbuf::hasMore(*chain) && trailerFits(adapter, *chain))
        return chain;
    const uint32_t length = osNbufChainLen(chain);
    NBUF_DESC* flat = nullptr;
    if (txBufferAlloc(adapter, length, flat) != 0) {
        osNbufChainFree(adapter, chain);
        return nullptr;
    }
    uint32_t at = 0;
    for (NBUF_DESC* d = chain; d != nullptr; d = nbuf::hasMore(*d) ? d->next : nullptr) {
        std::memcpy(flat->data + at, d->data, nbuf::segLen(*d));
        at += nbuf::segLen(*d);
    }
    osNbufCopyFrameFields(*flat, *chain);
    // The copy is the whole frame, not a new segment of it: every mark goes along,
    // the QoS one too, which later closes the pad behind the header.
    flat->pathFlags = chain->pathFlags;
    flat->pathFlags2 = chain->pathFlags2;
    flat->totalLen = chain->totalLen;
    nbuf::setSegLen(*flat, length);
    osNbufChainFree(adapter, chain);
    return flat;
}

namespace {

bool fragmentable(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame, const uint8_t* header, uint32_t threshold)
{
    if (frame.totalLen <= threshold || groupAddressed(header))
        return false;
    SIB* node = frame.destNode;
    if (node == nullptr)
        return true;
    if (!qzMode(frame.bssContext) && (wlanSibMakerCaps(*node) & makerCapsNoFragment) != 0)
        return false;
    return wlanHtAggrAllowed(adapter, node) == 0;
}

// The 802.11 header holds no padding on the air: the two bytes behind a QoS
// header go before the frame is handed down.
void txPadClose(NBUF_DESC& fragment)
{
    uint8_t* const header = fragment.data;
    const uint32_t length = dot11::headerLength(header);
    const uint32_t pad = ieee80211HdrLen(header) - length;
    if (pad == 0 || (fragment.pathFlags & txflag::QosData) == 0)
        return;
    std::memmove(header + pad, header, length);
    fragment.data += pad;
    fragment.busData += pad;
    nbuf::setSegLen(fragment, nbuf::segLen(fragment) - pad);
}

uint32_t upTimeMs()
{
    ULONG now = 0;
    NdisGetSystemUpTime(&now);
    return now;
}

} // namespace

NBUF_DESC* txFragment(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    uint8_t* const header = frame->data;
    const uint32_t threshold = txFragThreshold(adapter, frame->bssContext);
    if (!fragmentable(adapter, *frame, header, threshold))
        return frame;
    const uint32_t base = dot11::hasAddress4(header) ? dot11::longestPaddedHeader : dot11::threeAddressHeaderLength;
    const uint32_t pad = ieee80211HdrLen(header) - dot11::headerLength(header);
    const uint32_t headerBytes = dot11::headerLength(header) + cryptoIvLen(header, frame->key);
    if (threshold <= base || frame->totalLen <= headerBytes)
        return frame;
    const uint32_t payloadPer = threshold - base;
    const uint32_t total = frame->totalLen;
    const uint32_t count = (total - headerBytes + payloadPer - 1) / payloadPer;
    if (count <= 1)
        return frame;

    const uint8_t* const payload = header + headerBytes + pad;
    NBUF_DESC* previous = frame;
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t length = i + 1 == count ? total - headerBytes - i * payloadPer : payloadPer;
        NBUF_DESC* piece = nullptr;
        if (txBufferAlloc(adapter, headerBytes + pad + length, piece) != 0) {
            previous->next = nullptr;
            osNbufSegmentsFree(adapter, frame);
            ++adapter.txPath.drops;
            return nullptr;
        }
        osNbufCopyFrameFields(*piece, *frame);
        // Every fragment of a QoS MSDU is a QoS data frame, its pad closed like
        // the first one's.
        piece->pathFlags |= frame->pathFlags & txflag::QosData;
        std::memcpy(piece->data, header, headerBytes + pad);
        std::memcpy(piece->data + headerBytes + pad, payload + i * payloadPer, length);
        piece->totalLen = headerBytes + length;
        uint8_t* const h = piece->data;
        h[dot11::sequenceControlOffset] =
            static_cast<uint8_t>((h[dot11::sequenceControlOffset] & ~dot11::sequenceFragmentMask) | i);
        if (i + 1 < count)
            h[1] |= dot11::fc1MoreFragments;
        else
            h[1] &= static_cast<uint8_t>(~dot11::fc1MoreFragments);
        previous->next = piece;
        previous = piece;
    }
    header[1] |= dot11::fc1MoreFragments;
    frame->totalLen = headerBytes + payloadPer;
    nbuf::setSegLen(*frame, headerBytes + pad + payloadPer);
    return frame;
}

uint32_t wlanHtAggrAllowed(WLAN_DEV_INFO& adapter, SIB* node)
{
    return adapter.activeConfig.aggrEnable != 0 && node != nullptr && node->htNode != 0 ? 1 : 0;
}

uint32_t wlanTxKeySelect(WLAN_DEV_INFO& adapter, NBUF_DESC& fragment)
{
    assertPassiveLevel(ZEL_HERE);
    fragment.key = nullptr;
    uint8_t* const header = fragment.data;
    SIB* const node = fragment.destNode;
    const uint16_t txSlot = keyTxSlot(adapter);
    if ((header[1] & dot11::fc1Protected) == 0) {
        if (node == nullptr)
            return 0;
        if (adapter.activeConfig.bssType == static_cast<uint32_t>(BssType::Independent) &&
            adapter.activeConfig.privacyInvoked && node->keys.key == nullptr && txSlot != keyTxSlotNone)
            wlanKeyEnable(adapter, *node, txSlot);
        return keyCacheEnsureSlot(adapter, *node, nullptr);
    }

    // A protected frame goes only with a key; without one it is dropped.
    KEY_ENTRY* key = nullptr;
    uint32_t index = keySlotAny;
    if (node == nullptr) {
        key = keyTableEntry(adapter, txSlot);
        index = txSlot;
    } else {
        if (node->keys.key == nullptr && txSlot != keyTxSlotNone)
            wlanKeyEnable(adapter, *node, txSlot);
        key = node->keys.key;
        if (key != nullptr)
            index = keyCacheEnsureSlot(adapter, *node, nullptr);
    }
    if (key == nullptr || key->keyLength == 0 || index == keySlotAny)
        return keySlotAny;
    fragment.key = key;

    txIvFill(adapter, *key, header);
    const uint32_t trailer = cryptoTrailerLen(key);
    const bool hwCipher = devHasCipher(adapter.glue, key->cipher) != 0;
    const bool mfp = (fragment.pathFlags & txflag::MgtProtection) != 0;
    if (!hwCipher || (mfp && devHasCapability(adapter.glue, DevCapability::HwMfp) == 0)) {
        if (txEncryptFrame(adapter, *key, &fragment) != 0)
            return keySlotAny;
        NBUF_DESC* last = nbufLastSegment(&fragment);
        nbuf::setSegLen(*last, nbuf::segLen(*last) + trailer);
    }
    fragment.totalLen += trailer;
    return index;
}

int wlanTxPrepare(WLAN_DEV_INFO& adapter, TX_QUEUE* queue, NBUF_DESC* chain)
{
    assertPassiveLevel(ZEL_HERE);
    if (chain == nullptr)
        return toInt(Status::Unusable);
    if (!adapter.pOsDevInfo->ready || adapter.chipResetInProgress || chain->data == nullptr ||
        nbuf::segLen(*chain) < dot11::frameControlOffset + 2) {
        osNbufChainFree(adapter, chain);
        return toInt(Status::Unusable);
    }
    const auto type = dot11::frameType(chain->data[dot11::frameControlOffset]);
    if (type == dot11::FrameType::Data && queue != nullptr && queue->list.limit != 0 &&
        devHwqDepth(adapter.glue, queue->hwQueue) >= queue->list.limit) {
        osNbufChainFree(adapter, chain);
        return toInt(Status::NoBuffer);
    }

    SIB* const own = adapter.pOwnSib;
    SIB* const node = chain->destNode;
    const size_t typeWord = statTxByType + static_cast<size_t>(type);
    if (own != nullptr)
        ++own->stats.words[typeWord];
    if (node != nullptr && node != own)
        ++node->stats.words[typeWord];
    if (node != nullptr && !node->rateSetPushed) {
        devNodeRateSetUpdate(adapter.glue, node);
        node->rateSetPushed = 1;
    }
    chain->timeStampMs = upTimeMs();

    chain = txLinearize(adapter, chain);
    if (chain == nullptr) {
        ++adapter.txPath.drops;
        return toInt(Status::Unusable);
    }
    NBUF_DESC* const first = txFragment(adapter, chain);
    if (first == nullptr)
        return toInt(Status::Unusable);

    for (NBUF_DESC* fragment = first; fragment != nullptr; fragment = fragment->next) {
        fragment->chainHead = fragment;
        fragment->lastSeg = fragment;
        if (fragment->keyCacheIndex == keySlotAny) {
            fragment->keyCacheIndex = wlanTxKeySelect(adapter, *fragment);
            if (fragment->keyCacheIndex == keySlotAny) {
                ++adapter.txPath.drops;
                osNbufSegmentsFree(adapter, first);
                return toInt(Status::Unusable);
            }
        }
        // The device appends the FCS and counts it in the length it sends; no
        // cipher covers it, so it joins the total only once the fragment is sealed.
        fragment->totalLen += dot11::fcsLength;
    }
    if (own != nullptr && (type == dot11::FrameType::Data || type == dot11::FrameType::Management))
        addCounter64(own->stats, stat::txFragments, 1);
    for (NBUF_DESC* fragment = first; fragment != nullptr; fragment = fragment->next)
        txPadClose(*fragment);
    return toInt(devTxStart(adapter.glue, queue, first));
}

} // namespace zel
