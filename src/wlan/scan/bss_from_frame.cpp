// A BSS descriptor from a received Beacon or Probe Response: the fixed fields,
// then each element the walk filed, copied into its area only when it fits.

#include <cstring>

#include "base/byte_reader.h"
#include "base/dot11.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "ndis/os/os_memory.h"
#include "security/ccx/ccx.h"
#include "wlan/channel/channel_list.h"
#include "wlan/elements/info_element.h"
#include "wlan/rates/rate_set.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

constexpr uint16_t shortestInterval = 20;
constexpr uint16_t longestInterval = 1000;
constexpr size_t timDtimPeriodOffset = 3;
constexpr size_t ssidListByteOffset = 6;
constexpr uint8_t cisco150Length = 6;
constexpr uint8_t cisco150Prefix[4] = {0x00, 0x40, 0x96, 0x00};
constexpr uint16_t qzVersion = 1;
constexpr uint8_t qzMinLength = 26;
constexpr uint8_t rsnMinLength = 18;
constexpr uint16_t rsnVersion = 1;
constexpr uint8_t wpaMinLength = 22;
constexpr size_t adhocHtFlagOffset = 6;
constexpr size_t ciscoType20FlagOffset = 6;
constexpr uint8_t elementPresent = 1;

uint16_t intervalOr(uint16_t interval, uint16_t setting)
{
    return interval >= shortestInterval && interval <= longestInterval ? interval : setting;
}

const uint8_t* elementOf(const INFO_ELEMENT_SET& set, ElementId id) { return set[ieSlotOf(id)]; }

size_t wholeLength(const uint8_t* element) { return elementHeaderLength + element[1]; }

// Copies a whole element into its area; an element longer than the area is not
// stored and the area stays empty.
template <size_t N>
void store(uint8_t (&area)[N], const uint8_t* element)
{
    if (element != nullptr && wholeLength(element) <= N)
        std::memcpy(area, element, wholeLength(element));
}

template <size_t N>
bool empty(const uint8_t (&area)[N])
{
    return area[1] == 0;
}

// Stores a vendor element in plain form, when that fits.
template <size_t N>
void storePlain(uint8_t (&area)[N], const uint8_t* vendorElement)
{
    if (vendorElement != nullptr && vendorElement[1] >= vendorHeaderLength &&
        wholeLength(vendorElement) - vendorHeaderLength <= N)
        wlanVendorIeToPlain(vendorElement, area);
}

ByteReader readerOf(const uint8_t* element)
{
    return element ? ByteReader(element, wholeLength(element)) : ByteReader{std::span<const uint8_t>{}};
}

} // namespace

bool wlanRsnElementValid(const uint8_t* element)
{
    constexpr uint8_t firstGroupType = 1;
    constexpr uint8_t lastGroupType = 6;
    ByteReader r = readerOf(element);
    const uint8_t id = r.u8();
    const uint8_t length = r.u8();
    const uint16_t version = r.le16();
    r.skip(3);
    const uint8_t groupType = r.u8();
    const uint16_t pairwiseCount = r.le16();
    return r.ok() && id == toByte(ElementId::Rsn) && length >= rsnMinLength && version == rsnVersion &&
           groupType >= firstGroupType && groupType <= lastGroupType && pairwiseCount != 0;
}

bool wlanWpaElementValid(const uint8_t* element)
{
    ByteReader r = readerOf(element);
    const uint8_t id = r.u8();
    const uint8_t length = r.u8();
    uint8_t oui[3] = {};
    r.copyTo(oui);
    const uint8_t type = r.u8();
    const uint16_t version = r.le16();
    return r.ok() && id == vendorElementId && length >= wpaMinLength && std::memcmp(oui, wifiOui, sizeof oui) == 0 &&
           type == static_cast<uint8_t>(WifiType::Wpa) && version == 1;
}

BssPhy wlanBssPhyType(WLAN_DEV_INFO&, const INFO_ELEMENT_SET& elements, const WLAN_CHANNEL& channel)
{
    constexpr uint8_t manyRates = 4;
    constexpr uint8_t fewRates = 3;
    if (wlanChanIs5GHz(channel.flags))
        return BssPhy::Ofdm;
    const uint8_t* supported = elementOf(elements, ElementId::SupportedRates);
    if (supported == nullptr)
        return BssPhy::HrDsss;
    if (elementOf(elements, ElementId::ExtendedRates) != nullptr)
        return BssPhy::Erp;
    const uint8_t rates = supported[1];
    if (rates > manyRates)
        return BssPhy::Erp;
    if (rates >= fewRates)
        return BssPhy::HrDsss;
    return BssPhy::Dsss;
}

namespace {

struct FixedFields {
    uint8_t bssid[dot11::addressLength];
    uint8_t timestamp[dot11::timestampLength];
    uint16_t interval;
    uint16_t capability;
};

std::optional<FixedFields> fixedFields(std::span<const uint8_t> frame)
{
    FixedFields f{};
    ByteReader r(frame);
    r.skip(dot11::address3Offset);
    r.copyTo(f.bssid);
    r.skip(dot11::managementHeaderLength - dot11::address3Offset - dot11::addressLength);
    r.copyTo(f.timestamp);
    f.interval = r.le16();
    f.capability = r.le16();
    return r.ok() ? std::optional{f} : std::nullopt;
}

void takeQzPair(BSSDESCR& d, const INFO_ELEMENT_SET& elements, uint16_t frameInterval, uint16_t setting)
{
    ByteReader r = readerOf(elements[IeSlot::MakerQz]);
    r.skip(elementHeaderLength + vendorHeaderLength);
    const uint16_t version = r.le16();
    r.skip(2);
    uint8_t base[dot11::addressLength] = {};
    uint8_t qz[dot11::addressLength] = {};
    r.copyTo(base);
    r.copyTo(qz);
    const uint16_t baseInterval = r.le16();
    const uint16_t qzInterval = r.le16();
    const uint8_t baseCaps = r.u8();
    const uint8_t qzCaps = r.u8();
    const uint8_t* element = elements[IeSlot::MakerQz];
    if (element == nullptr || !r.ok() || version != qzVersion || element[1] < qzMinLength) {
        std::memcpy(d.qzBaseBssid, d.bssid, sizeof d.qzBaseBssid);
        std::memset(d.qzBssid, 0, sizeof d.qzBssid);
        d.qzBaseInterval = frameInterval;
        d.qzInterval = setting;
        d.qzPair = 0;
        return;
    }
    d.qzMark = std::memcmp(qz, d.bssid, sizeof qz) == 0 ? 1 : 0;
    std::memcpy(d.qzBaseBssid, base, sizeof base);
    std::memcpy(d.qzBssid, qz, sizeof qz);
    d.qzBaseCaps = baseCaps;
    d.qzCaps = qzCaps;
    d.qzBaseInterval = baseInterval;
    d.beaconInterval = intervalOr(baseInterval, setting);
    d.qzInterval = intervalOr(qzInterval, setting);
    d.qzPair = 1;
}

void takeHtElements(BSSDESCR& d, const WLAN_CONFIG& c, const INFO_ELEMENT_SET& elements)
{
    if (c.htVendorIeEnable) {
        storePlain(d.htCap, elements[IeSlot::VendorHtCap]);
        storePlain(d.htInfo, elements[IeSlot::VendorHtInfo]);
    } else {
        store(d.htCap, elements[IeSlot::PreHtCap]);
        store(d.htInfo, elements[IeSlot::PreHtInfo]);
    }
    if (c.htDupIeEnable) {
        if (empty(d.htCap))
            store(d.htCap, elementOf(elements, ElementId::HtCap));
        if (empty(d.htInfo))
            store(d.htInfo, elementOf(elements, ElementId::HtInfo));
    }
    if (!c.htAdhocEnable)
        return;
    if (c.htAdhocPrivateIe) {
        store(d.makerAdhocHt, elements[IeSlot::MakerAdhocHt]);
        const auto adhoc = ieStored(d.makerAdhocHt, sizeof d.makerAdhocHt);
        d.adhocHt = adhoc.size() > adhocHtFlagOffset && adhoc[adhocHtFlagOffset] != 0 ? 1 : 0;
    } else {
        d.adhocHt = d.type == BssType::Independent && !empty(d.htInfo) ? 1 : 0;
    }
}

WLAN_CHANNEL* channelOf(WLAN_DEV_INFO& adapter, const INFO_ELEMENT_SET& elements, bool offChannel)
{
    WLAN_CHANNEL* current = wlanCurrentChannel(adapter);
    const uint8_t* ds = elementOf(elements, ElementId::DsParams);
    if (!offChannel || current == nullptr || ds == nullptr)
        return current;
    const uint16_t frequency = wlanChanToFreq(ds[elementHeaderLength], current->flags);
    WLAN_CHANNEL* found = wlanChanListFind(adapter, adapter.activeConfig.pClist, current->flags, frequency);
    return found ? found : current;
}

} // namespace

BssDescrPtr wlanBssDescrFromFrame(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame, const INFO_ELEMENT_SET& elements,
                                  bool fromProbeResponse, bool offChannel)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    const std::span<const uint8_t> bytes{frame.data, nbuf::segLen(frame)};
    const auto fixed = fixedFields(bytes);
    if (!fixed)
        return {};
    BssDescrPtr descr = wlanBssDescrAlloc();
    if (!descr)
        return {};
    BSSDESCR& d = *descr;

    std::memcpy(d.bssid, fixed->bssid, sizeof d.bssid);
    std::memcpy(d.timestamp, fixed->timestamp, sizeof d.timestamp);
    d.beaconInterval = intervalOr(fixed->interval, c.beaconInterval);
    d.capability = fixed->capability;
    d.type = (fixed->capability & static_cast<uint16_t>(dot11::Capability::Ibss)) ? BssType::Independent
                                                                                    : BssType::Infrastructure;
    d.rssi = static_cast<int8_t>(frame.rx.rssi);
    d.fromProbeResponse = fromProbeResponse ? 1 : 0;
    if (const uint8_t* tim = elementOf(elements, ElementId::Tim)) {
        d.dtimPeriod = tim[timDtimPeriodOffset];
        d.timOffset = static_cast<uint16_t>(tim - frame.data);
    }

    if (const uint8_t* ssid = elementOf(elements, ElementId::Ssid); ssid && wholeLength(ssid) <= sizeof d.ssid)
        std::memcpy(&d.ssid, ssid, wholeLength(ssid));
    store(d.dsParams, elementOf(elements, ElementId::DsParams));
    store(d.supportedRates, elementOf(elements, ElementId::SupportedRates));
    store(d.extendedRates, elementOf(elements, ElementId::ExtendedRates));
    wlanRateSetFromIes(elementOf(elements, ElementId::SupportedRates), elementOf(elements, ElementId::ExtendedRates),
                       d.rateSet);
    store(d.qbssLoad, elementOf(elements, ElementId::QbssLoad));
    if (const uint8_t* cisco = elementOf(elements, ElementId::Cisco150);
        cisco && cisco[1] == cisco150Length && std::memcmp(cisco + elementHeaderLength, cisco150Prefix, 4) == 0)
        store(d.cisco150, cisco);
    store(d.powerConstraint, elementOf(elements, ElementId::PowerConstraint));
    store(d.erp, elementOf(elements, ElementId::Erp));

    takeQzPair(d, elements, fixed->interval, c.beaconInterval);

    d.hasVendorHtCap = elements[IeSlot::VendorHtCap] ? elementPresent : 0;
    d.hasMakerType4 = elements[IeSlot::MakerType4] ? elementPresent : 0;
    d.hasOui001018 = elements[IeSlot::Oui001018] && elements[IeSlot::VendorHtCap] ? elementPresent : 0;
    d.hasOui000C43 = elements[IeSlot::Oui000C43] ? elementPresent : 0;
    store(d.wmm, elements[IeSlot::Wmm]);
    if (wlanWpaElementValid(elements[IeSlot::Wpa]))
        store(d.wpa, elements[IeSlot::Wpa]);
    if (wlanRsnElementValid(elementOf(elements, ElementId::Rsn)))
        store(d.rsn, elementOf(elements, ElementId::Rsn));
    store(d.makerCaps, elements[IeSlot::MakerCaps]);
    store(d.makerType4, elements[IeSlot::MakerType4]);
    // Beacons carry WPS too: the list update weighs a beacon's element against
    // what a Probe Response told.
    store(d.wps, elements[IeSlot::Wps]);
    ccxBssIeStore(adapter, d, elements);
    store(d.cfParams, elementOf(elements, ElementId::CfParams));
    store(d.ibssParams, elementOf(elements, ElementId::IbssParams));
    store(d.tim, elementOf(elements, ElementId::Tim));
    if (const uint8_t* list = elements[IeSlot::SsidList]; list && list[1] > ssidListByteOffset - elementHeaderLength)
        d.ssidListByte = list[ssidListByteOffset];
    if (d.type == BssType::Infrastructure)
        store(d.country, elementOf(elements, ElementId::Country));

    takeHtElements(d, c, elements);

    d.channel = channelOf(adapter, elements, offChannel);
    d.lastHeardMs = osGetSystemUpTime();
    if (d.channel != nullptr) {
        const BssPhy phy = wlanBssPhyType(adapter, elements, *d.channel);
        d.phyType = phy;
        if (phy == BssPhy::Dsss || phy == BssPhy::HrDsss)
            d.flags = chan::Mode11b;
        else
            d.flags = d.hasVendorHtCap ? d.channel->flags : d.channel->flags & ~chan::HtAll;
    }

    if (ccxApListLookup(adapter, d) != nullptr)
        d.ccxMark |= ccxKnownBss;
    if (const uint8_t* type20 = elements[IeSlot::CiscoType20]; type20 && type20[1] > ciscoType20FlagOffset - 2)
        d.ciscoType20 = type20[ciscoType20FlagOffset] & 0x1;
    return descr;
}

} // namespace zel
