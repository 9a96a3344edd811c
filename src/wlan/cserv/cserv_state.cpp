// The link state, time-outs, power requests and link watch that connection
// services share.

#include "wlan/cserv/cserv_state.h"

#include <cstring>

#include "ndis/adapter.h"
#include "platform/ndis.h"
#include "common/lmac/device/glue/glue.h"
#include "security/ccx/ccx_station.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

constexpr uint32_t exchangeTimeoutMs = 150;
constexpr uint32_t exchangeTimeoutQzMs = 1500;
constexpr uint32_t debugLogCode = 0x40000000;
constexpr ULONG debugLogValues = 4;

} // namespace

bool cservStationAssociated(const WLAN_DEV_INFO& adapter)
{
    const SIB* own = adapter.pOwnSib;
    return own && own->flags.all(NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined);
}

bool cservIndependentBss(const WLAN_DEV_INFO& adapter)
{
    if (adapter.pOwnBss && adapter.pOwnBss->type != BssType{})
        return adapter.pOwnBss->type == BssType::Independent;
    return adapter.activeConfig.bssType == static_cast<uint32_t>(BssType::Independent);
}

bool cservStationConnected(const WLAN_DEV_INFO& adapter)
{
    const SIB* own = adapter.pOwnSib;
    if (!own)
        return false;
    return cservIndependentBss(adapter) ? own->flags.all(NodeFlag::Joined) : cservStationAssociated(adapter);
}

uint32_t cservDwellMultiplier(const CSERV_INFO& cs)
{
    if (!cs.dwellTable || cs.dwellStep >= cs.dwellTableCount)
        return 1;
    return cs.dwellTable[cs.dwellStep].multiplier;
}

uint32_t cservExchangeTimeoutMs(const WLAN_DEV_INFO& adapter)
{
    const bool qz = adapter.pOwnBss && adapter.pOwnBss->qzMark;
    return (qz ? exchangeTimeoutQzMs : exchangeTimeoutMs) * cservDwellMultiplier(*adapter.cserv);
}

uint16_t cservListenInterval(const WLAN_DEV_INFO& adapter)
{
    const uint32_t interval = adapter.pOwnBss ? adapter.pOwnBss->beaconInterval : 0;
    if (interval == 0)
        return 0;
    return static_cast<uint16_t>((powerListenInterval(adapter) + interval - 1) / interval);
}

void cservLinkWatchArm(CSERV_INFO& cs)
{
    if (cs.linkWatchLeft == 0)
        cs.linkWatchLeft = cs.linkWatchReload;
}

Status cservPowerLevel(WLAN_DEV_INFO& adapter, PowerLevel level)
{
    return powerSet(adapter, static_cast<uint32_t>(PowerSource::Level), static_cast<uint32_t>(level), 0, nullptr);
}

Status cservPowerSource(WLAN_DEV_INFO& adapter, PowerSource source, PowerSourceValue value, uint32_t sendFlag)
{
    return powerSet(adapter, static_cast<uint32_t>(source), static_cast<uint32_t>(value), sendFlag, nullptr);
}

void cservSleepVoteRelease(WLAN_DEV_INFO& adapter)
{
    CSERV_INFO& cs = *adapter.cserv;
    if (!cs.sleepVoteHeld)
        return;
    cservPowerSource(adapter, PowerSource::ForceSleep, PowerSourceValue::DISABLE, 0);
    cs.sleepVoteHeld = 0;
    cs.sleepLeft = 0;
}

void cservDebugLog(WLAN_DEV_INFO& adapter, const uint8_t* bssid, uint32_t tag)
{
    if (!adapter.activeConfig.debugMode || !bssid || !adapter.pOsDevInfo)
        return;
    const ULONG low = bssid[0] | bssid[1] << 8 | bssid[2] << 16 | static_cast<ULONG>(bssid[3]) << 24;
    const ULONG high = bssid[4] | bssid[5] << 8;
    NdisWriteErrorLogEntry(adapter.pOsDevInfo->miniportAdapterHandle, static_cast<NDIS_ERROR_CODE>(debugLogCode),
                           debugLogValues, low, high, static_cast<ULONG>(tag), ULONG{0});
}

} // namespace zel

namespace zel {

void cservRoamRecord(WLAN_DEV_INFO& adapter, RoamReason reason)
{
    ccxPrevApRecord(adapter, static_cast<uint32_t>(reason));
}

bool cservBtCoexBusy(WLAN_DEV_INFO& adapter)
{
    constexpr uint32_t coexQuiet = 1;
    constexpr uint32_t coexBusy = 2;
    const uint32_t state = devBtCoexActive(adapter.glue);
    return state == coexQuiet || state == coexBusy;
}

bool cservKelvoRateInUse(WLAN_DEV_INFO& adapter)
{
    const WLAN_CHANNEL* channel = wlanCurrentChannel(adapter);
    if (!channel || !wlanMakerCapsOf(adapter.pOwnBss).capable)
        return false;
    const RateTableIndex index = wlanRateTableIndex(adapter, channel->flags);
    return index == RateTableIndex::KelvoG || index == RateTableIndex::KelvoA;
}

bool cservSameBssid(const uint8_t* a, const uint8_t* b)
{
    return std::memcmp(a, b, 6) == 0;
}

void cservCurrentBssSet(WLAN_DEV_INFO& adapter, const BSSDESCR& entry)
{
    BSSDESCR* current = adapter.pOwnBss;
    if (!current || current == &entry)
        return;
    std::memcpy(static_cast<void*>(current), &entry, sizeof(BSSDESCR));
    current->savedIes = nullptr;
    current->savedIesLength = 0;
}

} // namespace zel
