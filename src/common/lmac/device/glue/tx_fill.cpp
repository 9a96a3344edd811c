// The transmit control record of one frame, from its 802.11 header.

#include "base/byte_reader.h"
#include "common/lmac/device/glue/tx_submit.h"
#include "wlan/keys/key_entry.h"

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
constexpr uint8_t qosNoAck = 0x20;  // the ack-policy bit of the QoS control's first byte

constexpr uint8_t psPollCoexRate = 48;
constexpr uint32_t groupDataRateKbps = 6000;
constexpr uint32_t raisedKeyIndexTkip = 16;
constexpr uint32_t raisedKeyIndexCcm = 32;
constexpr uint32_t noKeySlot = 0x7fff;

TxKeyType keyTypeOfCipher(CipherId cipher)
{
    switch (cipher) {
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
            if (facts.cipher == CipherId::Tkip)
                out.keyIndex += raisedKeyIndexTkip;
            else if (facts.cipher == CipherId::AesCcmp)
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
    // The frame as the device sends it: header, IV, body, trailer and FCS. The
    // total counts all of them and never the pad behind a QoS header, which is
    // closed before the frame comes down.
    out.frameLength = static_cast<uint16_t>(facts.totalLength);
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

} // namespace zel
