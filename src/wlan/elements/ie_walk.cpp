// The element walk: one pass over a frame's elements, each filed into the slot
// its rule names or skipped. Nothing a peer sends makes the walk refuse a frame:
// an element that breaks its rule is skipped, one that runs past the buffer ends
// the walk, and the callers go on with what was filed.

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/byte_reader.h"
#include "ndis/adapter.h"
#include "wlan/elements/info_element.h"

namespace zel {
namespace {

// A vendor element as the rules read it: its OUI, type and the two bytes after
// the type (a subtype and version, or a version word).
struct Vendor {
    uint8_t oui[3];
    uint8_t type;
    uint8_t byte6;
    uint8_t byte7;
    uint8_t length;
};

bool ouiIs(const Vendor& v, const Oui& oui) { return std::memcmp(v.oui, oui, sizeof v.oui) == 0; }
uint16_t versionWord(const Vendor& v) { return static_cast<uint16_t>(v.byte6 | v.byte7 << 8); }
bool within(uint8_t length, uint8_t min, uint8_t max) { return length >= min && length <= max; }

constexpr uint16_t wpaVersion = 1;
constexpr uint8_t wmmVersion = 1;
constexpr uint16_t makerCapsVersion = 1;
constexpr uint8_t makerParamsSubtype = 1;
constexpr uint8_t makerParamsVersion = 1;

std::optional<IeSlot> wifiSlot(const Vendor& v)
{
    switch (static_cast<WifiType>(v.type)) {
    case WifiType::Wpa:
        if (within(v.length, 22, 80) && versionWord(v) == wpaVersion)
            return IeSlot::Wpa;
        return std::nullopt;
    case WifiType::Wmm: {
        const auto subtype = static_cast<WmmSubtype>(v.byte6);
        if (v.byte7 != wmmVersion)
            return std::nullopt;
        if ((subtype == WmmSubtype::Info || subtype == WmmSubtype::Param) && within(v.length, 6, 24))
            return IeSlot::Wmm;
        if (subtype == WmmSubtype::Tspec && within(v.length, 61, 62))
            return IeSlot::WmmTspec;
        return std::nullopt;
    }
    case WifiType::Wps:
        return IeSlot::Wps;
    case WifiType::SsidList:
        return IeSlot::SsidList;
    }
    return std::nullopt;
}

std::optional<IeSlot> makerSlot(WLAN_DEV_INFO& adapter, const Vendor& v)
{
    switch (static_cast<MakerType>(v.type)) {
    case MakerType::Caps:
        if (v.length == 9 && versionWord(v) == makerCapsVersion)
            return IeSlot::MakerCaps;
        return std::nullopt;
    case MakerType::Params:
        if (v.length >= 6 && v.byte6 == makerParamsSubtype && v.byte7 == makerParamsVersion)
            return IeSlot::MakerParams;
        return std::nullopt;
    case MakerType::Qz:
        if (v.length >= 6)
            return IeSlot::MakerQz;
        return std::nullopt;
    case MakerType::Type4:
        if (v.length >= 6 && v.byte6 == 1 && v.byte7 == 0)
            return IeSlot::MakerType4;
        return std::nullopt;
    case MakerType::AdhocHt:
        if (adapter.activeConfig.htAdhocEnable)
            return IeSlot::MakerAdhocHt;
        return std::nullopt;
    }
    return std::nullopt;
}

// The Cisco vendor elements: {type, slot, shortest, longest body}.
struct CiscoRule {
    uint8_t type;
    IeSlot slot;
    uint8_t minLength;
    uint8_t maxLength;
};
constexpr CiscoRule ciscoRules[] = {
    {1, IeSlot::CiscoType1, 6, 6},   {3, IeSlot::CiscoType3, 5, 255}, {4, IeSlot::CiscoType4, 4, 255},
    {5, IeSlot::CiscoType5, 6, 6},   {7, IeSlot::CiscoType7, 8, 8},   {8, IeSlot::CiscoType8, 6, 13},
    {9, IeSlot::CiscoType9, 7, 7},   {19, IeSlot::CiscoType19, 8, 8}, {20, IeSlot::CiscoType20, 5, 5},
};

std::optional<IeSlot> ciscoSlot(const Vendor& v)
{
    for (const CiscoRule& rule : ciscoRules)
        if (rule.type == v.type)
            return within(v.length, rule.minLength, rule.maxLength) ? std::optional{rule.slot} : std::nullopt;
    return std::nullopt;
}

std::optional<IeSlot> vendorHtSlot(WLAN_DEV_INFO& adapter, const Vendor& v)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    if (!c.htVendorIeEnable)
        return std::nullopt;
    const uint8_t htOui[3] = {static_cast<uint8_t>(c.htOui >> 16), static_cast<uint8_t>(c.htOui >> 8),
                              static_cast<uint8_t>(c.htOui)};
    if (!ouiIs(v, htOui))
        return std::nullopt;
    if (v.type == c.htCapId)
        return IeSlot::VendorHtCap;
    if (v.type == c.htInfoId)
        return IeSlot::VendorHtInfo;
    return std::nullopt;
}

// Vendor OUIs whose elements are filed whatever their type.
struct AnyTypeOui {
    const uint8_t* oui;
    IeSlot slot;
};
constexpr AnyTypeOui anyTypeOuis[] = {
    {oui005043, IeSlot::Oui005043},
    {oui001018, IeSlot::Oui001018},
    {oui000C43, IeSlot::Oui000C43},
};

std::optional<IeSlot> vendorSlot(WLAN_DEV_INFO& adapter, const Vendor& v)
{
    std::optional<IeSlot> slot;
    if (ouiIs(v, wifiOui))
        slot = wifiSlot(v);
    else if (ouiIs(v, makerOui))
        slot = makerSlot(adapter, v);
    else if (ouiIs(v, ciscoOui))
        slot = ciscoSlot(v);
    if (slot)
        return slot;
    if ((slot = vendorHtSlot(adapter, v)))
        return slot;
    for (const AnyTypeOui& any : anyTypeOuis)
        if (std::memcmp(v.oui, any.oui, sizeof v.oui) == 0)
            return any.slot;
    return std::nullopt;
}

std::optional<IeSlot> standardSlot(WLAN_DEV_INFO& adapter, uint8_t id, uint8_t length)
{
    const bool preStandardHt = id == toByte(ElementId::PreHtCap) || id == toByte(ElementId::PreHtInfo);
    if (preStandardHt && adapter.activeConfig.htVendorIeEnable)
        return std::nullopt;
    const IeRule& rule = ieRuleTable[id];
    if (!within(length, rule.minLength, rule.maxLength) || rule.slot == IeSlot::Scratch)
        return std::nullopt;
    return rule.slot;
}

} // namespace

void ieParse(std::span<const uint8_t> element, WLAN_DEV_INFO& adapter, INFO_ELEMENT_SET& set)
{
    ByteReader r(element);
    const uint8_t id = r.u8();
    const uint8_t length = r.u8();
    if (!r.ok() || r.remaining() < length)
        return;

    std::optional<IeSlot> slot;
    if (id != vendorElementId) {
        slot = standardSlot(adapter, id, length);
    } else if (length >= vendorHeaderLength) {
        Vendor v{};
        r.copyTo(v.oui);
        v.type = r.u8();
        // Rules that read bytes 6 and 7 also bound the length to hold them.
        v.byte6 = length > 4 ? r.u8() : 0;
        v.byte7 = length > 5 ? r.u8() : 0;
        v.length = length;
        slot = vendorSlot(adapter, v);
    }
    if (slot)
        set[*slot] = element.data();
}

void ieWalk(WLAN_DEV_INFO& adapter, INFO_ELEMENT_SET& set, const uint8_t* buffer, size_t length)
{
    if (buffer == nullptr)
        return;
    ByteReader r(buffer, length);
    while (r.remaining() >= elementHeaderLength) {
        const auto head = r.peekRest();
        const size_t whole = elementHeaderLength + head[1];
        const auto element = r.bytes(whole);
        if (!r.ok())
            return;  // runs past the buffer: this element and the rest are not filed
        ieParse(element, adapter, set);
    }
}

uint8_t* wlanIeCopy(const uint8_t* element, uint8_t* destination)
{
    if (element == nullptr || destination == nullptr)
        return nullptr;
    const size_t whole = elementHeaderLength + element[1];
    std::memcpy(destination, element, whole);
    return destination + whole;
}

uint8_t* wlanVendorIeToPlain(const uint8_t* vendorElement, uint8_t* destination)
{
    const uint8_t length = vendorElement[1];
    if (length < vendorHeaderLength)
        return destination;
    const uint8_t bodyLength = static_cast<uint8_t>(length - vendorHeaderLength);
    destination[0] = vendorElement[elementHeaderLength + 3];
    destination[1] = bodyLength;
    std::memcpy(destination + elementHeaderLength, vendorElement + elementHeaderLength + vendorHeaderLength,
                bodyLength);
    return destination + elementHeaderLength + bodyLength;
}

std::span<const uint8_t> ieStored(const uint8_t* area, size_t areaSize)
{
    if (area == nullptr || areaSize < elementHeaderLength || area[1] == 0 ||
        elementHeaderLength + area[1] > areaSize)
        return {};
    return {area, elementHeaderLength + area[1]};
}

} // namespace zel
