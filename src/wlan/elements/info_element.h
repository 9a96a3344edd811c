#pragma once
// The elements of a received frame (IEEE 802.11-2012, 8.4.2), one pointer per
// kind, each at the element's id byte inside the frame (none when the frame had
// none that kept its rule). One walk files a frame's elements; the pointers do
// not own what they point at, so the frame must outlive the set.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "wlan/elements/wmm_element.h"

namespace zel {

struct WLAN_DEV_INFO;

// Element ids the station reads or writes.
enum class ElementId : uint8_t {
    Ssid = 0,
    SupportedRates = 1,
    FhParams = 2,
    DsParams = 3,
    CfParams = 4,
    Tim = 5,
    IbssParams = 6,
    Country = 7,
    QbssLoad = 11,
    ChallengeText = 16,
    PowerConstraint = 32,
    PowerCapability = 33,
    ChannelSwitch = 37,
    Erp = 42,
    HtCap = 45,
    Rsn = 48,
    ExtendedRates = 50,
    PreHtCap = 51,
    PreHtInfo = 52,
    ExtChannelSwitch = 60,
    HtInfo = 61,
    ExtendedCapabilities = 127,
    Aironet = 133,
    Cisco149 = 149,
    Cisco150 = 150,
    Vendor = 221,
};

constexpr uint8_t toByte(ElementId id) { return static_cast<uint8_t>(id); }

inline constexpr size_t elementHeaderLength = 2;  // id and length
inline constexpr size_t elementMaxLength = 255;

// The slots of an element set.
enum class IeSlot : uint8_t {
    Ssid = 0,
    SupportedRates = 1,
    FhParams = 2,
    DsParams = 3,
    CfParams = 4,
    Tim = 5,
    IbssParams = 6,
    Country = 7,
    ChallengeText = 8,
    Erp = 9,
    ExtendedRates = 10,
    Aironet = 11,
    Cisco150 = 12,
    Cisco149 = 13,
    Rsn = 14,
    PowerConstraint = 15,
    PowerCapability = 16,
    ChannelSwitch = 18,
    PreHtCap = 19,
    PreHtInfo = 20,
    QbssLoad = 21,
    HtCap = 22,
    HtInfo = 23,
    ExtChannelSwitch = 24,
    Scratch = 26,  // length-tested elements the station does not keep
    Wpa = 27,
    MakerCaps = 28,
    MakerParams = 29,
    CiscoType3 = 30,
    CiscoType1 = 31,
    CiscoType4 = 32,
    MakerQz = 33,
    Wmm = 34,
    WmmTspec = 35,
    CiscoType5 = 36,
    CiscoType8 = 37,
    CiscoType9 = 38,
    CiscoType7 = 39,
    SsidList = 40,
    Wps = 41,
    VendorHtCap = 42,
    VendorHtInfo = 43,
    CiscoType20 = 44,
    CiscoType19 = 45,
    MakerType4 = 46,
    MakerAdhocHt = 47,
    Oui005043 = 48,
    Oui001018 = 49,
    Oui000C43 = 50,
};

inline constexpr size_t infoElementSlots = 51;

struct INFO_ELEMENT_SET {
    const uint8_t* slots[infoElementSlots];

    const uint8_t* operator[](IeSlot slot) const { return slots[static_cast<size_t>(slot)]; }
    const uint8_t*& operator[](IeSlot slot) { return slots[static_cast<size_t>(slot)]; }
};

// The rule table: for each element id the slot that receives it and the body
// lengths it may have. Vendor elements are dispatched by OUI and type instead.
struct IeRule {
    IeSlot slot;
    uint8_t minLength;
    uint8_t maxLength;
};

namespace detail {
constexpr std::array<IeRule, 256> buildIeRules()
{
    std::array<IeRule, 256> rules{};
    for (IeRule& rule : rules)
        rule = {IeSlot::Scratch, 0, 254};
    struct Row {
        uint8_t id;
        IeRule rule;
    };
    constexpr Row rows[] = {
        {0, {IeSlot::Ssid, 0, 32}},           {1, {IeSlot::SupportedRates, 0, 12}},
        {2, {IeSlot::FhParams, 5, 5}},        {3, {IeSlot::DsParams, 1, 1}},
        {4, {IeSlot::CfParams, 6, 6}},        {5, {IeSlot::Tim, 4, 254}},
        {6, {IeSlot::IbssParams, 2, 2}},      {7, {IeSlot::Country, 6, 253}},
        {8, {IeSlot::Scratch, 2, 2}},         {9, {IeSlot::Scratch, 4, 254}},
        {11, {IeSlot::QbssLoad, 5, 5}},       {12, {IeSlot::Scratch, 18, 18}},
        {13, {IeSlot::Scratch, 55, 55}},      {15, {IeSlot::Scratch, 14, 14}},
        {16, {IeSlot::ChallengeText, 1, 253}}, {32, {IeSlot::PowerConstraint, 1, 1}},
        {33, {IeSlot::PowerCapability, 2, 254}}, {35, {IeSlot::Scratch, 2, 2}},
        {37, {IeSlot::ChannelSwitch, 3, 3}},  {38, {IeSlot::Scratch, 3, 14}},
        {39, {IeSlot::Scratch, 3, 22}},       {40, {IeSlot::Scratch, 6, 6}},
        {41, {IeSlot::Scratch, 8, 254}},      {42, {IeSlot::Erp, 1, 1}},
        {43, {IeSlot::Scratch, 4, 4}},        {44, {IeSlot::Scratch, 1, 1}},
        {45, {IeSlot::HtCap, 26, 26}},        {46, {IeSlot::Scratch, 1, 1}},
        {48, {IeSlot::Rsn, 18, 174}},         {50, {IeSlot::ExtendedRates, 0, 253}},
        {51, {IeSlot::PreHtCap, 0, 254}},     {52, {IeSlot::PreHtInfo, 0, 254}},
        {54, {IeSlot::Scratch, 7, 7}},        {55, {IeSlot::Scratch, 88, 251}},
        {56, {IeSlot::Scratch, 3, 3}},        {57, {IeSlot::Scratch, 4, 4}},
        {60, {IeSlot::ExtChannelSwitch, 0, 254}}, {61, {IeSlot::HtInfo, 22, 22}},
        {133, {IeSlot::Aironet, 28, 30}},     {149, {IeSlot::Cisco149, 10, 10}},
        {150, {IeSlot::Cisco150, 6, 6}},
    };
    for (const Row& row : rows)
        rules[row.id] = row.rule;
    return rules;
}
} // namespace detail

inline constexpr std::array<IeRule, 256> ieRuleTable = detail::buildIeRules();

// The slot that receives a standard element.
constexpr IeSlot ieSlotOf(ElementId id) { return ieRuleTable[toByte(id)].slot; }

// Vendor element OUIs, in the order of the OUI list.
using Oui = uint8_t[3];
inline constexpr Oui wifiOui = {0x00, 0x50, 0xF2};
inline constexpr Oui makerOui = {0x02, 0x5A, 0x4C};  // the adapter maker's (locally administered)
inline constexpr Oui ciscoOui = {0x00, 0x40, 0x96};
inline constexpr Oui rsnOui = {0x00, 0x0F, 0xAC};
inline constexpr Oui oui0024E2 = {0x00, 0x24, 0xE2};
inline constexpr Oui oui005043 = {0x00, 0x50, 0x43};
inline constexpr Oui oui001018 = {0x00, 0x10, 0x18};
inline constexpr Oui oui000C43 = {0x00, 0x0C, 0x43};
inline constexpr uint8_t vendorElementId = toByte(ElementId::Vendor);
inline constexpr size_t vendorHeaderLength = 3 + 1;  // OUI and type, inside the body

// Types of the vendor elements of the 00-50-F2 OUI.
enum class WifiType : uint8_t { Wpa = 1, Wmm = 2, Wps = 4, SsidList = 5 };
enum class WmmSubtype : uint8_t { Info = 0, Param = 1, Tspec = 2 };
// Types of the maker's vendor elements.
enum class MakerType : uint8_t { Caps = 1, Params = 2, Qz = 3, Type4 = 4, AdhocHt = 5 };

// Common thread. Files the elements of `length` bytes at `buffer` into the set
// (which the caller cleared); an element that breaks its rule is skipped and one
// that runs past the buffer ends the walk. A missing buffer leaves the set as it is.
void ieWalk(WLAN_DEV_INFO& adapter, INFO_ELEMENT_SET& set, const uint8_t* buffer, size_t length);
// Common thread. Files one whole element, id and length first, or skips it.
void ieParse(std::span<const uint8_t> element, WLAN_DEV_INFO& adapter, INFO_ELEMENT_SET& set);

// Any thread. Copies a whole element (length + 2 bytes) to `destination` and
// returns the position after it; none when either is none.
uint8_t* wlanIeCopy(const uint8_t* element, uint8_t* destination);
// Any thread. Writes a vendor element in plain form: {its type byte, length - 4,
// the body after the type byte}; returns the position after it.
uint8_t* wlanVendorIeToPlain(const uint8_t* vendorElement, uint8_t* destination);

// Any thread. The element kept in a descriptor's area, id and length first, as a
// span; empty for an empty area or one whose length byte overruns it.
std::span<const uint8_t> ieStored(const uint8_t* area, size_t areaSize);

} // namespace zel
