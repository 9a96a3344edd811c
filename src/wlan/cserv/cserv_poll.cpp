// The 100 ms connection poll: it runs the link watch down, steps the background
// scan, notices a dead link, roams, and restarts the connect sequence where the
// own node's state says it stands. Reselection and beacon misses live here too.

#include <algorithm>
#include <cstring>

#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/indication.h"
#include "ndis/os/os_memory.h"
#include "ndis/radio.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_station.h"
#include "security/pmkid_candidate.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_change.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/cserv/cserv_state.h"
#include "wlan/cserv/rssi_track.h"
#include "wlan/mlme/action.h"
#include "wlan/mlme/join.h"
#include "wlan/mlme/probe.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/power/rx_chain.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan.h"
#include "wlan/scan/scan_list.h"
#include "wlan/scan/scan_table.h"

namespace zel {
namespace {

constexpr uint32_t roamLevelBackground = 3;
constexpr uint32_t ledDisconnected = 0;
constexpr uint32_t packetFilterPromiscuous = 0x20;
constexpr uint32_t chipResetForHang = 0;

bool ccxBkScanFlag(WLAN_DEV_INFO& adapter)
{
    const bool set = ccxFlagGet(adapter) != 0;
    if (set)
        ccxFlagSet(adapter, 0);
    return set;
}

void linkWatchTick(WLAN_DEV_INFO& adapter, CSERV_INFO& cs)
{
    if (cs.linkWatchLeft == 0 || --cs.linkWatchLeft != 0)
        return;
    const bool ibss = cservIndependentBss(adapter);
    if ((adapter.packetFilter & packetFilterPromiscuous) && ibss)
        return;
    if (ibss && adapter.pOsDevInfo && adapter.pOsDevInfo->connected)
        devLedState(adapter.glue, ledDisconnected);
    osIndicateConnectStatus(adapter, 0);
}

enum class BkStep { NotDue, Paused, Stepped, Reset };

// One tick of a running background scan.
BkStep backgroundStep(WLAN_DEV_INFO& adapter, CSERV_INFO& cs)
{
    if (cs.bkStepCountdown > 0)
        --cs.bkStepCountdown;
    const bool awaitingBeacon = !cservIndependentBss(adapter) && adapter.pOwnSib && !adapter.pOwnSib->beaconSeen;
    if (cs.bkStepCountdown > 0 || awaitingBeacon || cservKelvoRateInUse(adapter))
        return BkStep::NotDue;

    if (cs.operation & cservop::Scan) {
        // The channel scan hangs: start the chip afresh on the home channel.
        cservPowerLevel(adapter, PowerLevel::SET_PWR_TO_3);
        wlanChipReset(adapter, chipResetForHang, 0);
        cservPowerLevel(adapter, PowerLevel::REDUCE_PWR_FROM_3);
        return BkStep::Reset;
    }
    cs.bkStepCountdown = cs.bkStepPeriod + cservBkStepSlackTicks;
    if (cs.bkReason == cservBkPeriodic && cservRecentTraffic(adapter))
        return BkStep::Paused;

    WLAN_CHANNEL_LIST* channels = adapter.activeConfig.pClist;
    const uint32_t channelCount = channels ? channels->count : 0;
    WLAN_CHANNEL* next = nullptr;
    if (channelCount > 0) {
        cs.bkChannelIndex = static_cast<int16_t>((cs.bkChannelIndex + 1) % channelCount);
        ++cs.bkChannelSteps;
        if (static_cast<uint32_t>(cs.bkChannelSteps) <= channelCount) {
            const SCAN_CHAN_ORDER* order = cs.bkChannelOrder;
            if (order)
                next = static_cast<uint32_t>(cs.bkChannelIndex) < order->count ? order->channels[cs.bkChannelIndex]
                                                                                : nullptr;
            else
                next = wlanChanListNext(channels, static_cast<uint32_t>(cs.bkChannelIndex));
        }
    }
    if (next) {
        const WLAN_CHANNEL* current = wlanCurrentChannel(adapter);
        const bool passive = adapter.activeConfig.scanType == scanTypePassive || !wlanChanIsActive(adapter) ||
                             (current && current->flags.any(ChanFlag::Passive));
        cservBkScanChannel(adapter, next, passive ? 1 : 0);
    } else {
        // The order is done; an empty channel list ends it at once.
        cs.bkChannelIndex = 0;
        cs.bkActive = 0;
        const WLAN_CHANNEL* current = wlanCurrentChannel(adapter);
        if (adapter.activeConfig.enable2040Coexist && cservStationAssociated(adapter) && current &&
            wlanChanMode(current->flags) == chan::Mode11ng)
            wlanCoexReport(adapter);
        cservCurrentRssiUpdate(adapter);
        if (adapter.roamLevel >= roamLevelBackground) {
            cservRoamRecord(adapter, RoamReason::BetterAp);
            cservJoinBest(adapter);
        }
        pmkidCandidateRefresh(adapter);
        ccxMeasTimerArm(adapter);
    }
    cs.checkCountdown = cs.checkPeriod;
    return BkStep::Stepped;
}

void consecutiveFailureCheck(WLAN_DEV_INFO& adapter)
{
    if (!cservStationAssociated(adapter) || !adapter.pOwnBss)
        return;
    const SIB* node = wlanSibFind(adapter, adapter.pOwnBss->bssid);
    if (node && node->consTxFailures >= adapter.activeConfig.maxConsTxFail)
        cservReselect(adapter);
}

void roamTick(WLAN_DEV_INFO& adapter, CSERV_INFO& cs)
{
    if (cs.roamCountdown > 0)
        --cs.roamCountdown;
    if (cs.roamCountdown == 0) {
        cservCurrentRssiUpdate(adapter);
        if (adapter.activeConfig.rateCtrlEnable && cservStationAssociated(adapter) && !cservIndependentBss(adapter))
            cservRoamCheck(adapter);
        cs.roamCountdown = cs.roamPeriod;
    }
    ccxKeepAliveSend(adapter);
    smpsPoll(adapter);
}

// The connection check: abandon an attempt that used its requests, sleep
// between scans once the budget is spent, and otherwise ask for the step the own
// node's flags call for.
void connectionCheck(WLAN_DEV_INFO& adapter, CSERV_INFO& cs, bool justWoken)
{
    wlanScanListAge(cs.scanList, adapter.activeConfig.bssAgingPeriod, adapter.pOwnBss ? adapter.pOwnBss->bssid : nullptr,
                    cs.lastScanTime);
    cservPenaltyAge(adapter);

    SIB* own = adapter.pOwnSib;
    if (!own)
        return;
    if (cservStationConnected(adapter) || (cs.bkActive & 1) || own->peerRole != 0 || cs.sleepLeft > 0)
        return;

    const bool sleep = static_cast<int32_t>(cs.scanBudgetLeft) <= 0 && !cs.budgetArm && cs.attemptsExhausted &&
                       !justWoken && cs.operation == 0;
    Flags<NodeFlag> flags = own->flags;
    if (cs.requestCount >= cs.requestLimit || sleep) {
        cservSleepVoteRelease(adapter);
        cs.requestCount = 0;
        cservScanAbort(adapter);
        if (own->flags.all(NodeFlag::Authenticated))
            cservDeauthCurrent(adapter);
        own->flags.clear(NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined);
        flags = {};
        if (sleep) {
            cservPowerSource(adapter, PowerSource::ForceSleep, PowerSourceValue::ENABLE, 0);
            cs.sleepVoteHeld = 1;
            if (!powerIsAwake(adapter) || cs.reduceLevel >= 1)
                cs.sleepLeft = cs.sleepTicks;
        }
    }
    if (cs.sleepLeft > 0)
        return;

    const bool joined = flags.all(NodeFlag::Joined);
    const bool authenticated = flags.all(NodeFlag::Authenticated);
    const bool associated = flags.all(NodeFlag::Associated);
    if (joined && authenticated && !associated) {
        cservAssocRequest(adapter, cservExchangeTimeoutMs(adapter), cservListenInterval(adapter));
    } else if (joined && !authenticated && !associated && !cservIndependentBss(adapter)) {
        BSSDESCR* entry = adapter.pOwnBss
                              ? wlanScanListFindBssFlags(cs.scanList, adapter.pOwnBss->bssid, nullptr, {})
                              : nullptr;
        if (entry && (entry->status & apstate::BadAp)) {
            own->flags.clear(NodeFlag::Joined);
            cservConnect(adapter, cs.connectSsids, 0, 1);
        } else {
            cservAuthRequest(adapter);
        }
    } else if (authenticated && !joined) {
        cservRejoin(adapter);
    } else {
        cservScanRequest(adapter, adapter.activeConfig.scanType, 0);
    }
}

} // namespace

void cservPollTimer(WLAN_DEV_INFO& adapter)
{
    if (!adapter.cserv || !zelDrvRadioIsOn(adapter) || adapter.chipResetInProgress)
        return;
    if (!adapter.mediaStreamMode)
        cservPollFunction(adapter);
    if (!(adapter.cserv->bkActive & 1))
        powerMgtPoll(adapter);
    if (adapter.pOsDevInfo && adapter.pOwnSib && adapter.pOwnSib->peerRole == 0 && !cservIndependentBss(adapter))
        powerTransmitHangCheck(adapter);
    powerBeaconCheck(adapter);
}

void cservPollFunction(WLAN_DEV_INFO& adapter)
{
    CSERV_INFO& cs = *adapter.cserv;
    linkWatchTick(adapter, cs);
    if (cs.formerBssLost) {
        cservReselect(adapter);
        cs.formerBssLost = 0;
    }
    if (cs.bkPending)
        cservBackgroundScanStart(adapter, ccxBkScanFlag(adapter) ? cservBkOther : cservBkPeriodic);
    ccxTsmPollTick(adapter);

    bool backgroundTick = false;
    if (cs.bkActive & 1) {
        switch (backgroundStep(adapter, cs)) {
        case BkStep::Reset: return;
        case BkStep::Paused:
        case BkStep::Stepped: backgroundTick = true; break;
        case BkStep::NotDue: cs.checkCountdown = cs.checkPeriod; break;
        }
    }
    consecutiveFailureCheck(adapter);
    cservRssiStableCheck(adapter);
    roamTick(adapter, cs);
    if (backgroundTick)
        return;

    if (static_cast<int32_t>(cs.scanBudgetLeft) > 0)
        --cs.scanBudgetLeft;
    bool justWoken = false;
    if (cs.sleepLeft > 0 && --cs.sleepLeft == 0)
        justWoken = true;
    if (cs.checkCountdown > 0)
        --cs.checkCountdown;
    if (cs.checkCountdown > 0 && !justWoken)
        return;
    connectionCheck(adapter, cs, justWoken);
    cs.checkCountdown = cs.checkPeriod;
}

void cservReselect(WLAN_DEV_INFO& adapter)
{
    CSERV_INFO& cs = *adapter.cserv;
    uint8_t former[6] = {};
    if (adapter.pOwnBss)
        std::memcpy(former, adapter.pOwnBss->bssid, sizeof(former));
    for (uint32_t i = 0; i < cs.scanList.count && i < scanListCapacity; ++i)
        if (std::memcmp(cs.scanList.entries[i].bssid, former, sizeof(former)) == 0)
            cs.scanList.entries[i].status |= apstate::BadAp;
    cservRoamRecord(adapter, RoamReason::LinkPoor);

    const uint32_t bssType = adapter.pOwnBss && adapter.pOwnBss->type != BssType{}
                                 ? static_cast<uint32_t>(adapter.pOwnBss->type)
                                 : adapter.activeConfig.bssType;
    const int16_t i = cservSelectBss(adapter, &cs.scanList, bssType, &adapter.activeConfig.ssidList, nullptr, nullptr);
    bool joined = false;
    if (i >= 0)
        joined = cservJoinBss(adapter, cs.scanList.entries[i]) == Status::Accepted;
    else
        cservLinkDown(adapter, 1, 0, 1);
    wlanScanListRemove(cs.scanList, former);
    if (!joined && cs.operation == 0) {
        ++cs.requestCount;
        cservScanStart(adapter, adapter.activeConfig.scanType,
                       cservop::Join | cservop::Authenticate | cservop::Associate, 0);
    }
}

void cservBmissNotify(WLAN_DEV_INFO& adapter)
{
    CSERV_INFO* csp = adapter.cserv;
    SIB* own = adapter.pOwnSib;
    if (!csp || !own)
        return;
    CSERV_INFO& cs = *csp;
    if (devBtCoexActive(adapter.glue)) {
        devPrintReg(adapter.glue);
        return;
    }
    if (!own->flags.all(NodeFlag::Joined | NodeFlag::Authenticated))
        devVapListen(adapter.glue, 0);

    const BSSDESCR* current = adapter.pOwnBss;
    const MakerCaps maker = wlanMakerCapsOf(current);
    const bool qz = current && current->qzMark;
    const uint8_t threshold = (qz || maker.capable) ? 2 : 1;
    const uint64_t beacons = own->beaconCount;
    const uint64_t recorded = uint64_t{cs.bmissBeacons[1]} << 32 | cs.bmissBeacons[0];

    bool probe = adapter.bmissCount < threshold;
    if (!probe) {
        adapter.bmissCount = 0;
        if (beacons == recorded) {
            // Nothing heard since the last miss: the link is gone.
            if (maker.capable && maker.kelvoOn)
                wlanKelvoSet(adapter, 0);
            own->link.rate = 0;
            own->link.lastRate = 0;
            devVapListen(adapter.glue, 0);
            cservDebugLog(adapter, current ? current->bssid : nullptr, cservtag::LinkLost);
            cservReselect(adapter);
            own->beaconSeen = 0;
            return;
        }
    }
    if (probe) {
        if (maker.capable && !qz && adapter.bmissCount >= 1)
            wlanKelvoSet(adapter, maker.kelvoOn ? 0 : 1);
        devReset(adapter.glue, 1);
        const WLAN_CHANNEL* channel = wlanCurrentChannel(adapter);
        const bool passive = adapter.activeConfig.scanType == scanTypePassive || !wlanChanIsActive(adapter) ||
                             (channel && channel->flags.any(ChanFlag::Passive));
        if (!passive && current)
            wlanSendProbeRequest(adapter, current->bssid, reinterpret_cast<const uint8_t*>(&current->ssid));
    }
    cs.bmissBeacons[0] = static_cast<uint32_t>(beacons);
    cs.bmissBeacons[1] = static_cast<uint32_t>(beacons >> 32);
    ++adapter.bmissCount;
    own->beaconSeen = 0;
}

} // namespace zel
