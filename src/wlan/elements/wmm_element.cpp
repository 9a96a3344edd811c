// The WMM elements and the maker's parameter and Qz elements (WMM specification
// 2.2; the maker's elements follow the same vendor layout).

#include "wlan/elements/wmm_element.h"

#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "ndis/adapter.h"
#include "wlan/elements/info_element.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

constexpr uint8_t wmmVersion = 1;
constexpr uint8_t wmmParamLength = 24;
constexpr uint8_t wmmInfoLength = 7;
constexpr uint8_t wmmTspecLength = 61;
constexpr uint8_t makerParamLength = 12;
constexpr uint8_t qzLength = 26;
constexpr uint16_t qzVersion = 1;
constexpr uint8_t makerParamsCopied = 6;  // QoS information, reserved, the first record
constexpr uint8_t tspecEdcaPolicy = 0x80;     // the first TS Info byte's access-policy bit
constexpr uint8_t uapsdOffered = 0x80;     // QoS information of an access point
constexpr size_t acRecordsOffset = 10;     // from the element's id byte
constexpr size_t acRecordLength = 4;
constexpr size_t tspecBodyOffset = 8;
constexpr size_t wmmQosInfoOffset = 8;
constexpr uint32_t fenixMakerParams = 0x20;

// The QoS-information flags of the station, bit 0 VO to bit 3 BE.
uint8_t uapsdFlags(const WLAN_CONFIG& c)
{
    return static_cast<uint8_t>((c.uapsdEnabledVO ? 0x1 : 0) | (c.uapsdEnabledVI ? 0x2 : 0) |
                                (c.uapsdEnabledBK ? 0x4 : 0) | (c.uapsdEnabledBE ? 0x8 : 0));
}

uint8_t aciOf(uint8_t aciAifsn) { return static_cast<uint8_t>((aciAifsn >> 5) & 0x3); }

// The head of a vendor element: its id, length, OUI, type and two more bytes.
struct VendorHead {
    uint8_t id;
    uint8_t length;
    uint8_t oui[3];
    uint8_t type;
    uint8_t subtype;
    uint8_t version;
};

std::optional<VendorHead> vendorHead(ByteReader& r)
{
    VendorHead h{};
    h.id = r.u8();
    h.length = r.u8();
    r.copyTo(h.oui);
    h.type = r.u8();
    h.subtype = r.u8();
    h.version = r.u8();
    if (!r.ok() || h.id != vendorElementId)
        return std::nullopt;
    return h;
}

bool ouiIs(const VendorHead& h, const Oui& oui) { return std::memcmp(h.oui, oui, sizeof h.oui) == 0; }

// A reader over the whole element, id first.
ByteReader elementReader(const uint8_t* element)
{
    if (element == nullptr)
        return ByteReader{std::span<const uint8_t>{}};
    return ByteReader(element, elementHeaderLength + element[1]);
}

void vendorHeader(ByteWriter& out, uint8_t length, const Oui& oui, uint8_t type)
{
    out.u8(vendorElementId).u8(length).bytes(oui).u8(type);
}

} // namespace

void ieParseWmmParam(WLAN_DEV_INFO& adapter, BSS_CONTEXT& bss, const uint8_t* element)
{
    if (!adapter.activeConfig.WmmEnabled)
        return;
    ByteReader r = elementReader(element);
    const auto h = vendorHead(r);
    if (!h || !ouiIs(*h, wifiOui) || h->type != static_cast<uint8_t>(WifiType::Wmm) || h->length < 12 ||
        h->subtype != static_cast<uint8_t>(WmmSubtype::Param) || h->version != wmmVersion)
        return;
    r.skip(acRecordsOffset - r.position());
    const size_t records = (h->length - 8u) / acRecordLength;
    for (size_t i = 0; i < records; ++i) {
        WMM_AC_RECORD record{.aciAifsn = r.u8(), .ecw = r.u8(), .txop = r.le16()};
        if (!r.ok())
            return;
        bss.wmm.ac[aciOf(record.aciAifsn)] = record;
    }
}

void ieParseWmmAcParams(WLAN_DEV_INFO& adapter, WMM_PARAM_BLOCK& records, const uint8_t* element)
{
    ByteReader r = elementReader(element);
    const auto h = vendorHead(r);
    if (!h || h->type != static_cast<uint8_t>(MakerType::Params) || h->subtype != 1 || h->version != 1)
        return;
    const bool maker = ouiIs(*h, makerOui) && (adapter.activeConfig.fenix & fenixMakerParams) != 0;
    const bool cisco = ouiIs(*h, ciscoOui);
    const size_t size = elementHeaderLength + h->length;
    if ((!maker && !cisco) || size < 14)
        return;
    r.skip(acRecordsOffset - r.position());
    const size_t count = (size - acRecordsOffset) / acRecordLength;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t aciAifsn = r.u8();
        const uint8_t ecw = r.u8();
        const uint16_t txop = r.le16();
        if (!r.ok())
            return;
        WMM_AC_RECORD& record = records.ac[aciOf(aciAifsn)];
        record.aciAifsn = aciAifsn;
        record.ecw = ecw;
        if (!cisco)
            record.txop = txop;
    }
}

void ieParseWmmTspec(WLAN_DEV_INFO& adapter, WMM_TSPEC_RECORD& record, const uint8_t* element)
{
    if (!adapter.activeConfig.WmmEnabled)
        return;
    ByteReader r = elementReader(element);
    const auto h = vendorHead(r);
    if (!h || !ouiIs(*h, wifiOui) || h->type != static_cast<uint8_t>(WifiType::Wmm) || h->length < wmmTspecLength ||
        h->subtype != static_cast<uint8_t>(WmmSubtype::Tspec) || h->version != wmmVersion)
        return;
    r.skip(tspecBodyOffset - r.position());
    WMM_TSPEC_RECORD taken{};
    r.copyTo(taken.body);
    if (r.ok())
        record = taken;
}

void ieBuildWmmParam(WLAN_DEV_INFO& adapter, const BSS_CONTEXT& bss, ByteWriter& out)
{
    if (!adapter.activeConfig.WmmEnabled)
        return;
    vendorHeader(out, wmmParamLength, wifiOui, static_cast<uint8_t>(WifiType::Wmm));
    out.u8(static_cast<uint8_t>(WmmSubtype::Param)).u8(wmmVersion).u8(bss.wmm.qosInfo).u8(bss.wmm.reserved);
    for (const WMM_AC_RECORD& record : bss.wmm.ac)
        out.u8(record.aciAifsn).u8(record.ecw).le16(record.txop);
}

void ieBuildWmmInfo(WLAN_DEV_INFO& adapter, ByteWriter& out)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    if (!c.WmmEnabled)
        return;
    uint8_t qosInfo = 0;
    if (const BSSDESCR* current = wlanCurrentBss(adapter); current && current->type == BssType::Infrastructure) {
        const auto wmm = ieStored(current->wmm, sizeof current->wmm);
        if (wmm.size() > wmmQosInfoOffset && (wmm[wmmQosInfoOffset] & uapsdOffered) != 0)
            qosInfo = uapsdFlags(c);
    }
    vendorHeader(out, wmmInfoLength, wifiOui, static_cast<uint8_t>(WifiType::Wmm));
    out.u8(static_cast<uint8_t>(WmmSubtype::Info)).u8(wmmVersion).u8(qosInfo);
}

void ieBuildWmmTspec(WLAN_DEV_INFO&, ByteWriter& out)
{
    vendorHeader(out, wmmTspecLength, wifiOui, static_cast<uint8_t>(WifiType::Wmm));
    out.u8(static_cast<uint8_t>(WmmSubtype::Tspec)).u8(wmmVersion).u8(tspecEdcaPolicy);
    out.fill(0, wmmTspecBodyLength - 1);
}

void ieBuildMakerParam(WLAN_DEV_INFO& adapter, const BSS_CONTEXT& bss, ByteWriter& out)
{
    if ((adapter.activeConfig.fenix & fenixMakerParams) == 0)
        return;
    vendorHeader(out, makerParamLength, makerOui, static_cast<uint8_t>(MakerType::Params));
    out.u8(1).u8(1);
    const WMM_AC_RECORD& first = bss.maker.ac[0];
    const uint8_t block[makerParamsCopied] = {bss.maker.qosInfo,
                                              bss.maker.reserved,
                                              first.aciAifsn,
                                              first.ecw,
                                              static_cast<uint8_t>(first.txop),
                                              static_cast<uint8_t>(first.txop >> 8)};
    out.bytes(block);
}

void ieBuildQzElement(WLAN_DEV_INFO& adapter, uint32_t, ByteWriter& out, uint32_t mode)
{
    if (mode == 1)
        return;
    const BSSDESCR* current = wlanCurrentBss(adapter);
    if (current == nullptr)
        return;
    vendorHeader(out, qzLength, makerOui, static_cast<uint8_t>(MakerType::Qz));
    out.le16(qzVersion).le16(0);
    out.bytes(current->qzBaseBssid).bytes(current->qzBssid);
    out.le16(current->qzBaseInterval).le16(current->qzInterval);
    out.u8(0).u8(0);
}

int32_t wpsFindAttribute(WLAN_DEV_INFO&, uint16_t* password, const uint8_t* element, size_t elementLength)
{
    constexpr uint16_t devicePasswordId = 0x1012;
    constexpr size_t attributesOffset = vendorHeaderLength;  // inside the body
    constexpr size_t attributeHeader = 4;
    if (element == nullptr)
        return wpsMalformed;
    ByteReader body(element + elementHeaderLength, elementLength);
    body.skip(attributesOffset);
    while (body.remaining() >= attributeHeader) {
        const uint16_t type = body.be16();
        const uint16_t length = body.be16();
        ByteReader value = body.sub(length);
        if (!body.ok())
            return wpsMalformed;
        if (type == devicePasswordId && password != nullptr && length >= sizeof(uint16_t))
            *password = value.be16();
    }
    if (!body.ok() || body.remaining() != 0)
        return wpsMalformed;
    return static_cast<int32_t>(elementLength);
}

} // namespace zel
