// The front of the transmit data path: an Ethernet frame from NDIS becomes an
// 802.3 frame with LLC/SNAP, is classified into an access category and a queue,
// may wait briefly to go out paired with the next small frame to its node, and
// is given its 802.11 header, cipher header and key before the hand-down.

#include <cstring>

#include "base/dot11.h"
#include "base/rules.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/tx_submit.h"
#include "ndis/adapter.h"
#include "wlan/data/crypto.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/data/tx_chain.h"
#include "wlan/data/tx_data.h"
#include "wlan/data/tx_frame.h"
#include "wlan/data/tx_queue.h"
#include "wlan/keys/key_table.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace zel {

namespace {

constexpr uint32_t ethHeaderLength = 14;
constexpr uint32_t ethAddressesLength = 12;
constexpr uint32_t ethTypeOffset = 12;
constexpr uint16_t ethTypeMin = 0x0600;  // below: an 802.3 length
constexpr uint16_t ethTypeIpv4 = 0x0800;
constexpr uint16_t ethTypeVlan = 0x8100;
constexpr uint16_t ethTypeEapol = 0x888E;
constexpr uint16_t ethTypeAarp = 0x80F3;
constexpr uint16_t ethTypeIpx = 0x8137;
constexpr uint16_t ethTypePair = 0x88BD;

constexpr uint32_t snapLength = 8;
constexpr uint32_t llcOffset = ethHeaderLength;          // in an 802.3 frame
constexpr uint32_t snapTypeOffset = llcOffset + 6;       // the SNAP ethertype
constexpr uint32_t vlanTagOffset = llcOffset + snapLength;
constexpr uint32_t vlanTagLength = 4;
constexpr uint32_t ipTosOffset = llcOffset + snapLength + 1;
constexpr uint8_t llcSnapByte = 0xAA;
constexpr uint32_t minimumFrame = 17;

constexpr uint32_t snapHeadroom = 96;
constexpr uint32_t wlanHeadroom = 52;
constexpr uint32_t pairHeadroom = 66;
constexpr uint32_t pairHeaderLength = 6;

constexpr uint8_t rfc1042[6] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00};
constexpr uint8_t bridgeTunnel[6] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0xF8};
// The pair encapsulation's SNAP: LLC, the station's own organisation id, its type.
constexpr uint8_t pairSnap[8] = {0xAA, 0xAA, 0x03, 0x02, 0x5A, 0x4C, 0x88, 0xBD};
constexpr uint8_t cmicSnap[8] = {0xAA, 0xAA, 0x03, 0x00, 0x40, 0x96, 0x00, 0x02};
constexpr uint32_t cmicHeaderLength = 16;
constexpr uint32_t cmicOverRfc1042 = 10;
constexpr uint32_t cmicOverOther = 18;

// Class word: access category in bits 0-3, priority in 4-6.
constexpr uint16_t classAcMask = 0x000F;
constexpr uint16_t classPriorityShift = 4;
constexpr uint16_t classPriorityMask = 0x7;
constexpr uint16_t classLowByte = 0x00FF;
constexpr uint16_t classQosWritten = 0x8000;
constexpr uint16_t classNoAck = 0x2000;
constexpr uint16_t classBeDefault = 0x01;
constexpr uint16_t classViFromVo = 0x52;
constexpr uint16_t classBeFromVi = 0x01;
constexpr uint16_t classBkFromBe = 0x10;

constexpr uint8_t aciAdmissionControl = 0x10;
constexpr uint8_t qosNoAck = 0x20;  // acknowledgement policy 01 in bits 5-6
constexpr uint8_t extendedIvBit = 0x20;

constexpr uint32_t fenixPairing = 0x08;
constexpr uint8_t makerCapPairing = 0x04;
constexpr uint32_t pairRateKbps = 6'000;
constexpr uint32_t pairRateLowRateKbps = 18'000;
constexpr uint32_t heldYoungMs = 10;

// The number of frames the device queue may hold before a pairable frame waits
// for a partner; 0 while held frames are being released.
uint32_t pairHoldThreshold = 1;

// The device queue is deep enough for a frame to wait: never while the threshold
// is 0, so that a release lets every frame go.
bool deviceQueueBusy(WLAN_DEV_INFO& adapter, const TX_QUEUE& queue)
{
    return pairHoldThreshold != 0 && devHwqDepth(adapter.glue, queue.hwQueue) >= pairHoldThreshold;
}

enum class Pairing { Now, NotNow, Never };

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void putBe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void putLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint32_t upTimeMs()
{
    ULONG now = 0;
    NdisGetSystemUpTime(&now);
    return now;
}

bool infrastructure(const WLAN_DEV_INFO& adapter)
{
    return adapter.activeConfig.bssType == static_cast<uint32_t>(BssType::Infrastructure);
}

int dropped(WLAN_DEV_INFO& adapter, NBUF_DESC* chain, Status status)
{
    osNbufChainFree(adapter, chain);
    return toInt(status);
}

AccessCategory wmmPriorityToAc(uint16_t priority)
{
    switch (priority) {
    case 1:
    case 2: return AccessCategory::Bk;
    case 4:
    case 5: return AccessCategory::Vi;
    case 6:
    case 7: return AccessCategory::Vo;
    default: return AccessCategory::Be;
    }
}

uint16_t classWordOf(uint16_t priority)
{
    return static_cast<uint16_t>(priority << classPriorityShift | static_cast<uint16_t>(wmmPriorityToAc(priority)));
}
uint16_t priorityOf(uint16_t classWord) { return (classWord >> classPriorityShift) & classPriorityMask; }
AccessCategory acOf(uint16_t classWord) { return static_cast<AccessCategory>(classWord & classAcMask & 3); }

// The record of an access category among the WMM records, which the element
// orders BE, BK, VI, VO.
const WMM_AC_RECORD& wmmRecord(const BSS_CONTEXT& bss, AccessCategory ac)
{
    static constexpr uint32_t recordOf[acCount] = {1, 0, 2, 3};
    return bss.wmm.ac[recordOf[static_cast<uint32_t>(ac)]];
}

// Turns an Ethernet II frame into an 802.3 frame with an LLC/SNAP header, or
// cuts the padding behind an 802.3 frame's payload. 0, or the refusal with the
// chain freed.
int txSnapInsert(WLAN_DEV_INFO& adapter, NBUF_DESC*& chain)
{
    const uint8_t* const start = osNbufChainPeek(chain, ethHeaderLength);
    if (start == nullptr)
        return dropped(adapter, chain, Status::Unusable);
    const uint16_t type = be16(start + ethTypeOffset);
    if (type < ethTypeMin) {
        if (chain->totalLen - ethHeaderLength < type)
            return dropped(adapter, chain, Status::Unusable);
        chain = osNbufChainTrim(adapter, chain, chain->totalLen - ethHeaderLength - type);
        return chain == nullptr ? toInt(Status::TooShort) : 0;
    }
    uint8_t addresses[ethAddressesLength];
    std::memcpy(addresses, start, sizeof addresses);
    osNbufChainPull(chain, ethHeaderLength);
    if (const int status = osNbufEnsureHeadroom(adapter, chain, snapHeadroom); status != 0)
        return dropped(adapter, chain, static_cast<Status>(status));
    uint8_t* const snap = osNbufChainPush(chain, snapLength);
    std::memcpy(snap, type == ethTypeAarp || type == ethTypeIpx ? bridgeTunnel : rfc1042, sizeof rfc1042);
    putBe16(snap + sizeof rfc1042, type);
    const uint32_t length = chain->totalLen;
    uint8_t* const header = osNbufChainPush(chain, ethHeaderLength);
    std::memcpy(header, addresses, sizeof addresses);
    putBe16(header + ethTypeOffset, static_cast<uint16_t>(length));
    return 0;
}

TX_QUEUE* txQueueSelect(WLAN_DEV_INFO& adapter, NBUF_DESC& frame)
{
    BSS_CONTEXT* const bss = frame.bssContext != nullptr ? frame.bssContext : adapter.vportBaseBss;
    if (bss == nullptr)
        return nullptr;
    BSS_TX_QUEUES& q = bss->txQueues;
    if (!adapter.activeConfig.WmmEnabled || q.qosMode != txqQosWmm) {
        frame.classWord = 0;
        return &q.legacy;
    }
    if (frame.destNode != nullptr && !frame.destNode->qosNode)
        return &q.ac[static_cast<uint32_t>(AccessCategory::Be)];
    AccessCategory ac = acOf(frame.classWord);
    uint16_t low = frame.classWord & classLowByte;
    while (ac != AccessCategory::Bk && (wmmRecord(*bss, ac).aciAifsn & aciAdmissionControl) != 0) {
        if (ac == AccessCategory::Vo) {
            ac = AccessCategory::Vi;
            low = classViFromVo;
        } else if (ac == AccessCategory::Vi) {
            ac = AccessCategory::Be;
            low = classBeFromVi;
        } else {
            ac = AccessCategory::Bk;
            low = classBkFromBe;
            break;
        }
    }
    frame.classWord = static_cast<uint16_t>((frame.classWord & ~classLowByte) | low);
    return &q.ac[static_cast<uint32_t>(ac)];
}

// The key a frame goes out with. False when the frame may not go at all.
bool txKeyGate(WLAN_DEV_INFO& adapter, NBUF_DESC& frame, bool eapol)
{
    frame.key = nullptr;
    const WLAN_CONFIG& config = adapter.activeConfig;
    KEY_ENTRY* const txKey = keyTableTxEntry(adapter);
    const bool usable = txKey != nullptr && txKey->keyLength != 0;
    if (!config.wpaEnabled && !config.wpa2Enabled) {
        if (eapol || !config.privacyInvoked)
            return true;
        frame.key = usable ? txKey : nullptr;
        return usable;
    }
    MIC_COUNTERMEASURES& cm = adapter.micCountermeasures;
    if (cm.startMs != 0) {
        if (upTimeMs() - cm.startMs < micCountermeasureMs) {
            if (!eapol)
                return false;
        } else {
            cm.startMs = 0;
        }
    }
    if (!usable)
        return eapol;
    if (!frame.clearText)
        frame.key = txKey;
    return true;
}

uint32_t ivLength(const KEY_ENTRY& key)
{
    const bool extended =
        key.cipher == CipherId::AesCcmp || key.cipher == CipherId::Tkip || key.cipher == CipherId::TkipSoftware;
    return extended ? 8 : 4;
}

bool ackPolicyNoAck(const WLAN_CONFIG& config, AccessCategory ac)
{
    switch (ac) {
    case AccessCategory::Bk: return config.AckPolicyBK != 0;
    case AccessCategory::Be: return config.AckPolicyBE != 0;
    case AccessCategory::Vi: return config.AckPolicyVI != 0;
    case AccessCategory::Vo: return config.AckPolicyVO != 0;
    }
    return false;
}

uint16_t nextSequence(WLAN_DEV_INFO& adapter, SIB* node, uint16_t tid)
{
    uint16_t value = 0;
    if (node != nullptr && adapter.activeConfig.aggrEnable) {
        uint32_t& counter = node->tidSeq[tid % sibTidCount];
        value = counter == sibTidSeqNone ? 0 : static_cast<uint16_t>(counter % dot11::sequenceNumberModulus);
        counter = (value + 1u) % dot11::sequenceNumberModulus;
    } else {
        value = adapter.txPath.sequence;
        adapter.txPath.sequence = static_cast<uint16_t>((value + 1u) % dot11::sequenceNumberModulus);
    }
    return value;
}

// The CMIC header in front of the LLC: over an RFC 1042 header it takes that
// header's place, so the ethertype follows right behind it.
void ckipSnapInsert(NBUF_DESC* chain, const uint8_t* llc)
{
    const bool overRfc1042 = llc != nullptr && std::memcmp(llc, rfc1042, sizeof rfc1042) == 0;
    uint8_t* const cmic = osNbufChainPush(chain, overRfc1042 ? cmicOverRfc1042 : cmicOverOther);
    std::memcpy(cmic, cmicSnap, sizeof cmicSnap);
    std::memset(cmic + sizeof cmicSnap, 0, cmicHeaderLength - sizeof cmicSnap);
}

} // namespace

uint16_t txClassify(WLAN_DEV_INFO& adapter, NBUF_DESC* chain)
{
    const bool wmm = adapter.activeConfig.WmmEnabled != 0;
    uint16_t best = wmm ? classBeDefault : 0;
    const auto consider = [&](uint16_t priority) {
        if (priority >= priorityOf(best))
            best = classWordOf(priority);
    };
    NBUF_DESC* const first = osNbufFirstData(chain);
    uint8_t* const frame = first != nullptr ? first->data : nullptr;
    const uint32_t held = first != nullptr ? nbuf::segLen(*first) : 0;
    if (frame != nullptr && held >= snapTypeOffset + 2) {
        const bool snap = frame[llcOffset] == llcSnapByte;
        const uint16_t type = be16(frame + (snap ? snapTypeOffset : ethTypeOffset));
        if (type == ethTypeVlan && held >= vlanTagOffset + vlanTagLength) {
            const uint16_t tagPriority = frame[vlanTagOffset] >> 5;
            const uint16_t inner = be16(frame + vlanTagOffset + 2);
            std::memmove(frame + vlanTagLength, frame, vlanTagOffset);
            osNbufChainPull(chain, vlanTagLength);
            uint8_t* const moved = frame + vlanTagLength;
            putBe16(moved + ethTypeOffset, static_cast<uint16_t>(be16(moved + ethTypeOffset) - vlanTagLength));
            if (snap)
                putBe16(moved + snapTypeOffset, inner);
            consider(tagPriority);
        } else if (type == ethTypeIpv4 && held > ipTosOffset) {
            consider(frame[ipTosOffset] >> 5);
        }
    }
    if (chain->classWord != 0)
        consider(priorityOf(chain->classWord));
    return best;
}

// Replaces the 802.3 header with the 802.11 header and the cipher header. 0, with
// the (possibly new) head in `chain`, or the refusal with the chain freed.
int txEncap80211(WLAN_DEV_INFO& adapter, NBUF_DESC*& chain)
{
    const uint8_t* const start = osNbufChainPeek(chain, ethHeaderLength);
    if (start == nullptr || chain->totalLen < minimumFrame)
        return dropped(adapter, chain, Status::Unusable);
    uint8_t destination[dot11::addressLength];
    uint8_t source[dot11::addressLength];
    std::memcpy(destination, start, sizeof destination);
    std::memcpy(source, start + dot11::addressLength, sizeof source);
    osNbufChainPull(chain, ethHeaderLength);
    const uint8_t* llc = osNbufChainPeek(chain, snapLength);
    const uint16_t type = llc != nullptr && llc[0] == llcSnapByte ? be16(llc + 6) : 0;
    const bool eapol = type == ethTypeEapol;
    chain->pathFlags = eapol ? chain->pathFlags | txflag::Eapol : chain->pathFlags & ~txflag::Eapol;

    if (!txKeyGate(adapter, *chain, eapol))
        return dropped(adapter, chain, Status::Unusable);
    if (const int status = osNbufEnsureHeadroom(adapter, chain, wlanHeadroom); status != 0)
        return dropped(adapter, chain, static_cast<Status>(status));

    KEY_ENTRY* const key = chain->key;
    bool micNeeded = key != nullptr;
    if (key != nullptr) {
        if ((key->flags & KeyFlag::Cmic) != 0) {
            llc = osNbufChainPeek(chain, snapLength);
            if (llc != nullptr && isCcxSnapHeader(llc))
                micNeeded = false;
            else
                ckipSnapInsert(chain, llc);
        }
        const uint32_t iv = ivLength(*key);
        uint8_t* const ivArea = osNbufChainPush(chain, iv);
        std::memset(ivArea, 0, iv);
        if (iv == 8)
            ivArea[3] |= extendedIvBit;
    }
    chain->pathFlags &= ~txflag::HeldForPairing;

    SIB* const node = chain->destNode;
    const bool qos = node != nullptr && node->qosNode && !eapol;
    uint8_t* header = nullptr;
    if (qos) {
        // The pad between a QoS header and the cipher header is not part of the frame.
        osNbufChainPush(chain, dot11::qosControlLength);
        chain->totalLen -= dot11::qosControlLength;
        uint8_t* const qosControl = osNbufChainPush(chain, dot11::qosControlLength);
        const uint16_t tid = priorityOf(chain->classWord);
        const bool noAck = ackPolicyNoAck(adapter.activeConfig, acOf(chain->classWord));
        qosControl[0] = static_cast<uint8_t>(tid | (noAck ? qosNoAck : 0));
        qosControl[1] = 0;
        chain->classWord |= classQosWritten | (noAck ? classNoAck : 0);
    }
    header = osNbufChainPush(chain, dot11::threeAddressHeaderLength);
    std::memset(header, 0, dot11::threeAddressHeaderLength);
    header[0] = dot11::frameControl0(dot11::FrameType::Data,
                                     static_cast<uint8_t>(qos ? dot11::DataSubtype::QosData : dot11::DataSubtype::Data));
    if (key != nullptr)
        header[1] |= dot11::fc1Protected;
    const BSS_CONTEXT* const bss = chain->bssContext != nullptr ? chain->bssContext : adapter.vportBaseBss;
    static constexpr uint8_t noBssid[dot11::addressLength] = {};
    const uint8_t* const bssid = bss != nullptr ? bss->bssid : noBssid;
    if (infrastructure(adapter)) {
        header[1] |= dot11::fc1ToDs;
        if (adapter.power.psWithAp)
            header[1] |= dot11::fc1PowerManagement;
        std::memcpy(header + dot11::address1Offset, bssid, dot11::addressLength);
        std::memcpy(header + dot11::address2Offset, source, dot11::addressLength);
        std::memcpy(header + dot11::address3Offset, destination, dot11::addressLength);
    } else {
        std::memcpy(header + dot11::address1Offset, destination, dot11::addressLength);
        std::memcpy(header + dot11::address2Offset, source, dot11::addressLength);
        std::memcpy(header + dot11::address3Offset, bssid, dot11::addressLength);
    }
    const uint16_t sequence = nextSequence(adapter, node, qos ? priorityOf(chain->classWord) : 0);
    putLe16(header + dot11::sequenceControlOffset, static_cast<uint16_t>(sequence << dot11::sequenceNumberShift));

    if (micNeeded) {
        if (const int status = txMicAdd(adapter, *key, chain); status != 0)
            return dropped(adapter, chain, static_cast<Status>(status));
    }
    chain->pathFlags |= txflag::Built80211 | (qos ? txflag::QosData : 0);
    return 0;
}

namespace {

int txEncapAndSend(WLAN_DEV_INFO& adapter, TX_QUEUE* queue, NBUF_DESC* chain)
{
    if (const int status = txEncap80211(adapter, chain); status != 0)
        return status;
    return wlanTxPrepare(adapter, queue, chain);
}

Pairing txPairEligible(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame, uint16_t type)
{
    const SIB* node = frame.destNode;
    if (!infrastructure(adapter) || (adapter.activeConfig.fenix & fenixPairing) == 0 || node == nullptr ||
        frame.bssContext != adapter.vportBaseBss || (wlanSibMakerCaps(*node) & makerCapPairing) == 0)
        return Pairing::Never;
    const BSS_CONTEXT* bss = frame.bssContext;
    const uint32_t rate = bss != nullptr && bss->qzMinimum ? pairRateLowRateKbps : pairRateKbps;
    if (node->txRateKbps < rate || type == ethTypeEapol)
        return Pairing::NotNow;
    return Pairing::Now;
}

// Sends `held` and `chain` as one 802.11 frame behind a pair header.
int txSendPair(WLAN_DEV_INFO& adapter, TX_QUEUE* queue, NBUF_DESC* held, NBUF_DESC* chain)
{
    NBUF_DESC* const last = nbufLastSegment(held);
    const uint32_t pad = (4 - held->totalLen % 4) % 4;
    nbuf::setSegLen(*last, nbuf::segLen(*last) + pad);
    const uint32_t heldLength = held->totalLen + pad;
    last->next = chain;
    last->lenFlags |= nbuf::moreSegments;
    held->totalLen = heldLength + chain->totalLen;
    held->lastSeg = nbufLastSegment(chain);
    if (const int status = osNbufEnsureHeadroom(adapter, held, pairHeadroom); status != 0)
        return dropped(adapter, held, static_cast<Status>(status));
    std::memset(osNbufChainPush(held, pairHeaderLength), 0, pairHeaderLength);
    std::memcpy(osNbufChainPush(held, sizeof pairSnap), pairSnap, sizeof pairSnap);
    uint8_t* const header = osNbufChainPush(held, ethHeaderLength);
    std::memcpy(header, held->destNode->mac, dot11::addressLength);
    std::memcpy(header + dot11::addressLength, adapter.activeConfig.macAddr, dot11::addressLength);
    putBe16(header + ethTypeOffset, 0);
    held->pathFlags |= txflag::Paired;
    return txEncapAndSend(adapter, queue, held);
}

void txHold(WLAN_DEV_INFO& adapter, TX_QUEUE& queue, NBUF_DESC* chain)
{
    NBUF_DESC* last = chain;
    for (NBUF_DESC* d = chain; d != nullptr; d = nbuf::hasMore(*d) ? d->next : nullptr) {
        d->chainHead = chain;
        last = d;
    }
    chain->lastSeg = last;
    chain->pathFlags |= txflag::HeldForPairing;
    chain->timeStampMs = upTimeMs();
    nbufQueueAppend(*queue.held, chain, last);
    ++queue.held->count;
    chain->destNode->pairHeld[static_cast<uint32_t>(acOf(chain->classWord))] = chain;
    (void)adapter;
}

} // namespace

int txQueueFrame(WLAN_DEV_INFO& adapter, TX_QUEUE* queue, NBUF_DESC* chain, uint16_t type)
{
    SIB* const node = chain->destNode;
    if (queue != nullptr && node != nullptr && adapter.activeConfig.WmmEnabled && queue->list.limit != 0 &&
        devHwqDepth(adapter.glue, queue->hwQueue) >= queue->list.limit)
        return dropped(adapter, chain, Status::QueueFull);
    if (queue == nullptr || queue->held == nullptr || node == nullptr || chain->bssContext != adapter.vportBaseBss)
        return txEncapAndSend(adapter, queue, chain);

    const uint32_t ac = static_cast<uint32_t>(acOf(chain->classWord));
    NBUF_DESC* held = node->pairHeld[ac];
    if (held != nullptr) {
        node->pairHeld[ac] = nullptr;
        if (nbufQueueRemove(*queue->held, held) == nullptr)
            held = nullptr;  // already taken by a release or a drain
    }
    const Pairing pairing = txPairEligible(adapter, *chain, type);
    if (pairing != Pairing::Now || held == nullptr) {
        // A frame that was waiting goes first, alone: nothing is left behind.
        if (held != nullptr)
            txEncapAndSend(adapter, queue, held);
        if (pairing == Pairing::Now && deviceQueueBusy(adapter, *queue)) {
            txHold(adapter, *queue, chain);
            return 0;
        }
        return txEncapAndSend(adapter, queue, chain);
    }
    return txSendPair(adapter, queue, held, chain);
}

void wlanTxFrameAttach(WLAN_DEV_INFO& adapter, NBUF_DESC& frame)
{
    assertPassiveLevel(ZEL_HERE);
    BSS_CONTEXT* const bss = adapter.vportBaseBss;
    frame.bssContext = bss;
    if (frame.data == nullptr || nbuf::segLen(frame) < ethHeaderLength) {
        frame.destNode = nullptr;
        return;
    }
    if (infrastructure(adapter)) {
        if (adapter.power.psWithAp && (frame.data[0] & dot11::groupAddressBit) == 0)
            frame.pathFlags |= txpath::PowerSaveUnicast;
        frame.destNode = bss != nullptr ? wlanSibFind(adapter, bss->bssid) : nullptr;
    } else {
        frame.destNode = wlanSibFind(adapter, frame.data);
    }
}

int txDataFrame(WLAN_DEV_INFO& adapter, NBUF_DESC* chain)
{
    assertPassiveLevel(ZEL_HERE);
    if (chain == nullptr)
        return toInt(Status::Unusable);
    if (const int status = txSnapInsert(adapter, chain); status != 0)
        return status;
    if (chain->totalLen < minimumFrame)
        return dropped(adapter, chain, Status::TooShort);
    chain->classWord = txClassify(adapter, chain);
    TX_QUEUE* const queue = txQueueSelect(adapter, *chain);
    const uint8_t* const llc = osNbufChainPeek(chain, llcOffset + snapLength);
    const uint16_t type = llc != nullptr && llc[llcOffset] == llcSnapByte ? be16(llc + snapTypeOffset) : 0;
    return txQueueFrame(adapter, queue, chain, type);
}

void txReleaseHeld(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    BSS_CONTEXT* const bss = adapter.vportBaseBss;
    if (bss == nullptr)
        return;
    const uint32_t saved = pairHoldThreshold;
    pairHoldThreshold = 0;
    BSS_TX_QUEUES& q = bss->txQueues;
    TX_QUEUE& queue = adapter.activeConfig.WmmEnabled ? q.ac[static_cast<uint32_t>(AccessCategory::Vo)] : q.legacy;
    if (queue.held != nullptr && queue.held->initialised) {
        const uint32_t now = upTimeMs();
        for (NBUF_DESC* frame = queue.held->head; frame != nullptr;) {
            NBUF_DESC* const next = nbufLastSegment(frame)->next;
            const bool young = now - frame->timeStampMs < heldYoungMs;
            if (young && deviceQueueBusy(adapter, queue)) {
                frame = next;
                continue;
            }
            nbufQueueRemove(*queue.held, frame);
            SIB* const node = frame->destNode;
            const uint32_t ac = static_cast<uint32_t>(acOf(frame->classWord));
            if (node != nullptr && node->pairHeld[ac] == frame) {
                node->pairHeld[ac] = nullptr;
                txEncapAndSend(adapter, &queue, frame);
                break;
            }
            osNbufChainFree(adapter, frame);
            frame = next;
        }
    }
    pairHoldThreshold = saved;
}

} // namespace zel
