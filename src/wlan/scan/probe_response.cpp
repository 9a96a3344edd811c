// Probe Responses heard while scanning: each becomes a scan-list entry (one per
// SSID of an SSID-list element), and the scan moves on once the channel has been
// answered.

#include <cstring>

#include "base/byte_reader.h"
#include "base/dot11.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "security/ccx/ccx.h"
#include "security/ie/security_ie.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv.h"
#include "wlan/data/tx_queue.h"
#include "wlan/elements/info_element.h"
#include "wlan/mlme/join_complete.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/scan/beacon_fields.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan.h"
#include "wlan/scan/scan_list.h"
#include "wlan/scan/scan_table.h"

namespace zel {
namespace {

constexpr uint16_t shortestInterval = 20;
constexpr uint16_t longestInterval = 1000;
constexpr uint32_t fenixQzPairs = 0x40;
constexpr size_t tsmEnableOffset = 7;
constexpr size_t ssidListCountOffset = 7;
constexpr size_t ssidListEntriesOffset = 8;
constexpr size_t ssidEntrySecurity = 5;
constexpr size_t ssidEntryHead = ssidEntrySecurity + 1;
const Flags<NodeFlag> linked = NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined;

BssType bssTypeOf(uint16_t capability)
{
    return (capability & static_cast<uint16_t>(dot11::Capability::Ibss)) ? BssType::Independent
                                                                           : BssType::Infrastructure;
}

// The joined station keeps its BSS's protection and slot time current.
void followOwnBss(WLAN_DEV_INFO& adapter, const BeaconFields& f, const INFO_ELEMENT_SET& elements)
{
    const SIB* own = adapter.pOwnSib;
    const BSSDESCR* current = wlanCurrentBss(adapter);
    if (own == nullptr || current == nullptr || !own->flags.any(NodeFlag::Joined) ||
        std::memcmp(current->bssid, f.bssid, sizeof f.bssid) != 0)
        return;
    const uint8_t protection = adapter.ctsMode;
    wlanErpParse(adapter, elements[ieSlotOf(ElementId::Erp)]);
    if (adapter.ctsMode != protection)
        txqParamsFromWmm(adapter);
    const WLAN_CONFIG& c = adapter.activeConfig;
    devTxTunableSet(adapter.glue, adapter.ctsMode, c.protectionType);
    const bool shortSlot = c.shortSlotTime && (f.capability & static_cast<uint16_t>(dot11::Capability::ShortSlotTime));
    adapter.shortSlotState = shortSlot ? 1 : 0;
    devUpdateSlot(adapter.glue, adapter.shortSlotState);
}

void pairRssi(WLAN_DEV_INFO& adapter, SCAN_LIST& list, const BSSDESCR& d)
{
    wlanScanListPairRssiSet(list, d.bssid, d.rssi);
    if (SCAN_LIST* cserv = cservScanList(adapter); cserv != nullptr && cserv != &list)
        wlanScanListPairRssiSet(*cserv, d.bssid, d.rssi);
}

} // namespace

bool wlanScanSsidListTake(WLAN_DEV_INFO& adapter, SCAN_LIST& list, BSSDESCR& d, const uint8_t* element,
                  std::span<const uint8_t> ies)
{
    if (element[1] < 6)
        return false;
    ByteReader r(element, elementHeaderLength + element[1]);
    r.skip(ssidListCountOffset);
    uint8_t remaining = r.u8();
    while (remaining-- > 0 && r.remaining() >= ssidEntryHead) {
        const auto head = r.peekRest();
        const uint8_t ssidLength = head[ssidEntrySecurity];
        if (ssidLength > ssidMaxLength)
            return true;
        const auto entry = r.bytes(ssidEntryHead + ssidLength);
        if (!r.ok())
            return true;
        std::memset(d.ssidListEntry, 0, sizeof d.ssidListEntry);
        std::memcpy(d.ssidListEntry, entry.data(), entry.size());
        d.ssid = SsidElement{.id = ssidElementId, .length = ssidLength, .ssid = {}};
        std::memcpy(d.ssid.ssid, entry.data() + ssidEntryHead, ssidLength);
        d.newEntry = 0;
        uint32_t group = 0;
        if (ssidSecurityIeBuild(d.ssidListEntry, d.wpa, d.rsn, &group)) {
            constexpr uint16_t privacy = static_cast<uint16_t>(dot11::Capability::Privacy);
            const bool secured = d.wpa[1] != 0 || d.rsn[1] != 0;
            d.capability = static_cast<uint16_t>(secured ? d.capability | privacy : d.capability & ~privacy);
        }
        wlanScanInsert(adapter, list, d, ies, false);
    }
    return true;
}

void wlanScanInsert(WLAN_DEV_INFO& adapter, SCAN_LIST& list, BSSDESCR& d, std::span<const uint8_t> ies,
                    bool keepRssi)
{
    wlanScanListUpdate(adapter, d, list, keepRssi);
    wlanScanListSaveIes(adapter, d, list, ies.data(), static_cast<uint32_t>(ies.size()));
    if (d.qzPair && (adapter.activeConfig.fenix & fenixQzPairs))
        wlanPeerBssAdd(adapter, d);
}

bool wlanHtInfoChanCheck(WLAN_DEV_INFO& adapter, const INFO_ELEMENT_SET& elements)
{
    const bool vendor = adapter.activeConfig.htVendorIeEnable != 0;
    const uint8_t* info = vendor ? elements[IeSlot::VendorHtInfo] : elements[IeSlot::PreHtInfo];
    const size_t bodyStart = elementHeaderLength + (vendor ? vendorHeaderLength : 0);
    if (info == nullptr || info[1] + elementHeaderLength <= bodyStart || wlanIsDebugCountry(adapter))
        return true;
    const WLAN_CHANNEL* current = wlanCurrentChannel(adapter);
    if (current == nullptr)
        return true;
    return info[bodyStart] == wlanFreqToChan(current->frequency, current->flags);
}

void wlanRecvProbeResponse(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    SIB* own = adapter.pOwnSib;
    if (frame == nullptr || own == nullptr)
        return;
    const auto f = readBeaconFields(*frame, beaconFixedFieldsEnd);
    if (!f)
        return;
    const std::span<const uint8_t> ies = f->bytes.subspan(beaconFixedFieldsEnd);
    INFO_ELEMENT_SET elements{};
    ieWalk(adapter, elements, ies.data(), ies.size());

    if (own->operation & mlmeop::JoinAwaitsBeacon) {
        wlanJoinComplete(adapter, frame, elements);
        return;
    }
    SCAN_LIST* list = adapter.scanList;
    if (!(own->operation & mlmeop::Scanning) || list == nullptr || !wlanHtInfoChanCheck(adapter, elements))
        return;
    // A full list still takes the refresh of a BSS it holds; only a new BSS waits
    // for room, in the list update.
    if (list->bssTypeFilter != scanAnyBss && list->bssTypeFilter != static_cast<uint32_t>(bssTypeOf(f->capability)))
        return;
    if (elements[ieSlotOf(ElementId::Ssid)] == nullptr || f->interval < shortestInterval ||
        f->interval > longestInterval)
        return;
    const bool offChannel = !wlanDsChanCheck(adapter, elements[ieSlotOf(ElementId::DsParams)], false);
    followOwnBss(adapter, *f, elements);

    BssDescrPtr descr = wlanBssDescrFromFrame(adapter, *frame, elements, true, offChannel);
    if (!descr)
        return;
    BSSDESCR& d = *descr;
    if (WLAN_CHANNEL* current = wlanCurrentChannel(adapter)) {
        current->seen = 1;
        current->quiet = 0;
    }
    d.newEntry = wlanScanListFindBssFlags(*list, d.bssid, &d.ssid, d.flags) == nullptr ? 1 : 0;
    wlanScanListUpdate(adapter, d, *list, offChannel);
    wlanScanListSaveIes(adapter, d, *list, ies.data(), static_cast<uint32_t>(ies.size()));

    if (const uint8_t* tsm = elements[IeSlot::CiscoType7];
        tsm != nullptr && !adapter.tsmMetricsEnabled && tsm[tsmEnableOffset] != 0) {
        ccxTsmIntervalSet(adapter, elements);
        adapter.tsmMetricsEnabled = 1;
    }
    pairRssi(adapter, *list, d);
    if (d.qzPair && (adapter.activeConfig.fenix & fenixQzPairs))
        wlanPeerBssAdd(adapter, d);

    if (const uint8_t* ssidList = elements[IeSlot::SsidList]; ssidList != nullptr) {
        if (!wlanScanSsidListTake(adapter, *list, d, ssidList, ies))
            return;
    }
    descr.reset();
    if (own->peerRole == 0)
        wlanScanStep(adapter, 0);
}

} // namespace zel
