// The background scan: one channel at a time while the station stays associated,
// the access point told to hold frames (a fake sleep) while the station is away.

#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "security/ccx/ccx_station.h"
#include "security/ccx/measurement.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/cserv/cserv_state.h"
#include "wlan/mlme/mlme.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan.h"
#include "wlan/scan/scan_list.h"
#include "wlan/scan/scan_table.h"

namespace zel {
namespace {

constexpr uint32_t powerChangePhase = 4;
constexpr uint16_t modeLevel = 0;
constexpr uint16_t modeFakeSleep = 1;
constexpr uint32_t bkActiveDwellMs = 50;
constexpr uint32_t bkPassiveDwellMs = 105;

Status bkScanAllowed(WLAN_DEV_INFO& adapter, uint32_t reason)
{
    if (cservKelvoRateInUse(adapter))
        return Status::WrongState;
    if (reason == cservBkPeriodic && cservRecentTraffic(adapter))
        return Status::WrongState;
    if (const uint32_t remaining = ccxMeasRemainingTime(adapter); remaining > 0) {
        if (reason == cservBkPeriodic || remaining <= adapter.activeConfig.bkScanMaxDeferralTime)
            return Status::WrongState;
        ccxMeasStep(adapter);
    }
    return Status::Done;
}

} // namespace

void cservBkPowerRelease(WLAN_DEV_INFO& adapter, bool throughMlme)
{
    CSERV_INFO& cs = *adapter.cserv;
    const BkPowerVote vote = cs.bkPowerChanged ? cs.bkPowerVote : BkPowerVote::None;
    cs.bkPowerChanged = 0;
    cs.bkPowerVote = BkPowerVote::None;
    switch (vote) {
    case BkPowerVote::FakeSleep:
        if (throughMlme)
            wlanPowerChangeRequest(adapter, modeFakeSleep, 0);
        else
            cservPowerSource(adapter, PowerSource::FakeSleep, PowerSourceValue::DISABLE, 1);
        break;
    case BkPowerVote::Awake:
        if (throughMlme)
            wlanPowerChangeRequest(adapter, modeLevel, 0);
        else
            cservPowerLevel(adapter, PowerLevel::REDUCE_PWR_FROM_1);
        break;
    case BkPowerVote::None: break;
    }
}

Status cservBackgroundScanStart(WLAN_DEV_INFO& adapter, uint32_t reason)
{
    CSERV_INFO& cs = *adapter.cserv;
    if (cs.bkActive & 1)
        return Status::Busy;
    cs.bkReason = reason;
    if (const Status allowed = bkScanAllowed(adapter, reason); !succeeded(allowed)) {
        cs.bkPending = 1;
        return allowed;
    }
    if (cs.ledScanMark) {
        devLedScanStart(adapter.glue);
        cs.ledScanMark = 0;
    }
    cs.bkPending = 0;
    if (adapter.activeConfig.clearListOnScan)
        wlanScanListAge(cs.scanList, 0, adapter.pOwnBss ? adapter.pOwnBss->bssid : nullptr, osGetSystemUpTime());
    cs.bkStepCountdown = cs.bkStepPeriod + cservBkStepSlackTicks;
    cs.connectSsids = adapter.activeConfig.ssidList;
    cs.bkChannelIndex = 0;
    cs.bkChannelSteps = 0;
    const uint32_t passive = adapter.activeConfig.scanType == scanTypePassive || !wlanChanIsActive(adapter);
    const Status status = cservBkScanChannel(adapter, wlanScanMode(adapter), passive);
    return succeeded(status) ? Status::Accepted : status;
}

Status cservBkScanChannel(WLAN_DEV_INFO& adapter, WLAN_CHANNEL* channel, uint32_t passive)
{
    CSERV_INFO& cs = *adapter.cserv;
    if (!adapter.activeConfig.bkScanEnable || cservBtCoexBusy(adapter))
        return Status::WrongState;
    if (cs.operation != 0 || cs.scanPhase != 0)
        return Status::Busy;
    cs.bkPassive = passive;
    cs.bkChannel = channel;
    cs.bkActive = 1;
    cs.scanPhase = 0;

    // Associated, the access point holds the station's frames while it is off
    // channel; otherwise the station only stays awake. Exactly the request taken
    // is the one given back.
    const bool associated = cservStationAssociated(adapter);
    const Status result = wlanPowerChangeRequest(adapter, associated ? modeFakeSleep : modeLevel, 1);
    if (result == Status::Done || result == Status::Accepted) {
        cs.bkPowerChanged = 1;
        cs.bkPowerVote = associated ? BkPowerVote::FakeSleep : BkPowerVote::Awake;
    }
    if (result == Status::Done) {
        cs.scanPhase = powerChangePhase;
        staSmePowerMgtCallback(adapter, 0, 0);
        return Status::Done;
    }
    if (result == Status::Accepted) {
        cs.scanPhase = powerChangePhase;
        return Status::Done;
    }
    return Status::TransmitRefused;
}

void staSmePowerMgtCallback(WLAN_DEV_INFO& adapter, int status, uint32_t)
{
    CSERV_INFO* cs = adapter.cserv;
    if (!cs || !(cs->bkActive & 1) || cs->scanPhase != powerChangePhase)
        return;
    cs->scanPhase = 0;
    SCAN_CHAN_ORDER* order = nullptr;
    if (status != 0 || !succeeded(wlanScanChanListOne(cs->bkChannel, order))) {
        cservBkPowerRelease(adapter, false);
        if (status != 0)
            ccxMeasTimerArm(adapter);
        wlanScanChanListFree(order);
        return;
    }
    cs->operation = cservop::Scan;
    wlanBkScanMerge(adapter, true);
    const BSSDESCR* current = adapter.pOwnBss;
    wlanScanRequest(adapter, scanAnyBss, current ? current->bssid : nullptr, &cs->connectSsids,
                    cs->bkPassive ? scanTypePassive : 0, order, bkActiveDwellMs, bkActiveDwellMs, bkPassiveDwellMs,
                    bkPassiveDwellMs, false);
    wlanScanChanListFree(order);
}

} // namespace zel
