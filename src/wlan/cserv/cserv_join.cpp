// Joining a chosen BSS, starting an independent BSS when none was found, and the
// once-a-second roam decision.

#include <algorithm>
#include <cstring>

#include "base/dot11.h"
#include "common/lmac/device/glue/channel_list.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "security/ccx/ccx_station.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_list.h"
#include "wlan/channel/cwm.h"
#include "wlan/elements/info_element.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/cserv/cserv_state.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/join.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_list.h"
#include "wlan/scan/scan_table.h"

namespace zel {
namespace {

using namespace cservop;

constexpr uint16_t reasonLeaving = 3;
constexpr uint32_t kelvoSettleMs = 5000;
constexpr uint8_t makerSecondKelvo = 0x10;

bool sameSsid(const SsidElement& a, const SsidElement& b)
{
    return a.length == b.length && std::memcmp(a.ssid, b.ssid, std::min<uint32_t>(a.length, ssidMaxLength)) == 0;
}

// One row a level: {RSSI threshold dB, rate threshold kbps}.
struct RoamRow {
    int32_t rssi;
    uint32_t kbps;
};
struct RoamTable {
    RoamRow rows[7];
    uint32_t sinceScanMs;
    uint32_t reason;
};
// Rows: 5 GHz legacy, 11b only, 2.4 GHz legacy, 11ng 20 MHz, 11ng 40 MHz, 11na 20 MHz, 11na 40 MHz.
constexpr RoamTable roamTables[] = {
    {{{7, 6000}, {7, 1000}, {8, 1000}, {8, 1000}, {8, 1000}, {4, 6000}, {4, 6000}}, 60000, 1},
    {{{16, 12000}, {12, 5000}, {14, 12000}, {16, 12000}, {16, 12000}, {16, 6000}, {16, 6000}}, 60000, 1},
    {{{24, 24000}, {24, 5000}, {24, 24000}, {24, 24000}, {24, 54000}, {24, 12000}, {24, 68000}}, 60000, 1},
    {{{27, 36000}, {29, 5000}, {30, 36000}, {29, 67000}, {31, 70000}, {29, 45000}, {31, 90000}}, 60000, 2},
    {{{35, 36000}, {35, 5000}, {35, 36000}, {37, 75000}, {37, 90000}, {34, 68000}, {34, 93000}}, 30000, 2},
};
constexpr uint32_t roamLevelDefault = 3;
constexpr int32_t rssiThresholdFallback = 24;
constexpr int32_t rssiThresholdMax = 100;
constexpr uint32_t rateThresholdMax = 300000;
constexpr uint32_t rateThresholdFallback = 5000;

uint32_t roamRow(WLAN_DEV_INFO& adapter)
{
    enum Row : uint32_t { Legacy5 = 0, BOnly = 1, Legacy2 = 2, Ng20 = 3, Ng40 = 4, Na20 = 5, Na40 = 6 };
    if (adapter.activeConfig.NetBand == WlanMode::B)
        return BOnly;
    const WLAN_CHANNEL* channel = wlanCurrentChannel(adapter);
    const Flags<ChanFlag> flags = channel ? channel->flags : Flags<ChanFlag>{};
    const bool wide = zel_cwm_getlocalchwidth(adapter) == ChannelWidth::Width2040;
    if (wlanChanMode(flags) == chan::Mode11ng)
        return wide ? Ng40 : Ng20;
    if (wlanChanMode(flags) == chan::Mode11na)
        return wide ? Na40 : Na20;
    const bool bssIs11b = adapter.pOwnBss && adapter.pOwnBss->rateTableIndex == static_cast<uint32_t>(RateTableIndex::B);
    if (flags.none(ChanFlag::Band2GHz | ChanFlag::Cck) && !bssIs11b)
        return Legacy5;
    return Legacy2;
}

// The own node's RSSI average in dB, rounded to the nearest.
int32_t rssiAverageDb(const SIB& own)
{
    const int32_t average = own.link.beaconRssi;
    return average >= 0 ? (average + cservRssiScale / 2) / cservRssiScale : -((-average + cservRssiScale / 2) / cservRssiScale);
}

Flags<ChanFlag> modeFlagsOfAdhocBand(WLAN_DEV_INFO& adapter, uint32_t band, bool& refuse)
{
    const WLAN_CONFIG& config = adapter.activeConfig;
    const bool ht = !config.privacyInvoked && config.htAdhocEnable && devHasCapability(adapter.glue, DevCapability::Ht);
    refuse = false;
    switch (band) {
    case 0: return chan::Mode11b;
    case 1: return ht ? chan::Mode11na : chan::Mode11a;
    case 2: return chan::ModeKelvo11a;
    case 3: return ht ? chan::Mode11ng : chan::Mode11g;
    case 4: return chan::ModeKelvo11g;
    case 5: refuse = true; return {};
    default: return chan::Mode11a;
    }
}

// Whether a listed BSS is in the mode the station joined it in. A listed entry
// carries HT only when its vendor element said so; for the standard elements the
// join itself adds HT to the home channel, which is then the same mode still.
bool sameJoinedMode(Flags<ChanFlag> entryFlags, Flags<ChanFlag> joinedFlags)
{
    const Flags<ChanFlag> entryMode = wlanChanMode(entryFlags);
    const Flags<ChanFlag> joinedMode = wlanChanMode(joinedFlags);
    return entryMode == (entryMode.any(ChanFlag::Ht) ? joinedMode : joinedMode & ~ChanFlag::Ht);
}

} // namespace

bool cservJoinBest(WLAN_DEV_INFO& adapter)
{
    CSERV_INFO& cs = *adapter.cserv;
    const uint32_t bssType = adapter.pOwnBss && adapter.pOwnBss->type != BssType{}
                                 ? static_cast<uint32_t>(adapter.pOwnBss->type)
                                 : adapter.activeConfig.bssType;
    const int16_t i = cservSelectBss(adapter, &cs.scanList, bssType, &adapter.activeConfig.ssidList, nullptr, nullptr);
    if (i < 0)
        return false;
    cservJoinBss(adapter, cs.scanList.entries[i]);
    return true;
}

Status cservJoinBss(WLAN_DEV_INFO& adapter, BSSDESCR& entry)
{
    CSERV_INFO& cs = *adapter.cserv;
    BSSDESCR* current = adapter.pOwnBss;
    const WLAN_CHANNEL* channel = wlanCurrentChannel(adapter);
    const Flags<ChanFlag> currentFlags = channel ? channel->flags : Flags<ChanFlag>{};
    cservPowerLevel(adapter, PowerLevel::SET_PWR_TO_1);
    if (current && ((cservSameBssid(entry.bssid, current->bssid) && sameJoinedMode(entry.flags, currentFlags)) ||
                    (currentFlags.any(ChanFlag::Kelvo) && entry.qzMark))) {
        cservPowerLevel(adapter, PowerLevel::REDUCE_PWR_FROM_1);
        return Status::Done;
    }
    cservSleepVoteRelease(adapter);
    cservScanAbort(adapter);

    SIB* own = adapter.pOwnSib;
    const bool reassociate = adapter.activeConfig.reAssocEnable && cservStationAssociated(adapter) && current &&
                             sameSsid(entry.ssid, current->ssid);
    if (!reassociate)
        cservRoamRecord(adapter, RoamReason::NewBss);
    if (own && own->flags.all(NodeFlag::Authenticated) && current)
        wlanSendDeauth(adapter, adapter.vportBaseBss, current->bssid, reasonLeaving, 1);
    cservLinkWatchArm(cs);
    if (own)
        own->flags.clear(NodeFlag::Joined);
    cs.joinTxCount = 0;
    if (reassociate) {
        cs.operation = Join | Authenticate | Reassociate;
        std::memcpy(adapter.reassocAddress, current->bssid, sizeof(adapter.reassocAddress));
    } else {
        cs.operation = Join | Authenticate | Associate;
    }

    cservCurrentBssSet(adapter, entry);
    current = adapter.pOwnBss;
    Status result = wlanJoinBss(adapter, current, cservJoinBeacons * entry.beaconInterval);
    if (succeeded(result)) {
        result = Status::Accepted;
    } else {
        // Nothing was sent, so no join confirm will end this attempt.
        cs.operation = 0;
    }
    cservPowerLevel(adapter, PowerLevel::REDUCE_PWR_FROM_1);
    return result;
}

void cservRandomBssid(WLAN_DEV_INFO& adapter, uint8_t* bssid)
{
    uint8_t permanent[6] = {};
    devMacAddrGet(adapter.glue, permanent);
    const uint32_t now = osGetSystemUpTime();
    for (uint32_t k = 0; k < 4; ++k)
        bssid[k] = static_cast<uint8_t>(permanent[k] ^ (now >> (8 * k)));
    const uint32_t more = now * 2654435761u;
    bssid[4] = static_cast<uint8_t>(permanent[4] ^ (more >> 24));
    bssid[5] = static_cast<uint8_t>(permanent[5] ^ (more >> 16));
    if (adapter.pOwnSib && std::memcmp(bssid, adapter.pOwnSib->mac, 6) == 0)
        for (uint32_t k = 0; k < 4; ++k)
            bssid[k] = static_cast<uint8_t>(~bssid[k]);
    bssid[0] = static_cast<uint8_t>((bssid[0] & ~0x01) | 0x02);
}

Status cservStartIbss(WLAN_DEV_INFO& adapter, const SsidElement& ssid, SCAN_LIST& list)
{
    BSSDESCR* d = adapter.pOwnBss;
    if (!d)
        return Status::BadArgument;
    std::memset(static_cast<void*>(d), 0, sizeof(BSSDESCR));
    WLAN_CONFIG& config = adapter.activeConfig;
    if (config.privacyInvoked) {
        const KEY_ENTRY* key = keyTableEntry(adapter, config.defaultKey);
        if (!key || key->keyLength == 0)
            return Status::BadArgument;
    }
    if (wlanScanListIsFull(list))
        return Status::BadArgument;

    bool refuse = false;
    Flags<ChanFlag> flags = modeFlagsOfAdhocBand(adapter, config.AdhocBand, refuse);
    if (refuse)
        return Status::BadArgument;
    if (flags.any(ChanFlag::Band5GHz) && !chanListBandModes2Get(adapter.glue, flags)) {
        flags = chan::Mode11g;
        config.AdhocBand = 3;
        if (!chanListBandModes2Get(adapter.glue, flags))
            return Status::BadArgument;
    }
    constexpr uint32_t kelvoGBand = 4;
    if (devCountryIsSet(adapter.glue) && config.AdhocBand == kelvoGBand && adapter.noCountryInScan)
        return Status::BadArgument;

    // Independent BSSs of the same name that were heard are not ours to keep.
    for (uint32_t i = list.count; i-- > 0;) {
        const BSSDESCR& e = list.entries[i];
        if (e.type == BssType::Independent && sameSsid(e.ssid, ssid)) {
            uint8_t bssid[6];
            std::memcpy(bssid, e.bssid, sizeof(bssid));
            wlanScanListRemove(list, bssid);
            i = std::min<uint32_t>(i, list.count);
        }
    }

    WLAN_CHANNEL* channel = nullptr;
    const bool numbered = config.adhocChannel != 0 && (config.AdhocBand == 0 || config.AdhocBand == 3 ||
                                                       config.AdhocBand == kelvoGBand);
    const auto pick = [&](Flags<ChanFlag> want) -> WLAN_CHANNEL* {
        if (numbered) {
            const uint16_t frequency = wlanChanToFreq(config.adhocChannel, want);
            return wlanChanListFind(adapter, config.pClist, want, frequency);
        }
        WLAN_CHANNEL* quiet = wlanChanSelectQuiet(adapter, &list, config.pClist, nullptr, want);
        return quiet && wlanSelectAdHocChannel(adapter, &list, want) == 0 ? quiet : nullptr;
    };
    channel = pick(flags);
    if (!channel && flags.any(ChanFlag::Ht)) {
        flags.clear(ChanFlag::Ht);
        channel = pick(flags);
    }
    if (!channel || !chanListBandModes2Get(adapter.glue, flags))
        return Status::BadArgument;

    if (config.AdhocBand == 0)
        flags = chan::Mode11b;
    else if (config.AdhocBand == 1 && !flags.any(ChanFlag::Ht))
        flags = chan::Mode11a;
    d->channel = channel;
    d->flags = flags;
    d->rateTableIndex = static_cast<uint32_t>(wlanRateTableIndex(adapter, flags));

    d->ssid = ssid;
    uint16_t capability = static_cast<uint16_t>(dot11::Capability::Ibss);
    if (config.privacyInvoked)
        capability |= static_cast<uint16_t>(dot11::Capability::Privacy);
    if (config.shortPreamble && flags.any(ChanFlag::Cck))
        capability |= static_cast<uint16_t>(dot11::Capability::ShortPreamble);
    d->capability = capability;
    d->type = BssType::Independent;
    constexpr uint8_t ibssParamsId = 6;
    d->ibssParams[0] = ibssParamsId;
    d->ibssParams[1] = 2;
    d->ibssParams[2] = static_cast<uint8_t>(config.atimWindow);
    d->ibssParams[3] = static_cast<uint8_t>(config.atimWindow >> 8);
    adapter.config.atimWindow = config.atimWindow;
    d->beaconInterval = config.beaconInterval;
    d->dtimPeriod = 1;
    if (config.AdhocBand == 3) {
        constexpr uint8_t erpId = 42;
        d->erp[0] = erpId;
        d->erp[1] = 1;
        d->erp[2] = static_cast<uint8_t>((config.adhoc11gProtection & 0x3) | (config.shortPreamble ? 0x4 : 0));
        if (!flags.any(ChanFlag::Ht))
            d->flags = chan::Mode11g;
    }
    if (config.htAdhocEnable && flags.any(ChanFlag::Ht)) {
        if (config.htAdhocPrivateIe) {
            // The maker's ad hoc HT element: OUI, type 5, value 1.
            const uint8_t element[] = {221, 5, makerOui[0], makerOui[1], makerOui[2], 5, 1};
            std::memcpy(d->makerAdhocHt, element, sizeof(element));
        }
        d->adhocHt = 1;
    }
    cservRandomBssid(adapter, d->bssid);
    const Status status = wlanStartBss(adapter, d);
    d->lastHeardMs = osGetSystemUpTime();
    wlanScanListUpdate(adapter, *d, list, false);
    return status;
}

void cservRoamCheck(WLAN_DEV_INFO& adapter)
{
    const SIB* own = adapter.pOwnSib;
    CSERV_INFO* cs = adapter.cserv;
    if (!own || !cs)
        return;
    const uint32_t level = adapter.roamLevel >= 1 && adapter.roamLevel <= std::size(roamTables) ? adapter.roamLevel
                                                                                                 : roamLevelDefault;
    const RoamTable& table = roamTables[level - 1];
    const int32_t rssi = rssiAverageDb(*own);
    const uint32_t rate = own->link.rate / cservRssiScale + ((own->link.rate % cservRssiScale) >= cservRssiScale / 2 ? 1 : 0);
    const RoamRow& row = table.rows[roamRow(adapter)];
    int32_t rssiThreshold = ccxRssiThresholdApply(adapter, row.rssi);
    if (rssiThreshold < 0 || rssiThreshold > rssiThresholdMax)
        rssiThreshold = rssiThresholdFallback;
    uint32_t rateThreshold = row.kbps;
    if (rateThreshold > rateThresholdMax)
        rateThreshold = rateThresholdFallback;
    const bool good = rate >= rateThreshold && rssi >= rssiThreshold;

    const uint32_t now = osGetSystemUpTime();
    if (adapter.activeConfig.bkScanEnable && now - cs->lastScanTime >= table.sinceScanMs && !cservBtCoexBusy(adapter)) {
        if (good) {
            if (adapter.activeConfig.bkPeriodicScanEnable)
                cservBackgroundScanStart(adapter, cservBkPeriodic);
            return;
        }
        const uint32_t sinceKelvo = now - adapter.kelvoSwitchTime;
        const bool kelvoSettling = (wlanSibMakerCaps(*own) & makerSecondKelvo) ||
                                   (adapter.pOwnBss && (wlanBssVendorCaps(*adapter.pOwnBss) & makerSecondKelvo));
        if (kelvoSettling && sinceKelvo < kelvoSettleMs && sinceKelvo != 0)
            return;
        cservBackgroundScanStart(adapter, table.reason);
        return;
    }
    if (!good) {
        cservRoamRecord(adapter, RoamReason::LinkPoor);
        cservJoinBest(adapter);
    }
}

void cservCurrentRssiUpdate(WLAN_DEV_INFO& adapter)
{
    const SIB* own = adapter.pOwnSib;
    CSERV_INFO* cs = adapter.cserv;
    if (!own || !cs || !cservStationConnected(adapter) || !adapter.pOwnBss)
        return;
    const int32_t rssi = rssiAverageDb(*own);
    const BSSDESCR& current = *adapter.pOwnBss;
    const WLAN_CHANNEL* channel = wlanCurrentChannel(adapter);
    if (BSSDESCR* entry = wlanScanListFindBss(cs->scanList, current.bssid, &current.ssid,
                                              channel ? channel->flags : current.flags)) {
        entry->rssi = rssi;
        if (BSSDESCR* partner = wlanScanListFindPartner(cs->scanList, *entry))
            partner->rssi = rssi;
    }
}

void cservPenaltyAge(WLAN_DEV_INFO& adapter)
{
    CSERV_INFO* cs = adapter.cserv;
    if (!cs)
        return;
    const uint32_t now = osGetSystemUpTime();
    for (uint32_t i = 0; i < cs->scanList.count && i < scanListCapacity; ++i) {
        BSSDESCR& e = cs->scanList.entries[i];
        if (e.penalty && now - e.penaltyTime >= cservPenaltyPeriodMs)
            e.penalty = 0;
    }
}

} // namespace zel
