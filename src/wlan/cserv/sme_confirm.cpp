// The SME callbacks: each MLME confirm moves the connect sequence on, or ends
// the attempt, marks the BSS and widens the dwell.

#include <algorithm>
#include <cstring>

#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/indication.h"
#include "ndis/os/os_memory.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_station.h"
#include "security/leap/leap.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/country.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/cserv/cserv_state.h"
#include "wlan/mlme/assoc.h"
#include "wlan/mlme/auth.h"
#include "wlan/mlme/join.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_list.h"
#include "wlan/scan/scan_table.h"

namespace zel {
namespace {

using namespace cservop;

constexpr uint32_t emptyScanStatus = 4;
constexpr uint32_t barMs = 5000;
constexpr int32_t rssiFloor = -20;
constexpr uint8_t countryElementId = 7;
constexpr uint32_t acSourceOnMains = 2;

// Association refusals for capabilities or rates the station lacks: the BSS is
// barred for a while.
constexpr uint16_t barringStatuses[] = {10, 13, 15, 18, 19};

BSSDESCR* currentEntry(WLAN_DEV_INFO& adapter)
{
    const BSSDESCR* current = adapter.pOwnBss;
    if (!current)
        return nullptr;
    const WLAN_CHANNEL* channel = wlanCurrentChannel(adapter);
    return wlanScanListFindBss(adapter.cserv->scanList, current->bssid, &current->ssid,
                               channel ? channel->flags : current->flags);
}

const uint8_t* currentBssid(const WLAN_DEV_INFO& adapter)
{
    return adapter.pOwnBss ? adapter.pOwnBss->bssid : nullptr;
}

void dwellWiden(CSERV_INFO& cs)
{
    if (cs.dwellStep + 1 < cs.dwellTableCount)
        ++cs.dwellStep;
}

bool connectedToOs(const WLAN_DEV_INFO& adapter) { return adapter.pOsDevInfo && adapter.pOsDevInfo->connected; }

void mediaConnect(WLAN_DEV_INFO& adapter)
{
    if (connectedToOs(adapter))
        return;
    devLedState(adapter.glue, cservLedConnected);
    osIndicateConnectStatus(adapter, 1);
}

// The BSS of the adopted country in the current BSS's band lends the adapter its
// Country element.
void countryElementTake(WLAN_DEV_INFO& adapter, const BSSDESCR& joined)
{
    if (!adapter.countryApplied)
        return;
    CSERV_INFO& cs = *adapter.cserv;
    const uint8_t* bssid = joined.flags.any(ChanFlag::Band5GHz) ? cs.countryBss5 : cs.countryBss2;
    const BSSDESCR* carrier = wlanScanListFindBssid(adapter, bssid);
    if (carrier && carrier->country[0] == countryElementId)
        std::memcpy(adapter.countryElement, carrier->country, sizeof(adapter.countryElement));
}

void scanFailed(WLAN_DEV_INFO& adapter)
{
    CSERV_INFO& cs = *adapter.cserv;
    cs.operation = 0;
    if (adapter.pOsDevInfo && adapter.pOsDevInfo->oidPrivacyFlag && !cservStationAssociated(adapter) &&
        cs.seenOnlyScan) {
        cs.seenOnlyScan = 0;
        cservScanRequest(adapter, adapter.activeConfig.scanType, 0);
        return;
    }
    cs.seenOnlyScan = 0;
    if (cs.dwellStep + 1 >= cs.dwellTableCount) {
        cs.attemptsExhausted = 1;
        return;
    }
    ++cs.dwellStep;
    cservScanRequest(adapter, adapter.activeConfig.scanType, 0);
}

void assocConfirmed(WLAN_DEV_INFO& adapter, uint16_t status, uint8_t timedOut, bool reassociation)
{
    CSERV_INFO* csp = adapter.cserv;
    if (!csp)
        return;
    CSERV_INFO& cs = *csp;
    ccxAssocStatusSet(&adapter, status);
    const uint8_t* bssid = currentBssid(adapter);
    SIB* node = bssid ? wlanSibFind(adapter, bssid) : nullptr;
    BSSDESCR* entry = currentEntry(adapter);

    if (status == 0 && !timedOut) {
        if (adapter.activeConfig.leapCredsFromOid && node) {
            leapStart(adapter);
        } else {
            osIndicateConnectStatus(adapter, 1);
            cs.requestCount = 0;
            // The link is back before the OS heard it was lost: the pending
            // disconnection is not reported.
            cs.linkWatchLeft = 0;
        }
        ccxAssocDone(adapter, reassociation ? 1 : 0);
        if (!reassociation) {
            ccxFlagSet(adapter, 0);
            cservDebugLog(adapter, bssid, cservtag::Association);
            if (adapter.qosAssociated)
                cservDebugLog(adapter, bssid, cservtag::QosAssociation);
        }
        if (adapter.pOwnBss && adapter.pOwnBss->rssi != 0 && adapter.pOwnSib) {
            adapter.pOwnSib->link.beaconRssi = adapter.pOwnBss->rssi * cservRssiScale;
            devBeaconRssiUpdate(adapter.glue);
        }
        if (entry)
            entry->penalty = 0;
        cservConnected(adapter);
    } else {
        if (!timedOut) {
            if (ccxFrameLogEnabled(adapter))
                osIndicateAssocStatusCode(adapter, status);
            ccxRoamReportIndicate(adapter);
            ccxPrevApRecord(adapter, ccxStatusToReason(status));
        }
        dwellWiden(cs);
        if (!reassociation && adapter.activeConfig.leapEnabled)
            ccxAuthFailedCb(adapter, bssid, status);
        if (connectedToOs(adapter))
            cservLinkWatchArm(cs);
        if (!timedOut || cs.requestCount >= cs.requestLimit) {
            if (entry) {
                entry->status |= apstate::BadAp;
                if (!reassociation && std::find(std::begin(barringStatuses), std::end(barringStatuses), status) !=
                                          std::end(barringStatuses)) {
                    const uint32_t until = osGetSystemUpTime() + barMs;
                    if (entry->barredUntil == 0 || static_cast<int32_t>(until - entry->barredUntil) > 0)
                        entry->barredUntil = until;
                }
            }
            cs.requestCount = cs.requestLimit;
        }
    }
    cs.operation = 0;
}

} // namespace

void cservConnected(WLAN_DEV_INFO& adapter)
{
    CSERV_INFO& cs = *adapter.cserv;
    cs.dwellStep = 0;
    cs.budgetArm = 1;
    wlanSsidListClear(adapter.auxSsidList);
    osIndicateSendResourcesAvailable(adapter);
    SIB* own = adapter.pOwnSib;
    if (own && adapter.pOwnBss && adapter.pOwnBss->rssi >= rssiFloor) {
        const int32_t rssi = adapter.pOwnBss->rssi;
        int32_t& average = own->link.beaconRssi;
        average = average == sibNoRssi ? rssi * cservRssiScale : (rssi * cservRssiScale + 9 * average) / 10;
    }
    const uint32_t ac = adapter.powerPresets.values[static_cast<uint32_t>(PowerSource::Ac) - 1];
    if (adapter.activeConfig.smpsEnable && ac >= acSourceOnMains && !cservIndependentBss(adapter)) {
        adapter.power.rxChain.tracking = 1;
        adapter.power.rxChain.first = 1;
    }
}

void staSmeScanCallback(WLAN_DEV_INFO& adapter, SCAN_LIST* list, uint32_t status, uint32_t aborted, uint32_t merged)
{
    CSERV_INFO* csp = adapter.cserv;
    if (!csp)
        return;
    CSERV_INFO& cs = *csp;
    const WLAN_CONFIG& config = adapter.activeConfig;
    if (config.bssType == static_cast<uint32_t>(BssType::Independent) && adapter.pOwnSib &&
        adapter.pOwnSib->flags.all(NodeFlag::Joined) && adapter.pOwnBss)
        wlanScanListUpdate(adapter, *adapter.pOwnBss, cs.scanList, false);
    if (status == 0 && list) {
        const uint32_t count = std::min<uint32_t>(list->count, scanListCapacity);
        for (uint32_t i = 0; i < count; ++i) {
            BSSDESCR& entry = list->entries[i];
            wlanScanListUpdate(adapter, entry, cs.scanList, false);
            wlanScanListSaveIes(adapter, entry, cs.scanList, entry.savedIes, entry.savedIesLength);
        }
        cservCurrentRssiUpdate(adapter);
    }
    devLedScanEnd(adapter.glue);
    if (aborted)
        return;

    cs.pairMode = (config.fenix & cservFenixPairMode) ? 1 : 0;
    if (merged)
        cs.scanConfirmMark = 1;
    if (!list || list->count == 0)
        status = emptyScanStatus;
    cs.lastScanTime = osGetSystemUpTime();
    if (cs.operation == 0)
        return;
    cs.operation &= ~Scan;

    if (cs.bkActive & 1) {
        cs.operation = 0;
        cs.scanPhase = 0;
        cservBkPowerRelease(adapter, true);
        cs.bkStepCountdown = cs.bkStepPeriod;
        ccxMeasTimerArm(adapter);
        return;
    }

    if (cservCountryFromScan(adapter, &cs.scanList) == CountryScanResult::Adopted)
        cservScanListPrune(adapter);
    const int16_t i = cservSelectBss(adapter, &cs.scanList, config.bssType, &cs.connectSsids, nullptr, nullptr);

    if (i < 0 && config.bssType == static_cast<uint32_t>(BssType::Independent) && cservDwellMultiplier(cs) != 0 &&
        (cs.operation & Join) && cs.connectSsids.count > 0 && cs.connectSsids.ssids[0].length != 0) {
        const Status started = cservStartIbss(adapter, cs.connectSsids.ssids[0], cs.scanList);
        cs.operation = 0;
        if (succeeded(started))
            cservConnected(adapter);
        cs.seenOnlyScan = 0;
        return;
    }
    if (status == 0 && i >= 0) {
        cs.seenOnlyScan = 0;
        cs.dwellStep = 0;
        if (cs.operation & Join) {
            cservCurrentBssSet(adapter, cs.scanList.entries[i]);
            BSSDESCR* current = adapter.pOwnBss;
            if (current && current->type == BssType::Independent) {
                cs.operation &= ~(Authenticate | Associate | Reassociate);
            } else if (current) {
                countryElementTake(adapter, *current);
                wlanChanListFixup(adapter);
            }
            if (current && succeeded(wlanJoinBss(adapter, current, cservJoinBeacons * current->beaconInterval)))
                return;
        } else if (cs.connectMode == CservConnectMode::None) {
            return;
        }
    }
    scanFailed(adapter);
}

void staSmeJoinCallback(WLAN_DEV_INFO& adapter, uint32_t status)
{
    CSERV_INFO* csp = adapter.cserv;
    if (!csp || csp->operation == 0)
        return;
    CSERV_INFO& cs = *csp;
    cs.operation &= ~Join;
    const bool joined = status == 0;
    if (cservIndependentBss(adapter)) {
        cs.operation &= ~(Join | Authenticate | Associate | Reassociate);
        if (joined) {
            mediaConnect(adapter);
            cs.linkWatchLeft = 0;
            cservConnected(adapter);
        }
    }
    if (joined) {
        if (!(cs.operation & Authenticate))
            return;
        const Status sent = wlanSendAuthRequest(adapter, currentBssid(adapter), cservAuthAlgorithm(adapter),
                                                cservExchangeTimeoutMs(adapter));
        if (succeeded(sent))
            return;
    }
    cs.operation = 0;
    cservLinkWatchArm(cs);
    cservReselect(adapter);
}

void staSmeAuthCallback(WLAN_DEV_INFO& adapter, const uint8_t* peer, uint16_t algorithm, uint16_t status,
                        uint8_t timedOut)
{
    CSERV_INFO* csp = adapter.cserv;
    if (!csp)
        return;
    CSERV_INFO& cs = *csp;
    const WLAN_CONFIG& config = adapter.activeConfig;
    BSSDESCR* entry = currentEntry(adapter);
    const bool failed = timedOut || status != 0;
    if (failed) {
        if (connectedToOs(adapter))
            cservLinkWatchArm(cs);
        if (entry)
            entry->status |= (entry->status & apstate::ApRetry) ? apstate::BadAp : apstate::ApRetry;
    }
    if (cs.operation == 0)
        return;
    cs.operation &= ~Authenticate;

    const uint32_t timeoutMs = cservExchangeTimeoutMs(adapter);
    bool requestFailed = false;
    const auto retry = [&](uint16_t with) {
        cs.operation |= Authenticate;
        requestFailed = !succeeded(wlanSendAuthRequest(adapter, currentBssid(adapter), with, timeoutMs));
    };
    if (failed) {
        bool retried = false;
        if (algorithm == authalg::SharedKey && !config.authOpenFirst && config.authOpen) {
            retry(authalg::Open);
            retried = true;
        } else if (algorithm == authalg::Open && config.authOpenFirst && config.authShared) {
            retry(authalg::SharedKey);
            retried = true;
        } else if (algorithm == authalg::NetworkEap) {
            ccxAuthFailedCb(adapter, peer, status);
        }
        if (!retried && status != 0)
            cs.operation = 0;
    } else if (cs.operation & (Associate | Reassociate)) {
        const BSSDESCR* current = adapter.pOwnBss;
        if (!current || current->beaconInterval == 0) {
            if (entry)
                entry->status |= apstate::BadAp;
            return;
        }
        const uint16_t listen = cservListenInterval(adapter);
        const Status sent =
            (cs.operation & Associate)
                ? wlanAssocRequestStart(adapter, current->bssid, timeoutMs, adapter.pOwnSib, listen)
                : wlanReassocRequestStart(adapter, current->bssid, timeoutMs, adapter.pOwnSib, listen);
        requestFailed = !succeeded(sent);
    }
    if (timedOut || requestFailed || cs.operation == 0) {
        cs.operation = 0;
        dwellWiden(cs);
    }
}

void staSmeAssocCallback(WLAN_DEV_INFO& adapter, uint16_t status, uint8_t timedOut)
{
    assocConfirmed(adapter, status, timedOut, false);
}

void staSmeReassocCallback(WLAN_DEV_INFO& adapter, uint16_t status, uint8_t timedOut)
{
    assocConfirmed(adapter, status, timedOut, true);
}

void staSmeDeauthIndCallback(WLAN_DEV_INFO& adapter, const uint8_t*, uint16_t reason)
{
    constexpr uint16_t reasonsThatEndTheBss[] = {1, 2, 3};
    cservDebugLog(adapter, currentBssid(adapter), cservtag::Deauthentication);
    const bool keep = std::find(std::begin(reasonsThatEndTheBss), std::end(reasonsThatEndTheBss), reason) ==
                      std::end(reasonsThatEndTheBss);
    cservLinkDown(adapter, 1, keep ? 1 : 0, 1);
}

void staSmeDisassocIndCallback(WLAN_DEV_INFO& adapter, const uint8_t*, uint16_t reason)
{
    constexpr uint16_t reasonLeaving = 8;
    cservLinkDown(adapter, 1, reason != reasonLeaving ? 1 : 0, 1);
}

void staSmeDisassocCallback(WLAN_DEV_INFO& adapter, const uint8_t*, uint16_t reason)
{
    CSERV_INFO* cs = adapter.cserv;
    if (!cs)
        return;
    if (reason == 0)
        cservLinkWatchArm(*cs);
    cs->disassocSeen = 1;
}

void staSmeStartCallback(WLAN_DEV_INFO& adapter, uint32_t status)
{
    CSERV_INFO* cs = adapter.cserv;
    if (!cs || cs->operation == 0)
        return;
    cs->operation &= ~Join;
    if (status != 0)
        cs->operation = 0;
}

} // namespace zel
