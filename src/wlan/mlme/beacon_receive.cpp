// Received Beacons: checked, then the joined BSS's link state, then, while a scan
// runs, an entry of the scan list (and on a passive channel the probes the first
// Beacon allows).

#include <cstring>

#include "base/byte_reader.h"
#include "base/dot11.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv.h"
#include "wlan/elements/info_element.h"
#include "wlan/mlme/join.h"
#include "wlan/mlme/join_complete.h"
#include "wlan/mlme/mlme.h"
#include "wlan/mlme/probe.h"
#include "wlan/node/sib.h"
#include "wlan/scan/beacon_fields.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan.h"
#include "wlan/scan/scan_list.h"
#include "wlan/scan/scan_table.h"

namespace zel {
namespace {

constexpr uint32_t shortestBeacon = beaconFixedFieldsEnd + 2;
constexpr uint16_t shortestInterval = 20;
constexpr uint16_t longestInterval = 1000;

bool hasCapability(uint16_t capability, dot11::Capability bit) { return (capability & static_cast<uint16_t>(bit)) != 0; }

// Probes a passive channel once a Beacon shows that a BSS is there; the first
// Beacon to do so lengthens the dwell by one timer.
void probePassiveChannel(WLAN_DEV_INFO& adapter, SCAN_LIST& list, const BSSDESCR& d, const uint8_t* sender)
{
    const WLAN_CHANNEL* current = wlanCurrentChannel(adapter);
    const bool passive = list.scanType == scanTypePassive || (current && current->flags.any(ChanFlag::Passive));
    if (d.qzMark || !passive || list.ssids.count == 0)
        return;
    bool sent = false;
    const uint32_t count = list.ssids.count < ssidListCapacity ? list.ssids.count : ssidListCapacity;
    for (uint32_t i = 0; i < count; ++i) {
        const SsidElement& ssid = list.ssids.ssids[i];
        if (ssid.length == 0)
            continue;
        wlanSendProbeRequest(adapter, sender, reinterpret_cast<const uint8_t*>(&ssid));
        sent = true;
    }
    if (sent && !list.passiveProbed) {
        list.currentDwell += list.currentTimer;
        list.passiveProbed = 1;
    }
}

bool userListStartsOnQz(const WLAN_CONFIG& c)
{
    return c.clistParsed && c.pClist != nullptr && c.pClist->count != 0 &&
           c.pClist->channels[0].flags.any(ChanFlag::Qz);
}

void scanBeacon(WLAN_DEV_INFO& adapter, NBUF_DESC& frame, const BeaconFields& f, const INFO_ELEMENT_SET& elements)
{
    SCAN_LIST* list = adapter.scanList;
    if (list == nullptr)
        return;
    // A full list still takes the refresh of a BSS it holds; only a new BSS waits
    // for room, in the list update.
    BssDescrPtr descr = wlanBssDescrFromFrame(adapter, frame, elements, false, false);
    if (!descr)
        return;
    BSSDESCR& d = *descr;
    if (WLAN_CHANNEL* current = wlanCurrentChannel(adapter)) {
        current->seen = 1;
        current->quiet = 0;
    }
    probePassiveChannel(adapter, *list, d, frame.data + dot11::address2Offset);
    d.newEntry = 1;
    const std::span<const uint8_t> ies = f.bytes.subspan(beaconFixedFieldsEnd);
    wlanScanInsert(adapter, *list, d, ies, false);
    if (const uint8_t* ssidList = elements[IeSlot::SsidList])
        wlanScanSsidListTake(adapter, *list, d, ssidList, ies);

    const SIB* own = adapter.pOwnSib;
    if (own == nullptr || own->peerRole == 1)
        return;
    const bool qzChannel = d.channel && d.channel->flags.any(ChanFlag::Qz);
    const bool qzSide = d.qzMark != 0;
    if (!qzSide && userListStartsOnQz(adapter.activeConfig))
        return;
    descr.reset();
    wlanScanStep(adapter, qzChannel && !qzSide ? 1 : 0);
}

} // namespace

void wlanRecvBeacon(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    SIB* own = adapter.pOwnSib;
    if (frame == nullptr || own == nullptr)
        return;
    const auto f = readBeaconFields(*frame, shortestBeacon);
    if (!f)
        return;
    const std::span<const uint8_t> ies = f->bytes.subspan(beaconFixedFieldsEnd);
    INFO_ELEMENT_SET elements{};
    ieWalk(adapter, elements, ies.data(), ies.size());
    if (BSSDESCR* current = wlanCurrentBss(adapter)) {
        current->hasVendorHtCap = elements[IeSlot::VendorHtCap] ? 1 : 0;
        current->hasMakerType4 = elements[IeSlot::MakerType4] ? 1 : 0;
    }

    const bool ess = hasCapability(f->capability, dot11::Capability::Ess);
    if (elements[ieSlotOf(ElementId::Ssid)] == nullptr || (ess && elements[ieSlotOf(ElementId::Tim)] == nullptr) ||
        f->interval < shortestInterval || f->interval > longestInterval)
        return;

    const int32_t rssi = static_cast<int8_t>(frame->rx.rssi);
    if (adapter.scanList != nullptr && adapter.scanList->mainList != nullptr)
        wlanScanListPairRssiSet(*adapter.scanList, f->bssid, rssi);
    if (SCAN_LIST* cserv = cservScanList(adapter))
        wlanScanListPairRssiSet(*cserv, f->bssid, rssi);

    if (wlanBeaconLinkUpdate(adapter, frame, elements))
        return;

    if (own->operation & mlmeop::JoinAwaitsBeacon) {
        if (wlanJoinComplete(adapter, frame, elements) != 0)
            return;
        if (!wlanDsChanCheck(adapter, elements[ieSlotOf(ElementId::DsParams)], false))
            return;
    }
    if (own->operation & mlmeop::Scanning)
        scanBeacon(adapter, *frame, *f, elements);
}

} // namespace zel
