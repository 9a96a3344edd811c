// The partner of a Qz pair: a BSS that advertises a second BSSID of its own, on
// the double-rate mode, is listed as both.

#include <cstring>

#include "base/rules.h"
#include "ndis/adapter.h"
#include "wlan/channel/channel_list.h"
#include "wlan/elements/info_element.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_list.h"
#include "wlan/scan/scan_table.h"

namespace zel {
namespace {

constexpr size_t makerCapsByte = elementHeaderLength + vendorHeaderLength + 2;  // behind the version word

void setCapsByte(BSSDESCR& d, uint8_t caps)
{
    if (!ieStored(d.makerCaps, sizeof d.makerCaps).empty() && d.makerCaps[1] + elementHeaderLength > makerCapsByte)
        d.makerCaps[makerCapsByte] = caps;
}

uint8_t capsByte(const BSSDESCR& d)
{
    return d.makerCaps[1] + elementHeaderLength > makerCapsByte ? d.makerCaps[makerCapsByte] : 0;
}

} // namespace

void wlanPeerBssAdd(WLAN_DEV_INFO& adapter, const BSSDESCR& descr)
{
    assertPassiveLevel(ZEL_HERE);
    SCAN_LIST* list = adapter.scanList;
    BssDescrPtr partner = wlanBssDescrAlloc();
    if (list == nullptr || !partner)
        return;
    BSSDESCR& p = *partner;
    p = descr;
    p.savedIes = nullptr;
    p.savedIesLength = 0;
    WLAN_CHANNEL* channel =
        descr.channel ? wlanChanListFind(adapter, adapter.activeConfig.pClist, descr.channel->flags,
                                         descr.channel->frequency)
                      : nullptr;
    p.channel = channel;
    if (descr.qzMark) {
        std::memcpy(p.bssid, descr.qzBaseBssid, sizeof p.bssid);
        p.beaconInterval = descr.qzBaseInterval;
        p.qzMark = 0;
        setCapsByte(p, descr.qzBaseCaps);
        p.qzCaps = capsByte(descr);
    } else {
        std::memcpy(p.bssid, descr.qzBssid, sizeof p.bssid);
        p.beaconInterval = descr.qzInterval;
        p.qzMark = 1;
        setCapsByte(p, descr.qzCaps);
    }
    SIB* node = wlanSibFind(adapter, p.bssid);
    if (node == nullptr) {
        node = wlanSibAlloc(adapter, p.bssid, adapter.vportBaseBss);
        if (node != nullptr)
            wlanSibAdd(node);
    }
    if (node != nullptr)
        node->flags.set(NodeFlag::PeerNode);
    if (channel == nullptr)
        return;
    wlanScanListUpdate(adapter, p, *list, false);
    if (const BSSDESCR* made = wlanScanListFindBssFlags(*list, descr.bssid, &descr.ssid, descr.flags))
        wlanScanListSaveIes(adapter, p, *list, made->savedIes, made->savedIesLength);
}

} // namespace zel
