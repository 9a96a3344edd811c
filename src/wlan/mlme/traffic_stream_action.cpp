// WMM admission control (WMM 2.2.10, 3.5): the ADDTS and DELTS frames. As a
// client the station asks its access point to admit a stream and takes the
// answer; as the access point of a BSS it started, it answers a member's request.

#include <algorithm>
#include <cstring>

#include "ndis/adapter.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_station.h"
#include "wlan/elements/info_element.h"
#include "wlan/elements/wmm_element.h"
#include "wlan/mlme/action.h"
#include "wlan/mlme/action_frame.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

using action::Category;

// Every WMM action body: category, action, dialog token, status; then the TSPEC.
constexpr uint32_t fixedLength = 4;
constexpr uint32_t bodyWithTspec = fixedLength + wmmTspecElementLength;  // 67
// The station's requests all carry this token.
constexpr uint8_t requestToken = 1;
constexpr uint8_t statusAdmitted = 0;
// What the station, as the access point, answers a request with.
constexpr uint8_t statusRefusedAsAp = 3;
constexpr uint16_t mediumTimeUnset = 0xFFFF;

constexpr uint16_t reasonUnspecified = 1;
constexpr uint16_t reasonNotAuthenticated = 6;
// The previous-AP record's reason for a stream the access point would not admit.
constexpr uint32_t prevApStreamRefused = 3;

bool isGroup(const uint8_t* address) { return (address[0] & 1) != 0; }

uint32_t bodyRoom(const WLAN_DEV_INFO& adapter)
{
    return adapter.activeConfig.WmmEnabled ? bodyWithTspec : fixedLength;
}

// Writes fields of a TSPEC body in place.
struct TspecFields {
    uint8_t* body;
    void u8(size_t at, uint8_t v) const { body[at] = v; }
    void le16(size_t at, uint16_t v) const { ByteWriter{body + at, 2}.le16(v); }
    void le32(size_t at, uint32_t v) const { ByteWriter{body + at, 4}.le32(v); }
};

// The zeroed TSPEC element with its EDCA access policy, written behind the
// fixed fields; the fields of its body to fill.
TspecFields tspecAppend(WLAN_DEV_INFO& adapter, action::Outgoing& out)
{
    uint8_t* element = out.frame->data + out.bodyOffset + out.body.written();
    ieBuildWmmTspec(adapter, out.body);
    return {element + wmmTspecBodyOffset};
}

uint8_t tsInfo1(uint32_t tsid, bool psb)
{
    return static_cast<uint8_t>((psb ? tspec::PsbBit : 0) | (tsid & tspec::PriorityMask) << tspec::PriorityShift);
}

// The elements behind a WMM frame's fixed fields.
INFO_ELEMENT_SET elementsOf(WLAN_DEV_INFO& adapter, ByteReader fields)
{
    INFO_ELEMENT_SET set{};
    fields.skip(fixedLength - action::categoryLength);
    const auto rest = fields.rest();
    ieWalk(adapter, set, rest.data(), rest.size());
    return set;
}

BSS_CONTEXT* mainBss(WLAN_DEV_INFO& adapter) { return adapter.vportBaseBss; }

} // namespace

Status wlanSendAddtsRequest(WLAN_DEV_INFO& adapter, const uint8_t* destination, const AddtsRequest& request)
{
    if (destination == nullptr || adapter.pOwnSib == nullptr)
        return Status::NoNode;
    SIB* node = isGroup(destination) ? nullptr : wlanSibFind(adapter, destination);
    if (node == nullptr && !isGroup(destination))
        return Status::NoNode;
    auto out = action::frameAlloc(adapter, bodyRoom(adapter), destination, adapter.pOwnSib->mac, destination, node);
    if (!out)
        return Status::TransmitRefused;
    out->body.u8(static_cast<uint8_t>(Category::Wmm)).u8(action::AddtsRequest).u8(requestToken).u8(0);
    if (adapter.activeConfig.WmmEnabled) {
        const TspecFields t = tspecAppend(adapter, *out);
        t.u8(tspec::TsInfo0, static_cast<uint8_t>((request.tsid & tspec::TsidMask) << tspec::TsidShift |
                                                  (request.direction & tspec::DirectionMask) << tspec::DirectionShift |
                                                  tspec::AccessPolicyEdca));
        t.u8(tspec::TsInfo1, tsInfo1(request.tsid, request.psb != 0));
        t.le16(tspec::NominalMsduSize, request.nominalMsduSize);
        t.le32(tspec::MeanDataRate, request.meanDataRate);
        t.le32(tspec::MinPhyRate, request.minPhyRate);
        t.le16(tspec::SurplusBandwidth, request.surplusBandwidth);
    }
    const Status sent = action::frameSend(adapter, *out, node, nullptr);
    if (node && succeeded(sent))
        node->addtsPending = 1;
    return sent;
}

Status wlanSendAddtsRequestTspec(WLAN_DEV_INFO& adapter, const uint8_t* destination, SIB* node,
                                 const AddtsTspec& request)
{
    if (destination == nullptr || node == nullptr || adapter.pOwnSib == nullptr)
        return Status::NoNode;
    if (!action::ownHas(adapter, action::linkFlags))
        return Status::TransmitRefused;
    auto out = action::frameAlloc(adapter, bodyRoom(adapter), destination, adapter.pOwnSib->mac, destination, node);
    if (!out)
        return Status::TransmitRefused;
    out->body.u8(static_cast<uint8_t>(Category::Wmm)).u8(action::AddtsRequest).u8(requestToken).u8(0);
    if (adapter.activeConfig.WmmEnabled) {
        const TspecFields t = tspecAppend(adapter, *out);
        t.u8(tspec::TsInfo0, static_cast<uint8_t>((request.trafficType & 1) |
                                                  (request.tsid & tspec::TsidMask) << tspec::TsidShift |
                                                  (request.direction & tspec::DirectionMask) << tspec::DirectionShift |
                                                  (request.accessPolicy & 1) << 7));
        t.u8(tspec::TsInfo1, static_cast<uint8_t>((request.accessPolicy >> 1 & 1) | (request.aggregation & 1) << 1 |
                                                  tsInfo1(request.tsid, request.psb != 0) |
                                                  (request.ackPolicy & 3) << 6));
        t.le16(tspec::NominalMsduSize, request.nominalMsduSize);
        t.le16(tspec::MaxMsduSize, request.maxMsduSize);
        t.le32(tspec::MinServiceInterval, request.minServiceInterval);
        t.le32(tspec::MaxServiceInterval, request.maxServiceInterval);
        t.le32(tspec::InactivityInterval, request.inactivityInterval);
        t.le32(tspec::SuspensionInterval, request.suspensionInterval);
        t.le32(tspec::ServiceStartTime, request.serviceStartTime);
        t.le32(tspec::MinDataRate, request.minDataRate);
        t.le32(tspec::MeanDataRate, request.meanDataRate);
        t.le32(tspec::PeakDataRate, request.peakDataRate);
        t.le32(tspec::BurstSize, request.burstSize);
        t.le32(tspec::DelayBound, request.delayBound);
        t.le32(tspec::MinPhyRate, request.minPhyRate);
        t.le16(tspec::SurplusBandwidth, request.surplusBandwidth);
        ccxTspecRecord(adapter, request.tsid & tspec::PriorityMask, t.body - wmmTspecBodyOffset, ccxTspecRequested);
    }
    const Status sent = action::frameSend(adapter, *out, node, nullptr);
    if (succeeded(sent))
        node->addtsPending = 1;
    return sent;
}

Status wlanSendDelts(WLAN_DEV_INFO& adapter, const uint8_t* destination, SIB* node)
{
    const uint32_t priority = ccxTsPriorityGet(adapter);
    if (priority == 0)
        return Status::TransmitRefused;
    if (destination == nullptr || node == nullptr || adapter.pOwnSib == nullptr)
        return Status::NoNode;
    auto out = action::frameAlloc(adapter, bodyRoom(adapter), destination, adapter.pOwnSib->mac, destination, node);
    if (!out)
        return Status::TransmitRefused;
    out->body.u8(static_cast<uint8_t>(Category::Wmm)).u8(action::Delts).le16(0);
    if (adapter.activeConfig.WmmEnabled) {
        uint8_t* element = out->frame->data + out->bodyOffset + out->body.written();
        wmmTspecIeBuild(adapter, element, 0, priority == 6 ? 1 : 0);
        out->body.reserve(wmmTspecElementLength);
    }
    const Status sent = action::frameSend(adapter, *out, node, nullptr);
    if (!succeeded(sent))
        return sent;
    adapter.tsmMetricsEnabled = 0;
    adapter.tsStreamAdmitted = 0;
    ccxTsmReset(adapter);
    ccxTspecFlagsClear(adapter);
    return Status::Done;
}

Status wlanRecvAddtsResponse(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame)
{
    const auto rx = action::received(frame);
    if (!rx || !action::fromBss(adapter, rx->view))
        return Status::WrongState;
    SIB* own = adapter.pOwnSib;
    SIB* sender = wlanSibFind(adapter, rx->view.address2());
    if (own == nullptr || sender == nullptr)
        return Status::NoNode;
    if (!own->flags.any(NodeFlag::Associated))
        return Status::WrongState;
    ByteReader fields = rx->fields;
    const uint8_t token = fields.u8();
    fields.u8();
    if (!fields.ok()) {
        action::refused(adapter);
        return Status::WrongState;
    }
    // Only the answer to the request the station sent counts: a response nobody
    // asked for would otherwise take the station off its access point.
    if (!sender->addtsPending || token != requestToken) {
        action::refused(adapter);
        return Status::WrongState;
    }
    sender->addtsPending = 0;
    return wlanAddtsResponseApply(adapter, own, rx->view.bytes.data(), static_cast<uint32_t>(rx->view.bytes.size()));
}

Status wlanAddtsResponseApply(WLAN_DEV_INFO& adapter, SIB* own, const uint8_t* frame, uint32_t length)
{
    const auto view = mgtView(frame, length);
    if (!view || own == nullptr)
        return Status::WrongState;
    ByteReader fields = view->body(view->protectedFrame ? action::cipherHeaderLength : 0);
    fields.skip(action::categoryLength + 1);
    const uint8_t status = fields.u8();
    if (!fields.ok())
        return Status::WrongState;
    fields = view->body(view->protectedFrame ? action::cipherHeaderLength : 0);
    fields.skip(action::categoryLength);
    const INFO_ELEMENT_SET elements = elementsOf(adapter, fields);
    const uint8_t* tspecElement = elements[IeSlot::WmmTspec];

    if (status == statusAdmitted && tspecElement != nullptr) {
        const uint8_t tsid = tspecElement[wmmTspecBodyOffset + tspec::TsInfo0] >> tspec::TsidShift & tspec::TsidMask;
        ccxTspecRecord(adapter, tsid, tspecElement, ccxTspecAdmitted);
        const auto keep = [](const uint8_t* element, uint8_t* area, size_t areaSize) {
            if (element == nullptr)
                return;
            std::memset(area, 0, areaSize);
            std::memcpy(area, element, std::min<size_t>(areaSize, elementHeaderLength + element[1]));
        };
        keep(elements[IeSlot::CiscoType9], own->ccxTsElement9, sizeof own->ccxTsElement9);
        keep(elements[IeSlot::CiscoType8], own->ccxTsElement8, sizeof own->ccxTsElement8);
        constexpr size_t metricsOnAt = 7;
        if (const uint8_t* metrics = elements[IeSlot::CiscoType7]; metrics && metrics[metricsOnAt] != 0) {
            ccxTsmIntervalSet(adapter, elements);
            adapter.tsmMetricsEnabled = 1;
        }
        return Status::Done;
    }
    const uint8_t* bssid = action::currentBssid(adapter);
    BSS_CONTEXT* bss = own->bssContext ? own->bssContext : mainBss(adapter);
    if (bss && bssid)
        wlanSendDeauth(adapter, bss, bssid, reasonUnspecified, 1);
    if (BSSDESCR* current = wlanCurrentBss(adapter))
        current->status |= apstate::BadAp;
    ccxPrevApRecord(adapter, prevApStreamRefused);
    return Status::WrongState;
}

Status wlanRecvAddtsRequest(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame, const uint8_t* bssid)
{
    SIB* own = adapter.pOwnSib;
    if (own == nullptr || !own->flags.any(NodeFlag::PeerNode) || bssid == nullptr)
        return Status::WrongState;
    const auto rx = action::received(frame);
    if (!rx)
        return Status::WrongState;
    SIB* sender = wlanSibFind(adapter, rx->view.address2());
    if (sender == nullptr) {
        if (BSS_CONTEXT* bss = mainBss(adapter))
            wlanSendDeauth(adapter, bss, rx->view.address2(), reasonNotAuthenticated, 1);
        ++own->addtsUnknownSenders;
        return Status::NoNode;
    }
    ByteReader fields = rx->fields;
    const uint8_t token = fields.u8();
    fields.u8();
    if (!fields.ok()) {
        action::refused(adapter);
        return Status::Failed;
    }
    const INFO_ELEMENT_SET elements = elementsOf(adapter, rx->fields);
    const uint8_t* asked = elements[IeSlot::WmmTspec];
    if (asked == nullptr)
        return Status::Done;
    ieParseWmmTspec(adapter, sender->tspec, asked);
    ByteWriter{sender->tspec.body + tspec::MediumTime, 2}.le16(mediumTimeUnset);

    auto out = action::frameAlloc(adapter, bodyWithTspec, sender->mac, bssid, bssid, sender);
    if (!out)
        return Status::TransmitRefused;
    out->body.u8(static_cast<uint8_t>(Category::Wmm)).u8(action::AddtsResponse).u8(token).u8(statusRefusedAsAp);
    const TspecFields t = tspecAppend(adapter, *out);
    const uint8_t* stored = sender->tspec.body;
    constexpr uint8_t tsidAndDirection = tspec::TsidMask << tspec::TsidShift | tspec::DirectionMask
                                                                                   << tspec::DirectionShift;
    t.u8(tspec::TsInfo0, static_cast<uint8_t>(tspec::AccessPolicyEdca | (stored[tspec::TsInfo0] & tsidAndDirection)));
    t.u8(tspec::TsInfo1, static_cast<uint8_t>(stored[tspec::TsInfo1] & tspec::PriorityMask << tspec::PriorityShift));
    for (const size_t at : {tspec::NominalMsduSize, tspec::SurplusBandwidth, tspec::MediumTime})
        t.le16(at, static_cast<uint16_t>(stored[at] | stored[at + 1] << 8));
    for (const size_t at : {tspec::MeanDataRate, tspec::MinPhyRate})
        std::memcpy(t.body + at, stored + at, sizeof(uint32_t));
    action::frameSend(adapter, *out, sender, mainBss(adapter));
    return Status::Done;
}

} // namespace zel
