// The HT action frames (IEEE 802.11-2012, 8.5.12: SM power save, notify
// channel width), the 20/40 BSS coexistence report (8.5.8.4, 10.15.12) and the
// Channel Switch Announcement (8.5.2.6) the access point sends before it moves.

#include <algorithm>

#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_list.h"
#include "wlan/channel/channel_width.h"
#include "wlan/channel/cwm.h"
#include "wlan/cserv/cserv.h"
#include "wlan/elements/info_element.h"
#include "wlan/mlme/action.h"
#include "wlan/mlme/action_frame.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_table.h"

namespace zel {
namespace {

using action::Category;

// SM power save and notify channel width: category, action, one byte.
constexpr uint32_t htBodyLength = 3;
constexpr uint8_t smpsDisabled = 0;
constexpr uint8_t smpsStatic = 1;
constexpr uint8_t smpsDynamic = 3;
constexpr uint8_t width20 = 0;
constexpr uint8_t width40 = 1;

// 20/40 BSS coexistence: the coexistence element and the intolerant channel
// report (8.4.2.62, 8.4.2.61).
constexpr uint8_t coexElementId = 72;
constexpr uint8_t intolerantReportId = 73;
constexpr uint32_t coexFixedLength = action::categoryLength + 3 + 3;
constexpr uint8_t coexWidthRequest = 1u << 2;
constexpr uint16_t htCap40Intolerant = 1u << 14;
constexpr uint32_t coexWindowMs = 90'000;

// Channel Switch Announcement: the element (id, length, mode, new channel,
// count) behind the category and action.
constexpr uint8_t channelSwitchLength = 3;

uint8_t channelNumber(const WLAN_CHANNEL& channel)
{
    return static_cast<uint8_t>(wlanFreqToChan(channel.frequency, channel.flags));
}

} // namespace

Status wlanSendSmPowerSave(WLAN_DEV_INFO& adapter, uint32_t enable)
{
    const BSS_CONTEXT* bss = adapter.vportBaseBss;
    SIB* node = bss ? wlanSibFind(adapter, bss->bssid) : nullptr;
    if (node == nullptr || adapter.pOwnSib == nullptr)
        return Status::WrongState;
    auto out = action::frameAlloc(adapter, htBodyLength, bss->bssid, adapter.pOwnSib->mac,
                                  action::currentBssid(adapter), nullptr);
    if (!out)
        return Status::TransmitRefused;
    const uint8_t control = !enable ? smpsDisabled : adapter.activeConfig.smpsDynamic ? smpsDynamic : smpsStatic;
    out->body.u8(static_cast<uint8_t>(Category::Ht)).u8(action::SmPowerSave).u8(control);
    return action::frameSend(adapter, *out, node, nullptr);
}

int wlanSendNotifyChanWidth(WLAN_DEV_INFO& adapter, const uint8_t* destination)
{
    SIB* node = destination ? wlanSibFind(adapter, destination) : nullptr;
    if (node == nullptr)
        return action::sendResult(Status::NoNode);
    if (!action::ownHas(adapter, action::linkFlags))
        return action::sendResult(Status::WrongState);
    auto out = action::frameAlloc(adapter, htBodyLength, destination, adapter.pOwnSib->mac,
                                  action::currentBssid(adapter), nullptr);
    if (!out)
        return action::sendResult(Status::TransmitRefused);
    const uint8_t width = zel_cwm_getlocalchwidth(adapter) == ChannelWidth::Width2040 ? width40 : width20;
    out->body.u8(static_cast<uint8_t>(Category::Ht)).u8(action::NotifyChannelWidth).u8(width);
    return action::sendResult(action::frameSend(adapter, *out, node, nullptr));
}

Status wlanRecvNotifyChanWidth(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame)
{
    const auto rx = action::received(frame);
    if (!rx)
        return Status::WrongState;
    if (!action::ownHas(adapter, NodeFlag::Joined) || !action::fromBss(adapter, rx->view))
        return Status::WrongState;
    SIB* node = wlanSibFind(adapter, rx->view.address2());
    if (node == nullptr)
        return Status::NoNode;
    ByteReader fields = rx->fields;
    const uint8_t width = fields.u8();
    if (!fields.ok()) {
        action::refused(adapter);
        return Status::FrameTooShort;
    }
    const uint8_t wide = width == width40 ? 1 : 0;
    if (node->chanWidth40 != wide) {
        node->chanWidth40 = wide;
        zel_cwm_newchwidth(*node);
    }
    return Status::Done;
}

Status wlanSendCoexMgmt(WLAN_DEV_INFO& adapter, uint8_t information, uint8_t regulatoryClass, uint32_t count,
                        const uint8_t* channels)
{
    if (count > coexChannelsMax || (count != 0 && channels == nullptr))
        return Status::BadArgument;
    const uint8_t* bssid = action::currentBssid(adapter);
    SIB* node = bssid ? wlanSibFind(adapter, bssid) : nullptr;
    if (node == nullptr || adapter.pOwnSib == nullptr)
        return Status::NoNode;
    auto out = action::frameAlloc(adapter, coexFixedLength + count, bssid, adapter.pOwnSib->mac, bssid, nullptr);
    if (!out)
        return Status::TransmitRefused;
    out->body.u8(static_cast<uint8_t>(Category::Public)).u8(action::Coexistence2040);
    out->body.u8(coexElementId).u8(1).u8(information);
    out->body.u8(intolerantReportId).u8(static_cast<uint8_t>(count + 1)).u8(regulatoryClass);
    if (count != 0)
        out->body.bytes({channels, count});
    return action::frameSend(adapter, *out, node, nullptr);
}

void wlanCoexReport(WLAN_DEV_INFO& adapter)
{
    const SCAN_LIST* list = cservScanList(adapter);
    if (list == nullptr)
        return;
    const uint32_t now = osGetSystemUpTime();
    const uint32_t since = now > coexWindowMs ? now - coexWindowMs : 0;
    uint8_t channels[coexChannelsMax];
    uint32_t count = 0;
    bool intolerant = false;
    const uint32_t entries = list->count < scanListCapacity ? list->count : scanListCapacity;
    for (uint32_t i = 0; i < entries && count < coexChannelsMax; ++i) {
        const BSSDESCR& entry = list->entries[i];
        if (entry.channel == nullptr || !wlanChanIs2GHz(entry.channel->flags) || entry.lastHeardMs < since)
            continue;
        if (!entry.hasVendorHtCap) {
            const uint8_t number = channelNumber(*entry.channel);
            if (std::find(channels, channels + count, number) == channels + count)
                channels[count++] = number;
        } else if (wlanBssHtCapInfo(entry).value_or(0) & htCap40Intolerant) {
            intolerant = true;
        }
    }
    if (count == 0 && !intolerant)
        return;
    wlanSendCoexMgmt(adapter, intolerant ? coexWidthRequest : 0, 0, count, channels);
}

Status wlanRecvChanSwitch(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame)
{
    const auto rx = action::received(frame);
    if (!rx)
        return Status::WrongState;
    const SIB* sender = wlanSibFind(adapter, rx->view.address2());
    if (sender == nullptr || (sender->mgtProtection && !rx->view.protectedFrame))
        return Status::WrongState;
    if (!action::ownHas(adapter, NodeFlag::Joined) ||
        !sameAddress(rx->view.address3(), action::currentBssid(adapter)))
        return Status::WrongState;
    ByteReader fields = rx->fields;
    const uint8_t id = fields.u8();
    const uint8_t length = fields.u8();
    fields.u8();
    const uint8_t announced = fields.u8();
    if (!fields.ok() || id != toByte(ElementId::ChannelSwitch) || length < channelSwitchLength) {
        action::refused(adapter);
        return Status::FrameTooShort;
    }
    WLAN_CHANNEL* current = wlanCurrentChannel(adapter);
    if (current == nullptr || channelNumber(*current) == announced)
        return Status::Done;
    cservLinkDown(adapter, 0, 1, 0);
    current->quiet = 1;
    return Status::Done;
}

} // namespace zel
