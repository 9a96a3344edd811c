// Connecting with a profile, and the link going down and coming up.

#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/indication.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/cserv/cserv_state.h"
#include "wlan/mlme/join.h"
#include "wlan/power/rx_chain.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_list.h"
#include "wlan/scan/scan_table.h"

namespace zel {
namespace {


// A link that ends gives the current channel back every mode the
// configuration enables, so the next join may use any of them.
void widenCurrentChannel(WLAN_DEV_INFO& adapter)
{
    WLAN_CHANNEL* channel = wlanCurrentChannel(adapter);
    if (!channel)
        return;
    const WlanModes modes = adapter.activeConfig.wirelessModes;
    if (channel->flags.any(ChanFlag::Band2GHz)) {
        if (modes.any(wmode::Ht2GHz))
            channel->flags = (channel->flags & ~ChanFlag::Cck) | chan::Mode11ng;
        else if (modes.any(WlanMode::G | WlanMode::KelvoG))
            channel->flags = (channel->flags & ~ChanFlag::Cck) | chan::Mode11g;
    }
    if (channel->flags.any(ChanFlag::Band5GHz) && (channel->flags & chan::ModeKelvo11a) != chan::ModeKelvo11a &&
        modes.any(wmode::Ht5GHz))
        channel->flags.set(chan::Mode11na);
}

} // namespace

void cservConnect(WLAN_DEV_INFO& adapter, const SSID_LIST& profile, uint32_t delayedIndication, uint8_t seenOnly)
{
    CSERV_INFO& cs = *adapter.cserv;
    cservSleepVoteRelease(adapter);
    cservPowerLevel(adapter, PowerLevel::SET_PWR_TO_1);
    cservScanAbort(adapter);
    adapter.activeConfig.ssidList = profile;
    cs.connectSsids = profile;
    cservLinkDown(adapter, delayedIndication, 1, 0);
    cservPowerLevel(adapter, PowerLevel::REDUCE_PWR_FROM_1);
    cservJoinOrScan(adapter, seenOnly);
}

Status cservJoinOrScan(WLAN_DEV_INFO& adapter, uint8_t seenOnly)
{
    CSERV_INFO& cs = *adapter.cserv;
    const int16_t i = cservSelectBss(adapter, &cs.scanList, adapter.activeConfig.bssType, &cs.connectSsids, nullptr,
                                     nullptr);
    if (i < 0) {
        if (cs.operation != 0)
            return Status::Busy;
        ++cs.requestCount;
        return cservScanStart(adapter, adapter.activeConfig.scanType,
                              cservop::Join | cservop::Authenticate | cservop::Associate, seenOnly);
    }
    const BSSDESCR& entry = cs.scanList.entries[i];
    cservCurrentBssSet(adapter, entry);
    adapter.activeConfig.bssType = static_cast<uint32_t>(entry.type);
    BSSDESCR* current = adapter.pOwnBss;
    const uint32_t timeoutMs = (current ? current->beaconInterval : 0) * cservDwellMultiplier(cs) * cservJoinBeacons;
    const Status status = wlanJoinBss(adapter, current, timeoutMs);
    if (!succeeded(status))
        return status;
    cs.operation = cservop::Join | cservop::Authenticate | cservop::Associate;
    return Status::Accepted;
}

void cservLinkDown(WLAN_DEV_INFO& adapter, uint32_t delayedIndication, uint32_t keepBss, uint32_t leaveArg)
{
    CSERV_INFO* cs = adapter.cserv;
    if (!cs)
        return;
    widenCurrentChannel(adapter);
    const SIB* own = adapter.pOwnSib;
    const bool joined = own && own->flags.all(NodeFlag::Joined);
    const bool joinedIbss = joined && cservIndependentBss(adapter);
    if (!joined)
        cs->resetAllowed = 0;
    smpsLinkDown(adapter);

    wlanLeaveBss(adapter, leaveArg);
    cs->resetAllowed = 1;

    if ((keepBss == 0 || joinedIbss) && adapter.pOwnBss)
        wlanScanListRemove(cs->scanList, adapter.pOwnBss->bssid);
    if (delayedIndication)
        cservLinkWatchArm(*cs);
    else
        osIndicateConnectStatus(adapter, 0);
}

void cservLinkUp(WLAN_DEV_INFO& adapter)
{
    CSERV_INFO* cs = adapter.cserv;
    if (!cs || !adapter.pOsDevInfo)
        return;
    if (adapter.pOsDevInfo->connected) {
        cs->linkWatchLeft = cs->linkWatchReload;
        return;
    }
    devLedState(adapter.glue, cservLedConnected);
    osIndicateConnectStatus(adapter, 1);
}

} // namespace zel
