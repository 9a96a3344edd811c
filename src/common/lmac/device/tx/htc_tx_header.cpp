// The target's transmit headers and the IP fragment guard.

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "common/lmac/device/tx/htc_tx.h"
#include "common/lmac/htc/htc/htc.h"

namespace zel {

namespace {

constexpr uint8_t headerAggregation = 1;
constexpr uint8_t headerNoAggregation = 2;

// Protection flags of the data header.
constexpr uint32_t protectRtsCts = 2;
constexpr uint32_t protectCtsToSelf = 1;
constexpr uint32_t protectFixedRate = 0x100;
constexpr uint32_t protectionModeRtsCts = 1;
constexpr uint32_t protectionModeCtsToSelf = 2;

constexpr size_t dataHeaderReserved = 26;
constexpr size_t mgmtHeaderReserved = 2;

// Where the LLC/SNAP EtherType lies in a data frame, by what precedes it.
constexpr size_t etherTypeOffsetPlain = 30;
constexpr size_t etherTypeOffsetWep = 34;
constexpr size_t etherTypeOffsetLongIv = 38;
constexpr size_t qosHeaderExtra = 2; // the QoS control; its pad is gone before the frame comes down
constexpr size_t ipv4MinimumAfterEtherType = 22;
constexpr uint16_t etherTypeIpv4 = 0x0800;
constexpr uint8_t ipVersion4 = 4;
constexpr size_t ipVersionOffset = 2;  // from the EtherType
constexpr size_t ipFragmentOffset = 8;

// The fragment field, its two bytes low byte first: the flags byte then the low
// byte of the offset.
constexpr uint16_t fragmentAny = 0xFF3F;     // More Fragments or a non-zero offset
constexpr uint16_t fragmentFirst = 0x0020;   // More Fragments at offset 0
constexpr uint16_t fragmentOffset = 0xFF1F;  // a non-zero offset

} // namespace

void htcDataHeaderWrite(std::span<uint8_t, htcDataHeaderLength> out, const zel_tx_control& control,
                        const HtcDataHeaderFields& fields)
{
    uint32_t protection;
    if (fields.protectionMode == protectionModeRtsCts)
        protection = protectRtsCts;
    else if (fields.protectionMode == protectionModeCtsToSelf)
        protection = protectCtsToSelf;
    else
        protection = (control.descFlags & txdesc::Rts) ? protectRtsCts : 0;
    if (control.frameFlags & txflag::NoRateControl)
        protection |= protectFixedRate;

    // A fragment of a TKIP frame goes as a plain WEP-style frame: its MIC was
    // computed over the whole MSDU by the host.
    uint32_t keyType = control.keyType;
    if ((control.frameFlags & txflag::Fragment) && keyType == static_cast<uint32_t>(TxKeyType::Tkip))
        keyType = static_cast<uint32_t>(TxKeyType::Wep);

    ByteWriter w{out};
    w.u8(fields.aggregation ? headerAggregation : headerNoAggregation)
        .u8(fields.nodeIndex)
        .u8(static_cast<uint8_t>(control.vapIndex))
        .u8(fields.classNibble)
        .be32(protection)
        .u8(static_cast<uint8_t>(keyType))
        .u8(static_cast<uint8_t>(control.keyIndex))
        .fill(0, dataHeaderReserved);
}

void htcMgmtHeaderWrite(std::span<uint8_t, htcMgmtHeaderLength> out, const zel_tx_control& control,
                        uint8_t nodeIndex)
{
    ByteWriter w{out};
    w.u8(nodeIndex)
        .u8(static_cast<uint8_t>(control.vapIndex))
        .u8(0)
        .u8(0)
        .u8(static_cast<uint8_t>(control.keyType))
        .u8(static_cast<uint8_t>(control.keyIndex))
        .fill(0, mgmtHeaderReserved);
}

uint16_t htcDataService(uint32_t queue)
{
    constexpr HtcService services[htcAccessCategories] = {HtcService::DataBestEffort, HtcService::DataBackground,
                                                          HtcService::DataVideo, HtcService::DataVoice};
    return static_cast<uint16_t>(services[htcFragmentQueue(queue)]);
}

uint32_t htcFragmentQueue(uint32_t queue)
{
    constexpr uint32_t fallback = 1;
    return queue < htcAccessCategories ? queue : fallback;
}

uint16_t htcIpFragmentField(std::span<const uint8_t> frame, const zel_tx_control& control)
{
    if (control.frameFlags & txflag::Fragment)
        return 0;
    size_t offset = etherTypeOffsetPlain;
    if (control.keyType == static_cast<uint32_t>(TxKeyType::Wep))
        offset = etherTypeOffsetWep;
    else if (control.keyType == static_cast<uint32_t>(TxKeyType::AesCcm) ||
             control.keyType == static_cast<uint32_t>(TxKeyType::Tkip))
        offset = etherTypeOffsetLongIv;
    if (control.frameFlags & txflag::Qos)
        offset += qosHeaderExtra;
    if (frame.size() < offset + ipv4MinimumAfterEtherType)
        return 0;

    ByteReader r{frame.subspan(offset)};
    const uint16_t etherType = r.be16();
    const uint8_t version = static_cast<uint8_t>(r.u8() >> 4);
    if (etherType != etherTypeIpv4 || version != ipVersion4)
        return 0;
    r.skip(ipFragmentOffset - ipVersionOffset - 1);
    return r.le16();
}

bool htcFragmentPasses(uint8_t& dropState, uint16_t fragmentField, bool endpointBusy)
{
    if ((fragmentField & fragmentAny) == 0) {
        dropState = 0;
        return true;
    }
    if ((fragmentField & fragmentAny) == fragmentFirst) {
        dropState = endpointBusy ? 1 : 0;
        return !endpointBusy;
    }
    return !(dropState && (fragmentField & fragmentOffset) != 0);
}

} // namespace zel
