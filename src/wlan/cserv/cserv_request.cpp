// The requests of connection services that start one step of the connect
// sequence, each guarded by the operation word, and the small services the other
// layers ask of them.

#include <cstring>

#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_station.h"
#include "security/ccx/measurement.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/cserv/cserv_state.h"
#include "wlan/mlme/assoc.h"
#include "wlan/mlme/auth.h"
#include "wlan/mlme/join.h"
#include "wlan/mlme/mlme.h"
#include "wlan/mlme/sme_callbacks.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan.h"
#include "wlan/scan/scan_table.h"

namespace zel {
namespace {

constexpr uint16_t reasonAuthInvalid = 2;
constexpr uint32_t dwellFirstActiveMs = 50;
constexpr uint32_t dwellMs = 105;

} // namespace

const char* cservOperationName(uint32_t operation)
{
    using namespace cservop;
    struct Name {
        uint32_t operation;
        const char* name;
    };
    static constexpr Name names[] = {
        {0, "idle"},
        {Scan, "scan"},
        {Scan | Join | Authenticate | Associate, "connect-scan"},
        {Join | Authenticate | Associate, "join+auth+assoc"},
        {Join | Authenticate | Reassociate, "join+auth+reassoc"},
        {Authenticate | Associate, "auth+assoc"},
        {Authenticate | Reassociate, "auth+reassoc"},
        {Associate, "assoc"},
        {Reassociate, "reassoc"},
        {Join, "join"},
    };
    for (const Name& n : names)
        if (n.operation == operation)
            return n.name;
    return "steps";
}

SCAN_LIST* cservScanList(WLAN_DEV_INFO& adapter)
{
    return adapter.cserv ? &adapter.cserv->scanList : nullptr;
}

void cservProfileSave(WLAN_DEV_INFO& adapter, const SSID_LIST& profile)
{
    if (adapter.cserv)
        adapter.cserv->connectSsids = profile;
}

Status cservScanStart(WLAN_DEV_INFO& adapter, uint32_t scanType, uint32_t operationBits, uint8_t seenOnly)
{
    CSERV_INFO& cs = *adapter.cserv;
    if (cs.operation != 0)
        return Status::Busy;
    if (cs.disassocSeen && !seenOnly) {
        cs.disassocSeen = 0;
        wlanChanListClearSeen(adapter);
    }
    SCAN_CHAN_ORDER* order = nullptr;
    if (!succeeded(wlanInitScanList(adapter, adapter.activeConfig.pClist, order, seenOnly != 0))) {
        wlanScanChanListFree(order);
        return Status::WrongState;
    }
    if (cs.ledScanMark) {
        devLedScanStart(adapter.glue);
        cs.ledScanMark = 0;
    }
    if (cs.budgetArm) {
        cs.scanBudgetLeft = cs.scanBudget;
        cs.budgetArm = 0;
    }
    cservSleepVoteRelease(adapter);

    cs.operation = operationBits | cservop::Scan;
    cs.attemptsExhausted = 0;
    if (seenOnly)
        cs.seenOnlyScan = 1;
    // A scan that never started sends no confirm to end this step.
    const auto notStarted = [&cs](Status status) {
        cs.operation = 0;
        cs.seenOnlyScan = 0;
        return status;
    };
    if (devVapListen(adapter.glue, 0) != 0) {
        wlanScanChanListFree(order);
        return notStarted(Status::WrongState);
    }
    const uint32_t m = cservDwellMultiplier(cs);
    const BSSDESCR* current = adapter.pOwnBss;
    const Status status = wlanScanRequest(adapter, scanAnyBss, current ? current->bssid : nullptr, &cs.connectSsids,
                                          scanType, order, dwellFirstActiveMs * m, dwellMs * m, dwellMs * m,
                                          dwellMs * m, seenOnly != 0);
    wlanScanChanListFree(order);
    return succeeded(status) ? Status::Accepted : notStarted(status);
}

Status cservScanRequest(WLAN_DEV_INFO& adapter, uint32_t scanType, uint8_t seenOnly)
{
    CSERV_INFO& cs = *adapter.cserv;
    if (cs.operation != 0)
        return Status::Busy;
    ++cs.requestCount;
    return cservScanStart(adapter, scanType, cservop::Join | cservop::Authenticate | cservop::Associate, seenOnly);
}

Status cservAuthRequest(WLAN_DEV_INFO& adapter)
{
    CSERV_INFO& cs = *adapter.cserv;
    if (cs.operation != 0)
        return Status::Busy;
    ++cs.requestCount;
    cs.operation = cservop::Authenticate | cservop::Associate;
    const BSSDESCR* current = adapter.pOwnBss;
    const Status status = wlanSendAuthRequest(adapter, current ? current->bssid : nullptr, cservAuthAlgorithm(adapter),
                                              cservExchangeTimeoutMs(adapter));
    if (succeeded(status))
        return Status::Accepted;
    // Nothing was sent, so no confirm will end this step.
    cs.operation = 0;
    return status;
}

Status cservAssocRequest(WLAN_DEV_INFO& adapter, uint32_t timeoutMs, uint16_t listenInterval)
{
    CSERV_INFO& cs = *adapter.cserv;
    if (cs.operation != 0)
        return Status::Busy;
    ++cs.requestCount;
    cs.operation = cservop::Associate;
    const BSSDESCR* current = adapter.pOwnBss;
    const Status status = wlanAssocRequestStart(adapter, current ? current->bssid : nullptr, timeoutMs,
                                                adapter.pOwnSib, listenInterval);
    if (succeeded(status))
        return Status::Accepted;
    const STA_SME_CALLBACKS* table = wlanSmeCallbacks(adapter);
    if (table && table->assocConfirm)
        table->assocConfirm(adapter, 1, 0);
    return status;
}

Status cservRejoin(WLAN_DEV_INFO& adapter)
{
    CSERV_INFO& cs = *adapter.cserv;
    if (cs.operation != 0)
        return Status::Busy;
    cs.operation = cservop::Join;
    BSSDESCR* current = adapter.pOwnBss;
    const Status status = wlanJoinBss(adapter, current, cservJoinBeacons * (current ? current->beaconInterval : 0));
    if (succeeded(status))
        return Status::Accepted;
    cs.operation = 0;
    return status;
}

void cservDeauthCurrent(WLAN_DEV_INFO& adapter)
{
    const BSSDESCR* current = adapter.pOwnBss;
    if (current)
        wlanSendDeauth(adapter, adapter.vportBaseBss, current->bssid, reasonAuthInvalid, 1);
}

uint16_t cservAuthAlgorithm(const WLAN_DEV_INFO& adapter)
{
    const WLAN_CONFIG& config = adapter.activeConfig;
    if (config.leapEnabled)
        return authalg::NetworkEap;
    if (config.privacyInvoked && !config.authOpenFirst)
        return authalg::SharedKey;
    return authalg::Open;
}

void cservScanAbort(WLAN_DEV_INFO& adapter)
{
    CSERV_INFO* cs = adapter.cserv;
    if (!cs)
        return;
    cs->scanPhase = 0;
    cs->operation = 0;
    cs->bkActive = 0;
    cservBkPowerRelease(adapter, false);
    wlanScanAbort(adapter);
}

bool cservScanExtend(WLAN_DEV_INFO& adapter, uint32_t dwellMs)
{
    CSERV_INFO* cs = adapter.cserv;
    if (!cs || !(cs->bkActive & 1))
        return true;
    if (cs->bkReason == cservBkOther && dwellMs > adapter.activeConfig.bkScanMaxDeferralTime)
        return false;
    const uint32_t ticks = (adapter.activeConfig.minHomeChannelTime + dwellMs) / cservPollTickMs + 1;
    if (ticks > cs->bkStepCountdown)
        cs->bkStepCountdown = ticks;
    return true;
}

uint32_t cservScanType(const WLAN_DEV_INFO& adapter)
{
    const CSERV_INFO* cs = adapter.cserv;
    return cs && (cs->bkActive & 1) ? cs->bkReason : 0;
}

void cservFormerBssLost(WLAN_DEV_INFO& adapter)
{
    if (adapter.cserv)
        adapter.cserv->formerBssLost = 1;
}

void cservStampActivity(WLAN_DEV_INFO& adapter)
{
    if (adapter.cserv)
        adapter.cserv->lastActivity = osGetSystemUpTime();
}

bool cservRecentTraffic(const WLAN_DEV_INFO& adapter)
{
    const CSERV_INFO* cs = adapter.cserv;
    if (!cs)
        return false;
    if (adapter.pOsDevInfo) {
        const TrafficRates& rates = adapter.pOsDevInfo->threads.rates;
        if (rates.sendRate + rates.txFrameRate > adapter.activeConfig.scanPendingCriterion)
            return true;
    }
    if (adapter.power.heldPsFrame)
        return true;
    return osGetSystemUpTime() - cs->lastActivity < adapter.power.inactivityReload * cservPollTickMs;
}

void cservPollCountdownReset(WLAN_DEV_INFO& adapter, uint32_t mode)
{
    CSERV_INFO* cs = adapter.cserv;
    if (!cs)
        return;
    if (mode == 0)
        cs->linkWatchLeft = cs->linkWatchReload;
    else if (mode == 1)
        cservLinkWatchArm(*cs);
}

} // namespace zel
