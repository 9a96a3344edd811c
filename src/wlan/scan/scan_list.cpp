// The scan lists: one entry per BSS, SSID and mode heard, refreshed by every frame
// of the BSS and kept free of what a worse frame would lose.

#include "wlan/scan/scan_list.h"

#include <cstring>

#include "base/atomic.h"
#include "base/dot11.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "wlan/channel/channel.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/elements/info_element.h"
#include "wlan/elements/wmm_element.h"
#include "wlan/node/sib.h"
#include "wlan/rates/rate_element.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_table.h"

namespace zel {
namespace {

constexpr uint16_t channel2484 = 2484;
constexpr uint32_t wpsKeepSec = 121;
constexpr size_t htMcsOffset = elementHeaderLength + 3;  // behind the capability info and A-MPDU byte

bool sameMac(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, dot11::addressLength) == 0; }

const uint8_t* bytesOf(const SsidElement& ssid) { return reinterpret_cast<const uint8_t*>(&ssid); }

bool ssidEqual(const SsidElement& a, const SsidElement& b) { return wlanIeEqual(bytesOf(a), bytesOf(b)); }

bool ssidListHas(const SSID_LIST& list, const SsidElement& ssid)
{
    const uint32_t count = list.count < ssidListCapacity ? list.count : ssidListCapacity;
    for (uint32_t i = 0; i < count; ++i)
        if (ssidEqual(list.ssids[i], ssid))
            return true;
    return false;
}

McsSet bssMcsSet(const BSSDESCR& d)
{
    McsSet set{};
    const auto cap = ieStored(d.htCap, sizeof d.htCap);
    if (cap.size() >= htMcsOffset + mcsSetBytes)
        std::memcpy(set.bytes, cap.data() + htMcsOffset, mcsSetBytes);
    return set;
}

RateTableIndex indexOf(WLAN_DEV_INFO& adapter, Flags<ChanFlag> flags) { return wlanRateTableIndex(adapter, flags); }

// The PHY mode of the BSS: the channel's, moved to where the rates the BSS offers
// and the modes the station enables meet.
RateTableIndex rateTableIndexOf(WLAN_DEV_INFO& adapter, const BSSDESCR& d)
{
    const WlanModes modes = adapter.activeConfig.wirelessModes;
    Flags<ChanFlag> flags = d.qzMark ? d.flags | ChanFlag::Qz : d.flags;
    RateTableIndex index = indexOf(adapter, flags);
    const bool band2 = wlanChanIs2GHz(flags);
    const bool band5 = wlanChanIs5GHz(flags);
    const McsSet mcs = bssMcsSet(d);
    const bool g = band2 && wlanChanMode(flags) != chan::ModeKelvo11g &&
                   modes.any(WlanMode::G | WlanMode::Ng | WlanMode::Ng40) &&
                   (d.channel == nullptr || d.channel->frequency != channel2484) &&
                   wlanModeRateSetMatch(adapter, RateTableIndex::G, &d.rateSet, RatePhy::Ofdm);
    const bool n5 = band5 && modes.any(wmode::Ht5GHz) && wlanModeMcsSetMatch(adapter, RateTableIndex::Na, mcs);
    const bool n2 = band2 && modes.any(wmode::Ht2GHz) && wlanModeMcsSetMatch(adapter, RateTableIndex::Ng, mcs);
    const auto move = [&](Flags<ChanFlag> clear, Flags<ChanFlag> set) {
        flags = (flags & ~clear) | set;
        index = indexOf(adapter, flags);
    };

    if (index == RateTableIndex::B && g)
        move(ChanFlag::Cck, ChanFlag::Ofdm);
    if (index == RateTableIndex::G && !g && !n2)
        move(ChanFlag::Ofdm, ChanFlag::Cck);
    if (index == RateTableIndex::G && n2)
        move({}, ChanFlag::Ht);
    else if (index == RateTableIndex::A && n5)
        move({}, ChanFlag::Ht);
    if (index == RateTableIndex::Ng && !n2) {
        if (g)
            move(ChanFlag::Ht, {});
        else
            move(ChanFlag::Ht | ChanFlag::Ofdm, ChanFlag::Cck);
    } else if (index == RateTableIndex::Na && !n5) {
        move(ChanFlag::Ht, {});
    }
    return index;
}

// The station's own independent BSS heard again.
void ownIbssRule(WLAN_DEV_INFO& adapter, BSSDESCR& d)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    const BSSDESCR* current = wlanCurrentBss(adapter);
    const SIB* own = adapter.pOwnSib;
    if (c.bssType != static_cast<uint32_t>(BssType::Independent) || current == nullptr || own == nullptr ||
        !own->flags.any(NodeFlag::Joined) || !sameMac(current->bssid, d.bssid))
        return;
    if (!c.htAdhocEnable || !d.adhocHt) {
        d.rateTableIndex = static_cast<uint32_t>(indexOf(adapter, wlanModeToChanFlags(cservModeToBit(c.AdhocBand))));
        return;
    }
    d.flags = (d.flags | ChanFlag::Ht) & ~ChanFlag::Cck;
    d.rateTableIndex = static_cast<uint32_t>(indexOf(adapter, d.flags));
}

uint32_t nowSec() { return osGetSystemUpTime() / 1000; }

// The Device Password ID of the descriptor's WPS element, when it has one.
void wpsTake(WLAN_DEV_INFO& adapter, BSSDESCR& d, bool& attributeFound)
{
    attributeFound = false;
    const auto wps = ieStored(d.wps, sizeof d.wps);
    if (wps.empty())
        return;
    constexpr uint16_t absent = 0xFFFF;
    uint16_t password = absent;
    wpsFindAttribute(adapter, &password, wps.data(), wps[1]);
    if (password == absent)
        return;
    attributeFound = true;
    if (password == static_cast<uint16_t>(WpsPassword::PushButton))
        d.pushButton = 1;
    else if (password == static_cast<uint16_t>(WpsPassword::Pin))
        d.pin = 1;
    d.wpsTimeSec = nowSec();
}

void wpsRuleExisting(WLAN_DEV_INFO& adapter, BSSDESCR& d, const BSSDESCR& old)
{
    if (ieStored(d.wps, sizeof d.wps).empty())
        return;
    bool found = false;
    wpsTake(adapter, d, found);
    if (found)
        return;
    const bool oldMarked = old.pushButton || old.pin;
    const bool oldLonger = old.wps[1] > d.wps[1];
    if (!d.fromProbeResponse && oldMarked && oldLonger) {
        const SIB* own = adapter.pOwnSib;
        const bool joined = own && own->flags.any(NodeFlag::Joined);
        if (nowSec() - old.wpsTimeSec < wpsKeepSec && !joined) {
            std::memcpy(d.wps, old.wps, sizeof d.wps);
            d.wpsTimeSec = old.wpsTimeSec;
            d.pushButton = old.pushButton;
            d.pin = old.pin;
            d.wpsKept = 1;
            return;
        }
    }
    d.wpsTimeSec = nowSec();
}

void refresh(WLAN_DEV_INFO& adapter, BSSDESCR& d, BSSDESCR& entry, const SSID_LIST& probed, bool keepRssi)
{
    if (d.tim[1] == 0)
        std::memcpy(d.tim, entry.tim, sizeof d.tim);
    // The entry keeps its own element buffer; a descriptor that owns one (an entry
    // of another list) keeps it too.
    uint8_t* const entryIes = entry.savedIes;
    const uint32_t entryIesLength = entry.savedIesLength;
    // A BSS barred for a while stays barred when it is heard again.
    d.status = entry.status;
    d.barredUntil = entry.barredUntil;
    d.penalty = entry.penalty;
    d.penaltyTime = entry.penaltyTime;
    if (keepRssi)
        d.rssi = entry.rssi;
    // A hidden BSS answers a directed probe with its name and beacons without it:
    // the name and the security it came with stay.
    if (!ssidEqual(d.ssid, entry.ssid) && !ssidListHas(probed, d.ssid) && ssidListHas(probed, entry.ssid)) {
        d.ssid = entry.ssid;
        std::memcpy(d.wpa, entry.wpa, sizeof d.wpa);
        std::memcpy(d.rsn, entry.rsn, sizeof d.rsn);
        std::memcpy(d.ckipFlags, entry.ckipFlags, sizeof d.ckipFlags);
        constexpr uint16_t privacy = static_cast<uint16_t>(dot11::Capability::Privacy);
        d.capability = static_cast<uint16_t>((d.capability & ~privacy) | (entry.capability & privacy));
        d.fromProbeResponse = 1;
    }
    wpsRuleExisting(adapter, d, entry);
    entry = d;
    entry.savedIes = entryIes;
    entry.savedIesLength = entryIesLength;
}

// Drops entry i: frees its buffer and moves the last entry into its place.
void removeAt(SCAN_LIST& list, uint32_t i)
{
    wlanBssDescrReleaseIes(list.entries[i]);
    const uint32_t last = list.count - 1u;
    if (i != last) {
        list.entries[i] = list.entries[last];
        list.entries[last].savedIes = nullptr;
        list.entries[last].savedIesLength = 0;
    }
    --list.count;
}

uint32_t entries(const SCAN_LIST& list) { return list.count < scanListCapacity ? list.count : scanListCapacity; }

BSSDESCR* partnerOf(SCAN_LIST& list, const BSSDESCR& entry)
{
    if (!entry.qzPair)
        return nullptr;
    const uint8_t* other = entry.qzMark ? entry.qzBaseBssid : entry.qzBssid;
    return entry.channel ? wlanScanListFindBss(list, other, &entry.ssid, entry.channel->flags) : nullptr;
}

bool heardWithin(const BSSDESCR& entry, uint32_t now, uint32_t maxAgeMs) { return now - entry.lastHeardMs <= maxAgeMs; }

} // namespace

BSSDESCR* wlanScanListFindBss(SCAN_LIST& list, const uint8_t* bssid, const SsidElement* ssid,
                              Flags<ChanFlag> flags)
{
    if (ssid == nullptr || bssid == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < entries(list); ++i) {
        BSSDESCR& entry = list.entries[i];
        if (sameMac(entry.bssid, bssid) && ssidEqual(*ssid, entry.ssid) && entry.channel != nullptr &&
            wlanChanMode(entry.channel->flags) == wlanChanMode(flags))
            return &entry;
    }
    return nullptr;
}

BSSDESCR* wlanScanListFindBssFlags(SCAN_LIST& list, const uint8_t* bssid, const SsidElement* ssid,
                                   Flags<ChanFlag> flags)
{
    if (bssid == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < entries(list); ++i) {
        BSSDESCR& entry = list.entries[i];
        if (sameMac(entry.bssid, bssid) && (ssid == nullptr || ssidEqual(*ssid, entry.ssid)) &&
            wlanChanMode(entry.flags) == wlanChanMode(flags))
            return &entry;
    }
    return nullptr;
}

BSSDESCR* wlanScanListFindBssid(WLAN_DEV_INFO& adapter, const uint8_t* bssid)
{
    SCAN_LIST* list = cservScanList(adapter);
    if (list == nullptr || bssid == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < entries(*list); ++i)
        if (sameMac(list->entries[i].bssid, bssid))
            return &list->entries[i];
    return nullptr;
}

bool wlanScanListIsFull(const SCAN_LIST& list) { return list.count >= scanListCapacity; }

void wlanScanListUpdate(WLAN_DEV_INFO& adapter, BSSDESCR& descr, SCAN_LIST& list, bool keepRssi)
{
    descr.rateTableIndex = static_cast<uint32_t>(rateTableIndexOf(adapter, descr));
    ownIbssRule(adapter, descr);

    BSSDESCR* entry = wlanScanListFindBssFlags(list, descr.bssid, &descr.ssid, descr.flags);
    // Another name of the same BSS is the same entry only where one side hides
    // its name; a BSS that lists several SSIDs keeps one entry for each.
    if (entry == nullptr) {
        entry = wlanScanListFindBssFlags(list, descr.bssid, nullptr, descr.flags);
        if (entry != nullptr && !wlanSsidIsHidden(&descr.ssid) && !wlanSsidIsHidden(&entry->ssid))
            entry = nullptr;
    }
    if (entry != nullptr) {
        const SSID_LIST& probed = adapter.scanList ? adapter.scanList->ssids : list.ssids;
        refresh(adapter, descr, *entry, probed, keepRssi);
        return;
    }
    // Only a BSS not yet listed waits for room; a listed one is refreshed above.
    if (wlanScanListIsFull(list))
        return;
    bool found = false;
    wpsTake(adapter, descr, found);
    BSSDESCR& added = list.entries[list.count++];
    added = descr;
    added.savedIes = nullptr;
    added.savedIesLength = 0;
}

void wlanScanListSaveIes(WLAN_DEV_INFO&, const BSSDESCR& descr, SCAN_LIST& list, const uint8_t* ies,
                         uint32_t length)
{
    BSSDESCR* entry = wlanScanListFindBssFlags(list, descr.bssid, &descr.ssid, descr.flags);
    if (entry == nullptr || entry->wpsKept)
        return;
    if (entry->savedIes != nullptr && entry->savedIesLength == length) {
        std::memcpy(entry->savedIes, ies, length);
        return;
    }
    wlanBssDescrReleaseIes(*entry);
    if (ies == nullptr || length == 0)
        return;
    auto* copy = static_cast<uint8_t*>(osMemAlloc(length));
    if (copy == nullptr)
        return;
    std::memcpy(copy, ies, length);
    entry->savedIes = copy;
    entry->savedIesLength = length;
}

void wlanScanListAge(SCAN_LIST& list, uint32_t maxAgeSec, const uint8_t* currentBssid, uint32_t referenceMs)
{
    const uint32_t maxAgeMs = maxAgeSec * 1000u;
    const uint32_t now = osGetSystemUpTime();
    uint32_t i = 0;
    while (i < entries(list)) {
        BSSDESCR& entry = list.entries[i];
        BSSDESCR* partner = partnerOf(list, entry);
        if (currentBssid != nullptr &&
            (sameMac(entry.bssid, currentBssid) || (partner && sameMac(partner->bssid, currentBssid)))) {
            entry.lastHeardMs = now;
            if (partner)
                partner->lastHeardMs = now;
        }
        const bool ccxKept = (entry.ccxMark & ccxKnownBss) && maxAgeMs != 0 && now - referenceMs > maxAgeMs;
        if (!ccxKept && !heardWithin(entry, now, maxAgeMs) && !(partner && heardWithin(*partner, now, maxAgeMs))) {
            removeAt(list, i);
            continue;  // the moved entry is examined at this index
        }
        ++i;
    }
}

void wlanScanListRemove(SCAN_LIST& list, const uint8_t* bssid)
{
    uint8_t target[dot11::addressLength];
    std::memcpy(target, bssid, sizeof target);
    // Each round removes at least one entry, so this ends with the list.
    for (uint32_t round = 0; round <= scanListCapacity; ++round) {
        bool removed = false;
        uint8_t partner[dot11::addressLength] = {};
        bool hasPartner = false;
        uint32_t i = 0;
        while (i < entries(list)) {
            BSSDESCR& entry = list.entries[i];
            if (!sameMac(entry.bssid, target)) {
                ++i;
                continue;
            }
            if (entry.qzPair) {
                std::memcpy(partner, entry.qzMark ? entry.qzBaseBssid : entry.qzBssid, sizeof partner);
                hasPartner = true;
            }
            removeAt(list, i);
            removed = true;
        }
        if (!removed || !hasPartner)
            return;
        std::memcpy(target, partner, sizeof target);
    }
}

void wlanScanListCopy(const SCAN_LIST& source, SCAN_LIST& destination, uint32_t options)
{
    for (uint32_t i = 0; i < entries(destination); ++i)
        wlanBssDescrReleaseIes(destination.entries[i]);
    destination.count = 0;
    for (uint32_t i = 0; i < entries(source); ++i) {
        const BSSDESCR& entry = source.entries[i];
        if ((options & scanCopySkipQz) && entry.qzMark)
            continue;
        BSSDESCR& copy = destination.entries[destination.count++];
        copy = entry;
        copy.savedIes = nullptr;
        copy.savedIesLength = 0;
        if (entry.savedIes == nullptr)
            continue;
        if (auto* ies = static_cast<uint8_t*>(osMemAlloc(entry.savedIesLength))) {
            std::memcpy(ies, entry.savedIes, entry.savedIesLength);
            copy.savedIes = ies;
            copy.savedIesLength = entry.savedIesLength;
        }
    }
}

void wlanScanListPairRssiSet(SCAN_LIST& list, const uint8_t* bssid, int32_t rssi)
{
    for (uint32_t i = 0; i < entries(list); ++i) {
        BSSDESCR& entry = list.entries[i];
        if (sameMac(entry.qzBaseBssid, bssid) || sameMac(entry.qzBssid, bssid))
            entry.rssi = rssi;
    }
}

bool wlanBkScanMerge(WLAN_DEV_INFO& adapter, bool restart)
{
    SCAN_LIST* background = adapter.scanList;
    if (background == nullptr)
        return true;
    SCAN_LIST* main = background->mainList;
    if (main == nullptr) {
        background->restart = 1;
        return true;
    }
    for (uint32_t i = 0; i < entries(*background); ++i) {
        // The update takes the entry over as a new descriptor; its buffer stays
        // with the background list, which frees it below.
        BSSDESCR& entry = background->entries[i];
        uint8_t* const ies = entry.savedIes;
        const uint32_t length = entry.savedIesLength;
        entry.savedIes = nullptr;
        entry.savedIesLength = 0;
        wlanScanListUpdate(adapter, entry, *main, false);
        wlanScanListSaveIes(adapter, entry, *main, ies, length);
        entry.savedIes = ies;
        entry.savedIesLength = length;
    }
    atomicExchange(adapter.scanList, main);
    wlanScanListReleaseBuffers(*background);
    osMemFree(background, sizeof(SCAN_LIST));
    if (restart)
        main->restart = 1;
    return false;
}

} // namespace zel
