// BSS selection: the entries of a scan list that fit the profile and the
// adapter, scored by the throughput their signal promises in their PHY mode,
// with hysteresis that favours staying, extra points for a preferred AP and fewer
// for one that failed lately. The best entry goes to the head of the list.

#include <algorithm>
#include <cstring>
#include <span>

#include "base/dot11.h"
#include "common/lmac/device/glue/channel_list.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_station.h"
#include "security/ie/bss_security.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/cserv/cserv_state.h"
#include "wlan/mlme/join.h"
#include "wlan/rates/bss_context.h"
#include "wlan/rates/rate_set.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_list.h"
#include "wlan/scan/scan.h"
#include "wlan/scan/scan_table.h"

namespace zel {
namespace {

constexpr CservPoint hysteresisTable[] = {{35, 7}, {25, 5}, {15, 3}, {10, 2}, {5, 2}};

constexpr CservPoint score11a[] = {{100, 30600}, {21, 30500}, {20, 28500}, {15, 23700}, {11, 17700},
                                   {8, 14100},   {6, 10100},  {4, 7800},   {3, 5400},   {1, 0}};
constexpr CservPoint scoreKelvoA[] = {{100, 55000}, {21, 54800}, {20, 51500}, {15, 43600}, {11, 33200},
                                      {8, 26800},   {7, 19400},  {6, 15100},  {4, 10600},  {2, 0}};
constexpr CservPoint score11b[] = {{100, 6500}, {7, 6400}, {4, 4300}, {3, 1800}, {2, 900}, {0, 1}};
constexpr CservPoint score11g[] = {{100, 28000}, {21, 27450}, {20, 25650}, {15, 21330}, {11, 15930}, {8, 12690},
                                   {7, 9090},    {6, 6400},   {4, 4300},   {3, 1800},   {2, 900},    {0, 1}};
constexpr CservPoint scoreKelvoG[] = {{100, 50000}, {21, 49320}, {20, 46350}, {15, 39240}, {11, 29880},
                                      {8, 24120},   {7, 17460},  {6, 13590},  {4, 9540},   {2, 0}};
constexpr CservPoint scoreQz[] = {{100, 6100}, {6, 6000},  {4, 5000}, {3, 4000},  {0, 2770},
                                  {-3, 1820},  {-5, 880}, {-8, 390}, {-9, 160}, {-12, 2}};

// By rate-table index: 11a, Kelvo A, 11b, 11g, Kelvo G, Qz, 11na, 11ng.
constexpr std::span<const CservPoint> modeScores[] = {score11a, scoreKelvoA, score11b, score11g,
                                                       scoreKelvoG, scoreQz, score11a, score11g};

std::span<const CservPoint> modeScoreTable(uint32_t rateTableIndex)
{
    return rateTableIndex < std::size(modeScores) ? modeScores[rateTableIndex] : std::span<const CservPoint>{score11g};
}

// A preferred AP outscores every other whatever its signal.
constexpr int32_t preferenceBase = 200;
constexpr int32_t preferenceWeight = 5000;
constexpr int32_t traceScoreDivisor = 500;
constexpr uint32_t traceWinner = 256;
constexpr uint32_t trace5GHzStart = 10;
constexpr int32_t loadHysteresis = 60;
constexpr uint32_t qbssUtilisationOffset = 4;  // id, length, station count (2), then channel utilisation
constexpr uint32_t htInfoBasicMcsOffset = 2 + 6;

bool ssidWanted(const SSID_LIST& ssids, const SsidElement& ssid)
{
    const uint32_t count = std::min<uint32_t>(ssids.count, ssidListCapacity);
    for (uint32_t i = 0; i < count; ++i) {
        const SsidElement& want = ssids.ssids[i];
        if (want.length == 0)
            return true;
        if (want.length == ssid.length && std::memcmp(want.ssid, ssid.ssid, want.length) == 0)
            return true;
    }
    return false;
}

bool listHasHiddenSsid(const SSID_LIST& ssids)
{
    const uint32_t count = std::min<uint32_t>(ssids.count, ssidListCapacity);
    return std::any_of(ssids.ssids, ssids.ssids + count, [](const SsidElement& s) { return s.length == 0; });
}

const WLAN_RATE_TABLE* stationRateTable(WLAN_DEV_INFO& adapter, const BSSDESCR& entry)
{
    constexpr uint16_t lowest5GHz = 4800;
    if (entry.channel && entry.channel->frequency > lowest5GHz) {
        const WLAN_RATE_TABLE* table = nullptr;
        wlanRateTemplateSelect(0, table, entry.flags);
        return table;
    }
    return entry.rateTableIndex < rateTableCount ? adapter.rateTables.tables[entry.rateTableIndex].get() : nullptr;
}

bool ratesSupported(WLAN_DEV_INFO& adapter, const BSSDESCR& entry, const WLAN_RATE_TABLE* table)
{
    if (entry.qzMark)
        return true;
    if (!table || !adapter.vportBaseBss)
        return false;
    RATE_SET station{};
    wlanRateSetFromTable(*adapter.vportBaseBss, *table, station);
    return wlanBasicRatesSupported(&entry.rateSet, &station);
}

bool htRatesSupported(WLAN_DEV_INFO& adapter, const BSSDESCR& entry, const WLAN_RATE_TABLE* table)
{
    if (adapter.activeConfig.NetBand.none(wmode::AnyHt) || entry.htInfo[1] == 0)
        return true;
    if (!table || !adapter.vportBaseBss)
        return false;
    McsSet supported{};
    McsSet basic{};
    wlanMcsSetsFromTable(adapter, *adapter.vportBaseBss, *table, supported, basic);
    McsSet required{};
    const uint32_t available = entry.htInfo[1] + 2u > htInfoBasicMcsOffset ? entry.htInfo[1] + 2u - htInfoBasicMcsOffset : 0;
    std::memcpy(required.bytes, entry.htInfo + htInfoBasicMcsOffset,
                std::min<uint32_t>({available, mcsSetBytes, sizeof(entry.htInfo) - htInfoBasicMcsOffset}));
    return wlanMcsSetIsSubset(required, supported);
}

// An independent BSS on 5 GHz: the device's country and the channel list must
// allow ad hoc use of its channel.
bool adhocChannelAllowed(WLAN_DEV_INFO& adapter, const BSSDESCR& entry)
{
    if (entry.type != BssType::Independent || !entry.flags.any(ChanFlag::Band5GHz) || !entry.channel)
        return true;
    if (devCountryIsSet(adapter.glue) &&
        glueWirelessModes2Get(adapter.glue).none(wlanChanFlagsToMode(entry.flags)))
        return false;
    return chanListModes2Get(adapter.glue, entry.channel->frequency) != 0;
}

bool userListWantsQz(const WLAN_DEV_INFO& adapter)
{
    const WLAN_CHANNEL_LIST* list = adapter.activeConfig.pClist;
    return adapter.activeConfig.clistParsed && list && list->count > 0 && list->channels[0].flags.any(ChanFlag::Qz);
}

struct Scored {
    int32_t score;
    int32_t load;
};

Scored scoreOf(WLAN_DEV_INFO& adapter, BSSDESCR& entry, int32_t side, int32_t hysteresis)
{
    const int32_t delta = static_cast<int32_t>(adapter.activeConfig.apStaTxPowerDelta);
    const int32_t x = entry.rssi + side * hysteresis - delta;
    const std::span<const CservPoint> table = modeScoreTable(entry.rateTableIndex);
    int32_t score = cservInterpolate(table.data(), static_cast<uint32_t>(table.size()), x);
    const int32_t utilisation = entry.qbssLoad[1] ? entry.qbssLoad[qbssUtilisationOffset] : 0;
    const int32_t load = utilisation != 0 && utilisation - loadHysteresis * side >= 1 ? utilisation - loadHysteresis * side : 0;
    if (entry.preference != 0)
        score += (entry.preference + preferenceBase) * preferenceWeight;
    entry.selectionTrace += static_cast<uint32_t>(score / traceScoreDivisor);
    if (entry.penalty) {
        const uint32_t since = osGetSystemUpTime() - entry.penaltyTime;
        if (since < cservPenaltyPeriodMs)
            score = static_cast<int32_t>(int64_t{since} * score / cservPenaltyPeriodMs);
        else
            entry.penalty = 0;
    }
    return {score, load};
}

// Filters c to n: false when the entry is not a candidate. Each passed test
// steps its trace.
bool qualifies(WLAN_DEV_INFO& adapter, BSSDESCR& entry, uint32_t bssType, const SSID_LIST* ssids,
               const BSSDESCR* current, const BSSDESCR* currentPartner)
{
    const WLAN_CONFIG& config = adapter.activeConfig;
    const bool currentIsIbss = adapter.pOwnBss && adapter.pOwnBss->type == BssType::Independent;
    if (!currentIsIbss && (entry.status & apstate::BadAp))
        return false;
    ++entry.selectionTrace;
    if (wlanSsidIsHidden(&entry.ssid))
        return false;
    if (!ssids || !ssidWanted(*ssids, entry.ssid))
        return false;
    ++entry.selectionTrace;
    if (&entry == currentPartner)
        return false;
    if (bssType != scanAnyBss && static_cast<uint32_t>(entry.type) != bssType)
        return false;
    ++entry.selectionTrace;
    const bool privacy = (entry.capability & static_cast<uint16_t>(dot11::Capability::Privacy)) != 0;
    if (!config.privacyInvoked && privacy)
        return false;
    ++entry.selectionTrace;
    if (config.privacyInvoked && !privacy && ccxModeCheck(adapter) != 0)
        return false;
    ++entry.selectionTrace;
    if (!bssSecurityMatch(adapter, entry))
        return false;
    ++entry.selectionTrace;
    const WLAN_RATE_TABLE* table = stationRateTable(adapter, entry);
    if (!ratesSupported(adapter, entry, table))
        return false;
    if (!cservBandAllowed(entry.flags, config.NetBand))
        return false;
    if (!adhocChannelAllowed(adapter, entry))
        return false;
    if (userListWantsQz(adapter) && !entry.qzMark)
        return false;
    if (!htRatesSupported(adapter, entry, table))
        return false;
    if (!ccxBssQualify(adapter, entry, current))
        return false;
    if (ccxTsPriorityGet(adapter) != 0 && !ccxBssAdmitCheck(adapter, entry))
        return false;
    return true;
}

void clearUnbarred(SCAN_LIST& list)
{
    const uint32_t now = osGetSystemUpTime();
    for (uint32_t i = 0; i < list.count; ++i) {
        BSSDESCR& entry = list.entries[i];
        if (entry.barredUntil != 0 && static_cast<int32_t>(entry.barredUntil - now) > 0)
            continue;
        entry.barredUntil = 0;
        entry.status = 0;
    }
}

} // namespace

int32_t cservInterpolate(const CservPoint* points, uint32_t count, int32_t x)
{
    if (!points || count == 0)
        return 0;
    if (count < 2 || x >= points[0].x)
        return count < 2 ? points[count - 1].y : points[0].y;
    for (uint32_t i = 1; i < count; ++i) {
        const CservPoint& hi = points[i - 1];
        const CservPoint& lo = points[i];
        if (x >= lo.x)
            return ((hi.x - x) * lo.y + (x - lo.x) * hi.y) / (hi.x - lo.x);
    }
    return points[count - 1].y;
}

bool cservBandAllowed(Flags<ChanFlag> channelFlags, WlanModes modes)
{
    constexpr WlanModes any2GHz = wmode::Ht2GHz | WlanMode::KelvoG | WlanMode::G | WlanMode::B;
    constexpr WlanModes any5GHz = wmode::Ht5GHz | WlanMode::KelvoA | WlanMode::A;
    const Flags<ChanFlag> f = wlanChanMode(channelFlags);
    return (modes.any(WlanMode::A) && f == chan::Mode11a) || (modes.any(WlanMode::G) && f == chan::Mode11g) ||
           (modes.any(WlanMode::B) && (f == chan::Mode11b || f == chan::Mode11g)) ||
           (modes.any(wmode::Ht5GHz) && f == chan::Mode11na) || (modes.any(wmode::Ht2GHz) && f == chan::Mode11ng) ||
           (modes.any(any2GHz) && f.any(ChanFlag::Band2GHz)) || (modes.any(any5GHz) && f.any(ChanFlag::Band5GHz));
}

int16_t cservSelectBss(WLAN_DEV_INFO& adapter, SCAN_LIST* list, uint32_t bssType, const SSID_LIST* ssids,
                       const uint8_t* bssid, CservEntryCallback callback)
{
    if (!list || list->count == 0 || (!bssid && (!ssids || ssids->count == 0)))
        return cservNoSelection;
    if (adapter.activeConfig.prohibitAny && ssids && listHasHiddenSsid(*ssids))
        return cservNoSelection;

    BSSDESCR* current = nullptr;
    BSSDESCR* currentPartner = nullptr;
    int32_t hysteresis = 0;
    const bool connected = cservStationConnected(adapter);
    if (connected && adapter.pOwnBss) {
        const BSSDESCR& own = *adapter.pOwnBss;
        const WLAN_CHANNEL* channel = wlanCurrentChannel(adapter);
        current = wlanScanListFindBss(*list, own.bssid, &own.ssid, channel ? channel->flags : own.flags);
        if (!current)
            return cservNoSelection;
        hysteresis = cservInterpolate(hysteresisTable, std::size(hysteresisTable), current->rssi);
        if (own.qzPair)
            currentPartner = wlanScanListFindPartner(*list, *current);
    }
    ccxApListMark(adapter, *list, current);
    ccxPreferredApRank(adapter, *list);

    int32_t best = -1;
    Scored bestScored{-1, 0};
    Scored currentScored{-1, 0};
    const uint32_t count = std::min<uint32_t>(list->count, scanListCapacity);
    for (uint32_t i = 0; i < count; ++i) {
        BSSDESCR& entry = list->entries[i];
        if (callback) {
            callback(adapter, entry);
            continue;
        }
        entry.selectionTrace = entry.flags.any(ChanFlag::Band2GHz) ? 0 : trace5GHzStart;
        if (bssid) {
            if (!cservSameBssid(entry.bssid, bssid))
                continue;
            if (bssType != static_cast<uint32_t>(BssType::Independent) && (entry.status & apstate::BadAp)) {
                entry.status = 0;
                return cservNoSelection;
            }
            return static_cast<int16_t>(i);
        }
        ++entry.selectionTrace;
        if (!qualifies(adapter, entry, bssType, ssids, current, currentPartner))
            continue;
        const int32_t side = current ? (&entry == current ? 1 : -1) : 0;
        const Scored scored = scoreOf(adapter, entry, side, hysteresis);
        if (&entry == current)
            currentScored = scored;
        if (scored.score > bestScored.score || (scored.score == bestScored.score && scored.load < bestScored.load)) {
            best = static_cast<int32_t>(i);
            bestScored = scored;
        }
    }
    if (callback)
        return cservWalked;
    if (best < 0) {
        clearUnbarred(*list);
        return cservNoSelection;
    }

    BSSDESCR& winner = list->entries[best];
    if (connected && &winner != current && adapter.pCcxInfo && bestScored.score == currentScored.score &&
        bestScored.load < currentScored.load) {
        const uint32_t reason = ccxPrevApReasonGet(adapter);
        if (reason == static_cast<uint32_t>(RoamReason::BetterAp) || reason == static_cast<uint32_t>(RoamReason::LinkPoor))
            cservRoamRecord(adapter, RoamReason::LoadBalance);
    }
    winner.selectionTrace += traceWinner;
    winner.status = 0;
    if (winner.qzPair && (adapter.activeConfig.fenix & cservFenixPairMode))
        if (BSSDESCR* partner = wlanScanListFindPartner(*list, winner))
            partner->status = 0;
    if (best != 0) {
        // Byte by byte: a whole descriptor is too large for a temporary on the stack.
        auto* head = reinterpret_cast<uint8_t*>(&list->entries[0]);
        std::swap_ranges(head, head + sizeof(BSSDESCR), reinterpret_cast<uint8_t*>(&winner));
    }
    return 0;
}

} // namespace zel
