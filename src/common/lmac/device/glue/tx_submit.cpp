// The glue's transmit entry and control fill.

#include "base/byte_reader.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/tx_submit.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "ndis/adapter.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/data/tx_data.h"
#include "wlan/keys/key_entry.h"
#include "wlan/mlme/mlme.h"
#include "base/atomic.h"
#include "wlan/node/own_node.h"
#include "wlan/node/sib.h"

namespace zel {

namespace {

// 802.11 frame control, first byte: type bits 2-3, subtype bits 4-7.
constexpr uint8_t fcTypeMask = 0x0C;
constexpr uint8_t fcTypeManagement = 0x00;
constexpr uint8_t fcTypeControl = 0x04;
constexpr uint8_t fcTypeData = 0x08;
constexpr uint8_t fcTypeReserved = 0x0C;
constexpr uint8_t fcSubtypeMask = 0xF0;
constexpr uint8_t subtypeProbeRequest = 0x40;
constexpr uint8_t subtypeProbeResponse = 0x50;
constexpr uint8_t subtypeBeacon = 0x80;
constexpr uint8_t subtypeAtim = 0x90;
constexpr uint8_t subtypeBlockAckReq = 0x80;
constexpr uint8_t subtypePsPoll = 0xA0;
constexpr uint8_t subtypeNullData = 0x40;
constexpr uint8_t subtypeQosNullData = 0xC0;
constexpr uint8_t subtypeQos = 0x80;
// Frame control, second byte.
constexpr uint8_t fcToDs = 0x01;
constexpr uint8_t fcFromDs = 0x02;
constexpr uint8_t fcMoreFragments = 0x04;
constexpr uint16_t fragmentNumberMask = 0x000F;
constexpr uint8_t groupBit = 0x01;

constexpr size_t headerLength = 24;
constexpr size_t fourthAddressLength = 6;
constexpr size_t qosControlLength = 2;
constexpr size_t headerAlignment = 4;
constexpr uint8_t qosNoAck = 0x20;  // the ack-policy bit of the QoS control's first byte

constexpr uint8_t psPollCoexRate = 48;
constexpr uint32_t groupDataRateKbps = 6000;
constexpr uint32_t raisedKeyIndexTkip = 16;
constexpr uint32_t raisedKeyIndexCcm = 32;
constexpr uint16_t addbaBufferSize = 64;
constexpr uint32_t noKeySlot = 0x7fff;

TxKeyType keyTypeOfCipher(uint16_t cipher)
{
    switch (static_cast<CipherId>(cipher)) {
    case CipherId::Wep: return TxKeyType::Wep;
    case CipherId::AesCcmp: return TxKeyType::AesCcm;
    case CipherId::Tkip:
    case CipherId::TkipSoftware: return TxKeyType::Tkip;
    default: return TxKeyType::None;  // CKIP is the host's, others unknown
    }
}

} // namespace

int txControlFill(std::span<const uint8_t> frame, const TxFillFacts& facts, zel_tx_control& out,
                  bool& accessCategoryOne)
{
    accessCategoryOne = false;
    ByteReader r{frame};
    const uint8_t fc0 = r.u8();
    const uint8_t fc1 = r.u8();
    r.skip(2);  // duration
    const uint8_t addr1First = r.u8();
    r.skip(5 + 6 + 6);
    const uint16_t sequence = r.le16();
    const uint8_t type = fc0 & fcTypeMask;
    const uint8_t subtype = fc0 & fcSubtypeMask;
    if (type == fcTypeReserved)
        return -1;

    if (addr1First & groupBit)
        out.frameFlags |= txflag::Group;
    if ((fc1 & fcMoreFragments) || (sequence & fragmentNumberMask))
        out.frameFlags |= txflag::Fragment;

    if (facts.keySlot == noKeySlot) {
        out.keyIndex = txNoKeyIndex;
        out.keyType = static_cast<uint32_t>(TxKeyType::None);
    } else {
        out.keyIndex = facts.keySlot;
        out.keyType = static_cast<uint32_t>(facts.hasKey ? keyTypeOfCipher(facts.cipher) : TxKeyType::None);
        if ((facts.pathFlags & txpath::RaisedKeyIndex) && facts.hasKey) {
            if (facts.cipher == static_cast<uint16_t>(CipherId::Tkip))
                out.keyIndex += raisedKeyIndexTkip;
            else if (facts.cipher == static_cast<uint16_t>(CipherId::AesCcmp))
                out.keyIndex += raisedKeyIndexCcm;
            out.keyType = static_cast<uint32_t>(TxKeyType::None);
        }
    }

    size_t header = headerLength;
    if ((fc1 & (fcToDs | fcFromDs)) == (fcToDs | fcFromDs))
        header += fourthAddressLength;
    const bool qos = type == fcTypeData && (subtype & subtypeQos);
    if (qos)
        header += qosControlLength;
    out.frameLength = static_cast<uint16_t>(facts.totalLength - header % headerAlignment);
    out.txPower = txMaxPower;
    out.queue = facts.queue;
    out.descFlags = txdesc::ClearDestMask;
    out.nextFragmentLength = facts.nextFragmentLength;

    const bool probe =
        type == fcTypeManagement && (subtype == subtypeProbeRequest || subtype == subtypeProbeResponse);
    if (facts.shortPreambleBss && !probe)
        out.frameFlags |= txflag::ShortPreamble;

    if (type == fcTypeManagement) {
        out.frameFlags |= txflag::Management | txflag::NoRateControl;
        if (subtype == subtypeBeacon)
            out.packetType = static_cast<uint32_t>(TxPacketType::Beacon);
        else if (subtype == subtypeProbeResponse)
            out.packetType = static_cast<uint32_t>(TxPacketType::ProbeResponse);
        else if (subtype == subtypeAtim)
            out.packetType = static_cast<uint32_t>(TxPacketType::Atim);
    } else if (type == fcTypeControl) {
        out.frameFlags |= txflag::NoRateControl;
        if (subtype == subtypeBlockAckReq)
            out.frameFlags |= txflag::BlockAckReq;
        if (subtype == subtypePsPoll) {
            out.frameFlags |= txflag::PsPoll;
            out.packetType = static_cast<uint32_t>(TxPacketType::PsPoll);
            if (facts.btCoexActive)
                out.fixedRate = psPollCoexRate;
        }
    } else {
        out.frameFlags |= txflag::Data;
        if (facts.pathFlags & txpath::PowerSaveUnicast)
            out.frameFlags |= txflag::ReadAirtime;
        if (subtype == subtypeNullData || subtype == subtypeQosNullData) {
            accessCategoryOne = true;
            out.frameFlags |= txflag::NoRateControl;
        } else {
            if (facts.pathFlags & txpath::NoRateControl)
                out.frameFlags |= txflag::NoRateControl;
            if (out.frameFlags & txflag::Group)
                out.multicastRate = groupDataRateKbps;
            if (facts.pathFlags & txpath::QosData)
                out.frameFlags |= txflag::Qos;
            if (qos && frame.size() > header - qosControlLength &&
                (frame[header - qosControlLength] & qosNoAck))
                out.descFlags |= txdesc::NoAck;
            if (facts.hasNode && facts.aggrAllowed)
                out.frameFlags |= txflag::AmpduAllowed;
        }
        if (facts.pathFlags & txpath::NoRateControl)
            out.frameFlags |= txflag::NoRateControl;
    }

    if (out.frameFlags & txflag::Group)
        out.descFlags |= txdesc::NoAck;
    else if (facts.totalLength > facts.rtsThreshold && (facts.pathFlags & txpath::ShortPreambleOff) == 0)
        out.descFlags |= txdesc::Rts;
    return 0;
}

int devTxControlFill(DevGlueHandle* glue, zel_tx_control* control, NBUF_DESC* frame, TX_QUEUE* queue,
                     uint16_t nextFragmentLength)
{
    WLAN_DEV_INFO& adapter = *glue->adapter;
    SIB* bss = wlanBssSib(adapter);
    SIB* node = frame->destNode != nullptr ? frame->destNode : bss;
    DevNodeHandle* handle = node != nullptr ? node->devNode : nullptr;
    *control = {};
    control->node = handle != nullptr ? handle->node : nullptr;

    const bool bssShort = bss != nullptr && wlanBarkerPreamble(adapter) == 0 &&
                          (bss->capability & sibCapShortPreamble) != 0;
    const TxFillFacts facts{
        .pathFlags = frame->pathFlags,
        .totalLength = frame->totalLen,
        .queue = queue != nullptr ? wlanTxQueueHwNumber(*queue) : 0,
        .keySlot = static_cast<uint16_t>(frame->keyCacheIndex),
        .hasKey = frame->key != nullptr,
        .cipher = frame->key != nullptr ? static_cast<uint16_t>(frame->key->cipher) : uint16_t{0},
        .hasNode = frame->destNode != nullptr,
        .aggrAllowed = frame->destNode != nullptr && wlanHtAggrAllowed(adapter, frame->destNode) != 0,
        .shortPreambleBss = bssShort,
        .btCoexActive = devBtCoexActive(glue) == 1,
        .rtsThreshold = adapter.activeConfig.RTSThreshold,
        .nextFragmentLength = nextFragmentLength,
    };
    bool accessCategoryOne = false;
    const int result = txControlFill({frame->data, osl_nbuf_len(frame)}, facts, *control, accessCategoryOne);
    if (accessCategoryOne) {
        constexpr uint16_t accessCategoryMask = 0x000F;
        frame->classWord = static_cast<uint16_t>((frame->classWord & ~accessCategoryMask) | 1);
    }
    return result;
}

int devTxStart(DevGlueHandle* glue, TX_QUEUE* queue, NBUF_DESC* chain)
{
    WLAN_DEV_INFO& adapter = *glue->adapter;
    SIB* node = chain->destNode;
    if ((chain->pathFlags & txpath::AggrCandidate) && node != nullptr && wlanHtAggrAllowed(adapter, node) &&
        adapter.activeConfig.aggrAddbaAuto == 1) {
        DevNodeHandle* handle = node->devNode;
        const uint8_t tid = osl_nbuf_get_tid(chain);
        if (handle != nullptr && glue->ops->zel_tx_aggr_may_start(glue->device, handle->node, tid) != 0)
            wlanSendAddbaRequest(adapter, node, tid, addbaBufferSize);
    }

    NBUF_DESC* fragment = chain;
    while (fragment != nullptr) {
        // Fragments are linked through the next pointer of their last segment.
        NBUF_DESC* last = fragment->lastSeg != nullptr ? fragment->lastSeg : fragment;
        NBUF_DESC* next = last->next;
        zel_tx_control control;
        if (devTxControlFill(glue, &control, fragment, queue,
                             next != nullptr ? static_cast<uint16_t>(next->totalLen) : uint16_t{0}) != 0) {
            osNbufChainFree(adapter, fragment);
            return devTxFailed;
        }
        last->next = nullptr;
        // Counted before it goes down: the device may complete it at once, and the
        // completion lowers the count again.
        if (fragment->destNode != nullptr)
            atomicIncrement(fragment->destNode->txPending[0]);
        const uint32_t status = glue->ops->zel_tx_submit(glue->device, fragment, &control);
        if (status != 0) {
            // What the device took stays with it; the refused fragment and the
            // ones after it go.
            if (fragment->destNode != nullptr)
                atomicDecrement(fragment->destNode->txPending[0]);
            osNbufChainFree(adapter, fragment);
            if (next != nullptr)
                osNbufChainFree(adapter, next);
            return status == NDIS_STATUS_RESOURCES ? devTxNoResources : devTxFailed;
        }
        fragment = next;
    }
    return devTxOk;
}

} // namespace zel
