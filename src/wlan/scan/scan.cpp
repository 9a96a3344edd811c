// The scan state machine: request, the per-channel step the MLME timer drives,
// completion and abort.

#include "wlan/scan/scan.h"

#include <cstring>

#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "wlan/channel/channel_change.h"
#include "wlan/channel/channel_list.h"
#include "wlan/channel/cwm.h"
#include "wlan/elements/info_element.h"
#include "wlan/mlme/mlme.h"
#include "wlan/mlme/probe.h"
#include "wlan/mlme/sme_callbacks.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_list.h"
#include "wlan/scan/scan_table.h"

namespace zel {
namespace {

// Less of the dwell than this left after a response: the channel is done.
constexpr uint32_t dwellSlackMs = 10;
constexpr uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Forced PPM hears that the station runs on its BSS again.
constexpr uint32_t forcePpmRun = 3;
const Flags<NodeFlag> linked = NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined;

SCAN_LIST* newList(SCAN_LIST* main)
{
    auto* list = static_cast<SCAN_LIST*>(osMemAlloc(sizeof(SCAN_LIST)));
    if (list == nullptr)
        return nullptr;
    std::memset(static_cast<void*>(list), 0, sizeof(SCAN_LIST));
    list->mainList = main;
    list->restart = 1;
    return list;
}

// A fresh scan forgets what the list held and takes the request's settings.
void startAfresh(SCAN_LIST& list, uint32_t bssTypeFilter, const uint8_t* bssid, uint32_t scanType,
                 SCAN_CHAN_ORDER*& order, const uint32_t (&dwell)[ScanDwellCount])
{
    const uint32_t used = list.count < scanListCapacity ? list.count : scanListCapacity;
    for (uint32_t i = 0; i < used; ++i)
        wlanBssDescrReleaseIes(list.entries[i]);
    std::memset(static_cast<void*>(list.entries), 0, used * sizeof(BSSDESCR));
    list.count = 0;
    list.channelIndex = 0;
    list.bssTypeFilter = bssTypeFilter;
    list.scanType = scanType;
    if (bssid != nullptr)
        std::memcpy(list.bssidFilter, bssid, sizeof list.bssidFilter);
    else
        std::memset(list.bssidFilter, 0, sizeof list.bssidFilter);
    std::memcpy(list.dwell, dwell, sizeof list.dwell);
    wlanScanChanListFree(list.order);
    list.order = order;
    order = nullptr;
    list.passiveProbed = 0;
}

// Probes for every SSID of the scan, then for any BSS.
void probeChannel(WLAN_DEV_INFO& adapter, const SCAN_LIST& list)
{
    const uint32_t count = list.ssids.count < ssidListCapacity ? list.ssids.count : ssidListCapacity;
    for (uint32_t i = 0; i < count; ++i) {
        const SsidElement& ssid = list.ssids.ssids[i];
        if (ssid.length != 0)
            wlanSendProbeRequest(adapter, broadcast, reinterpret_cast<const uint8_t*>(&ssid));
    }
    const SsidElement any{.id = ssidElementId, .length = 0, .ssid = {}};
    wlanSendProbeRequest(adapter, broadcast, reinterpret_cast<const uint8_t*>(&any));
}

// Settles on the channel at the list's index: listen or probe, then wait.
void dwellOn(WLAN_DEV_INFO& adapter, SCAN_LIST& list, WLAN_CHANNEL& channel)
{
    adapter.pOwnSib->operation |= mlmeop::Scanning;
    list.dwellStartMs = osGetSystemUpTime();
    list.passiveProbed = 0;
    if (list.scanType == scanTypePassive || channel.flags.any(ChanFlag::Passive)) {
        list.currentDwell = list.dwell[PassiveDwell];
        list.currentTimer = list.dwell[PassiveTimer];
    } else {
        if (!channel.quiet)
            probeChannel(adapter, list);
        list.currentDwell = list.dwell[ActiveDwell];
        list.currentTimer = list.dwell[ActiveTimer];
    }
    wlanMlmeTimerArm(adapter, MlmeTimerKind::ScanStep, list.currentTimer);
}

} // namespace

Status wlanScanRequest(WLAN_DEV_INFO& adapter, uint32_t bssTypeFilter, const uint8_t* bssid, const SSID_LIST* ssids,
                       uint32_t scanType, SCAN_CHAN_ORDER*& order, uint32_t activeDwell, uint32_t activeTimer,
                       uint32_t passiveDwell, uint32_t passiveTimer, bool background)
{
    SIB* own = adapter.pOwnSib;
    if (own == nullptr)
        return Status::WrongState;
    if (own->operation & mlmeop::Scanning)
        return Status::Busy;

    SCAN_LIST* current = adapter.scanList;
    background = background && current != nullptr && current->mainList == nullptr;
    if (current == nullptr || (background && !current->restart)) {
        SCAN_LIST* list = newList(background ? current : nullptr);
        if (list == nullptr) {
            wlanScanChanListFree(order);
            return Status::WrongState;
        }
        adapter.scanList = list;
    }
    SCAN_LIST& list = *adapter.scanList;

    if (list.restart) {
        if (order == nullptr || order->count == 0) {
            wlanScanChanListFree(order);
            return Status::WrongState;
        }
        const uint32_t dwell[ScanDwellCount] = {activeDwell, activeTimer, passiveDwell, passiveTimer};
        startAfresh(list, bssTypeFilter, bssid, scanType, order, dwell);
    } else {
        // The scan goes on where it stopped, on its own order.
        wlanScanChanListFree(order);
    }

    if (ssids != nullptr) {
        list.ssids = *ssids;
    } else {
        wlanSsidListClear(list.ssids);
        wlanSsidListAdd(list.ssids, nullptr, 0);
    }
    return wlanScanStep(adapter, 1) == 0 ? Status::Done : Status::BadArgument;
}

int32_t wlanScanStep(WLAN_DEV_INFO& adapter, uint32_t first)
{
    SCAN_LIST* listPointer = adapter.scanList;
    if (listPointer == nullptr || adapter.pOwnSib == nullptr)
        return 0;
    SCAN_LIST& list = *listPointer;

    if (list.restart) {
        list.restart = 0;
    } else if (!first) {
        // Compared before subtracting: a channel held past its dwell (a slow
        // response, a late timer) is done, never a wrapped-around wait.
        const uint32_t elapsed = osGetSystemUpTime() - list.dwellStartMs;
        if (elapsed < list.currentDwell && list.currentDwell - elapsed > dwellSlackMs) {
            wlanMlmeTimerArm(adapter, MlmeTimerKind::ScanStep, list.currentDwell - elapsed);
            return scanStepRearmed;
        }
        wlanMlmeTimerCancel(adapter);
        ++list.channelIndex;
    }

    for (;;) {
        if (list.order == nullptr || list.channelIndex >= list.order->count) {
            wlanScanComplete(adapter, 0, 0);
            return 0;
        }
        WLAN_CHANNEL* channel = list.order->channels[list.channelIndex];
        zel_cwm_newstate(adapter, CwmStaState::Scan);
        devScanStart(adapter.glue);
        if (const int status = wlanSetChannel(adapter, channel); status != 0)
            return status;
        if (channel->flags.none(ChanFlag::NoScan)) {
            dwellOn(adapter, list, *channel);
            return 0;
        }
        ++list.channelIndex;
    }
}

void wlanScanComplete(WLAN_DEV_INFO& adapter, uint32_t aborted, uint32_t status)
{
    SIB* own = adapter.pOwnSib;
    if (own != nullptr)
        own->operation = mlmeop::Idle;
    if (adapter.scanList == nullptr)
        return;
    const bool joined = own != nullptr && own->flags.all(linked);
    if (joined)
        zel_cwm_newstate(adapter, CwmStaState::Join);
    devScanEnd(adapter.glue);
    const BSSDESCR* current = wlanCurrentBss(adapter);
    const bool qzHome = current != nullptr && current->qzMark && joined && adapter.chipResetInProgress;
    if (!qzHome)
        wlanSetChannel(adapter, adapter.activeConfig.pHomeChannel);
    if (joined) {
        zel_cwm_newstate(adapter, CwmStaState::Run);
        devForcePpmNotify(adapter.glue, forcePpmRun, current ? current->bssid : nullptr);
    }
    uint32_t merged = 0;
    if (!aborted)
        merged = wlanBkScanMerge(adapter, false) ? 1 : 0;
    SCAN_LIST* list = adapter.scanList;
    const STA_SME_CALLBACKS* sme = adapter.smeCallbacks.get();
    if (sme == nullptr || sme->scanConfirm == nullptr)
        return;
    sme->scanConfirm(adapter, list, status, aborted, merged);
    const uint32_t used = list->count < scanListCapacity ? list->count : scanListCapacity;
    for (uint32_t i = 0; i < used; ++i)
        wlanBssDescrReleaseIes(list->entries[i]);
    list->count = 0;
}

void wlanScanAbort(WLAN_DEV_INFO& adapter)
{
    wlanMlmeTimerCancel(adapter);
    wlanScanComplete(adapter, 1, 0);
    // A stopped scan is not taken up again by the next request: that one was
    // asked with its own channels, dwells and filter (a new profile, a changed
    // country, a supplicant's full scan) and starts afresh on them.
    if (SCAN_LIST* list = adapter.scanList)
        list->restart = 1;
}

} // namespace zel
