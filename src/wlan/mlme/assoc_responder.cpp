// Association as the access point of a BSS the station started: the answer to
// a (Re)Association Request, the association IDs, and what a peer's association
// sets up and clears.

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/rules.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "wlan/data/crypto.h"
#include "ndis/os/nbuf.h"
#include "ndis/os/os_memory.h"
#include "ndis/request/dot11_query.h"
#include "security/ie/security_ie.h"
#include "wlan/data/tx_queue.h"
#include "wlan/elements/info_element.h"
#include "wlan/elements/wmm_element.h"
#include "wlan/keys/key_entry.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/assoc.h"
#include "wlan/mlme/assoc_common.h"
#include "wlan/mlme/deauth.h"
#include "wlan/mlme/mgt_view.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/rates/rate_element.h"
#include "wlan/rates/rate_set.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

using dot11::Capability;
using dot11::ManagementSubtype;
using dot11::StatusCode;

constexpr uint16_t aidFlags = 0xC000;
constexpr uint16_t aidMask = 0x3FFF;
constexpr uint32_t responseRoom = 512;
constexpr uint32_t fenixMakerParams = 0x20;

constexpr uint16_t capBits(Capability c) { return static_cast<uint16_t>(c); }

struct Request {
    uint16_t capability;
    uint16_t listenInterval;
    std::span<const uint8_t> ssid;
    std::span<const uint8_t> elements;  // the SSID element and all behind it
};

// The fixed fields and the SSID element that must open the elements; none for
// a frame too short to hold them.
std::optional<Request> parseRequest(const MgtView& rx, bool reassociation)
{
    ByteReader body = rx.body();
    Request request{.capability = body.le16(), .listenInterval = body.le16(), .ssid = {}, .elements = {}};
    if (reassociation)
        body.skip(dot11::addressLength);
    ByteReader rest = body;
    const uint8_t id = body.u8();
    const uint8_t length = body.u8();
    request.ssid = body.bytes(length);
    if (!body.ok() || id != toByte(ElementId::Ssid))
        return std::nullopt;
    request.elements = rest.bytes(rest.remaining());
    return request;
}

Flags<ChanFlag> homeMode(const WLAN_DEV_INFO& adapter)
{
    const WLAN_CHANNEL* home = adapter.activeConfig.pHomeChannel;
    return home ? wlanChanMode(home->flags) : Flags<ChanFlag>{};
}

bool tkipPairwise(const SIB& node)
{
    return node.security.wpaPairwise.type == suite::Tkip || node.security.rsnPairwise.type == suite::Tkip;
}

// The rates part of the status: every basic rate of the BSS, or on an 11g
// channel with gdraft5 the basic rates of 11b.
uint16_t ratesStatus(WLAN_DEV_INFO& adapter, const BSS_CONTEXT& bss, const RATE_SET& theirs)
{
    if (wlanBasicRatesSupported(&bss.rateSet, &theirs))
        return value(StatusCode::Success);
    if (homeMode(adapter) == chan::Mode11g && adapter.activeConfig.gdraft5) {
        if (const WLAN_RATE_TABLE* b = wlanRateTable(adapter, RateTableIndex::B)) {
            RATE_SET elevenB{};
            wlanRateSetFromTable(bss, *b, elevenB);
            if (wlanBasicRatesSupported(&elevenB, &theirs))
                return value(StatusCode::Success);
        }
    }
    return value(StatusCode::BasicRatesUnsupported);
}

// The peer's maker capability element against the BSS's own byte.
uint16_t makerStatus(WLAN_DEV_INFO& adapter, SIB& node, const uint8_t* theirs, uint8_t ours, uint16_t status)
{
    std::memset(node.makerCapIe, 0, sizeof node.makerCapIe);
    node.makerCaps = 0;
    if (!theirs || !makerCapsValid(theirs))
        return status;
    constexpr uint8_t checked = makercap::Kelvo | makercap::Kelvo2 | makercap::Compression | makercap::Feature2;
    const uint8_t asked = makerCapsByte(theirs) & checked;
    if ((asked & ours) != asked)
        return value(StatusCode::CapabilitiesUnsupported);
    const size_t size = std::min<size_t>(theirs[1] + elementHeaderLength, sizeof node.makerCapIe);
    std::memcpy(node.makerCapIe, theirs, size);
    node.makerCapIe[1] = static_cast<uint8_t>(size - elementHeaderLength);
    node.makerCaps = makerCapsByte(node.makerCapIe);
    if (tkipPairwise(node) && !devCipherHwMicSupported(adapter.glue, CipherId::Tkip)) {
        node.makerCaps &= static_cast<uint8_t>(~makercap::Compression);
        if (size > makerCapsByteAt)
            node.makerCapIe[makerCapsByteAt] = node.makerCaps;
    }
    return status;
}

void markWhatPeerLacks(WLAN_DEV_INFO& adapter, const SIB& node, uint16_t capability)
{
    BSS_PEER_MARKS& marks = adapter.peerMarks;
    if (!(node.makerCaps & makercap::Kelvo)) {
        marks.nonKelvoSinceMs = osGetSystemUpTime();
        std::fill(std::begin(marks.nonKelvo), std::end(marks.nonKelvo), 1);
    }
    if (!(node.makerCaps & makercap::Kelvo2))
        std::fill(std::begin(marks.nonKelvo2), std::end(marks.nonKelvo2), 1);
    if (!(capability & capBits(Capability::ShortSlotTime)))
        marks.longSlot = 1;
    if (!(capability & capBits(Capability::ShortPreamble)))
        marks.longPreamble = 1;
    const Flags<ChanFlag> mode = homeMode(adapter);
    if ((mode == chan::Mode11g || mode == chan::Mode11ng) && node.phyClass == PhyClass::B)
        marks.nonErp = 1;
}

Status sendResponse(WLAN_DEV_INFO& adapter, BSS_CONTEXT& bss, SIB& node, const INFO_ELEMENT_SET& ies,
                    uint16_t status, const BSSDESCR* current, bool reassociation)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    const SIB& own = *adapter.pOwnSib;
    uint16_t capability = own.capability & ~capBits(Capability::ShortSlotTime);
    if (wlanModeIsOfdm2GHz(homeMode(adapter)) && current &&
        (current->capability & capBits(Capability::ShortSlotTime)))
        capability |= node.capability & capBits(Capability::ShortSlotTime);

    if (node.aid) {
        wlanAidFree(adapter, &bss, node.aid);
        node.aid = 0;
        node.flags.clear(NodeFlag::Associated);
    }
    uint16_t aid = 0;
    if (status == value(StatusCode::Success)) {
        aid = static_cast<uint16_t>(wlanAidAlloc(adapter, &bss));
        if (aid == 0)
            status = value(StatusCode::NoAidLeft);
    }
    node.aid = aid;

    const auto subtype = reassociation ? ManagementSubtype::ReassocResponse : ManagementSubtype::AssocResponse;
    NBUF_DESC* frame = wlanMgtFrameAlloc(adapter, responseRoom, subtype, node.mac, bss.bssid, bss.bssid);
    if (frame == nullptr)
        return Status::TransmitRefused;
    ByteWriter out{frame->data + dot11::managementHeaderLength, responseRoom - dot11::managementHeaderLength};
    out.le16(capability).le16(status).le16(aid);
    uint8_t rates[elementHeaderLength + 255];
    out.bytes({rates, wlanSupportedRatesIeWrite(node.rateSet, rates, c.gdraft5 != 0)});
    if (const size_t n = wlanExtRatesIeWrite(node.rateSet, rates, c.gdraft5 != 0); n > elementHeaderLength)
        out.bytes({rates, n});
    if (makerCapsValid(node.makerCapIe))
        out.bytes(ieStored(node.makerCapIe, sizeof node.makerCapIe));
    else if (ies[IeSlot::MakerCaps] && makerCapsValid(own.makerCapIe))
        out.bytes(ieStored(own.makerCapIe, sizeof own.makerCapIe));
    if (c.fenix & fenixMakerParams)
        ieBuildMakerParam(adapter, bss, out);
    if (node.qosNode)
        ieBuildWmmParam(adapter, bss, out);
    nbuf::setSingle(*frame, static_cast<uint32_t>(dot11::managementHeaderLength + out.written()));

    // The answer is kept beside the request, as the association information reads them.
    const uint32_t length = frame->totalLen;
    if (length <= assocFrameMax) {
        std::memcpy(node.assoc.response, frame->data, length);
        node.assoc.responseLength = static_cast<uint16_t>(length);
        node.assoc.responseReassoc = reassociation;
    }
    return wlanMgtFrameSend(adapter, frame, &node, &bss, &node,
                            reassociation ? mlmeop::ReassocResponseSent : mlmeop::AssocResponseSent);
}

} // namespace

Status wlanRecvAssocRequest(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const uint8_t* frame, uint16_t length,
                            uint8_t reassociation)
{
    SIB* own = adapter.pOwnSib;
    const auto rx = mgtView(frame, length);
    if (!rx || own == nullptr || !own->flags.any(NodeFlag::PeerNode))
        return Status::WrongState;
    BSS_CONTEXT* context = bss ? bss : adapter.vportBaseBss;
    const BSSDESCR* current = assocCurrentBss(adapter);
    const auto request = parseRequest(*rx, reassociation != 0);
    if (!request || context == nullptr || current == nullptr)
        return Status::BadArgument;
    if (request->ssid.size() != current->ssid.length ||
        !std::equal(request->ssid.begin(), request->ssid.end(), current->ssid.ssid))
        return Status::BadArgument;

    const uint8_t* sender = rx->address2();
    constexpr uint16_t class2 = value(dot11::ReasonCode::Class2FromUnauthenticated);
    SIB* node = wlanSibFind(adapter, sender);
    if (node == nullptr) {
        wlanSendDeauth(adapter, context, sender, class2, 1);
        return Status::NoNode;
    }
    if (!node->flags.any(NodeFlag::Authenticated)) {
        wlanSendDeauth(adapter, context, sender, class2, 1);
        return Status::WrongState;
    }
    INFO_ELEMENT_SET ies{};
    ieWalk(adapter, ies, request->elements.data(), request->elements.size());
    if (node->flags.any(NodeFlag::Associated)) {
        wlanSendDisassoc(adapter, context, sender, value(dot11::ReasonCode::Unspecified), 1);
        return Status::WrongState;
    }
    if (own->operation & mlmeop::Scanning)
        return Status::WrongState;

    const WLAN_CONFIG& c = adapter.activeConfig;
    uint16_t status = value(StatusCode::Success);
    const uint32_t now = osGetSystemUpTime();
    if (micCountermeasuresActive(adapter.micCountermeasures, now)) {
        status = value(StatusCode::Refused);
    } else {
        if ((request->capability & capBits(Capability::CfPollable)) &&
            !(request->capability & capBits(Capability::CfPollRequest)))
            status = value(StatusCode::CapabilitiesUnsupported);
    }

    node->capability = static_cast<uint16_t>((node->capability & ~capBits(Capability::ShortPreamble)) |
                                             (request->capability & capBits(Capability::ShortPreamble)));
    RATE_SET theirs{};
    wlanRateSetFromIes(ies[IeSlot::SupportedRates], ies[IeSlot::ExtendedRates], theirs);
    if (const uint16_t rates = ratesStatus(adapter, *context, theirs); rates != value(StatusCode::Success))
        status = rates;
    wlanRateSetIntersect(context->rateSet, theirs, node->rateSet);
    devNodeRateSetUpdate(adapter.glue, node);
    wlanNodePhyClassify(adapter, *node);
    wlanNodeAssocClear(*node);

    if (status == value(StatusCode::Success))
        status = assocReqSecurityCheck(adapter, ies, *node);
    node->capability = request->capability;

    status = makerStatus(adapter, *node, ies[IeSlot::MakerCaps], makerCapsByte(current->makerCaps), status);
    markWhatPeerLacks(adapter, *node, request->capability);
    node->qosNode = c.WmmEnabled && ies[IeSlot::Wmm] != nullptr;
    if (status == value(StatusCode::Success) && (request->capability & capBits(Capability::Privacy)) &&
        !c.privacyInvoked)
        status = value(StatusCode::CapabilitiesUnsupported);
    node->assoc.securityPending = c.privacyInvoked;
    node->listenInterval = request->listenInterval;

    const uint32_t requestLength = std::min<uint32_t>(length, assocFrameMax);
    std::memcpy(node->assoc.request, frame, requestLength);
    node->assoc.requestLength = static_cast<uint16_t>(requestLength);
    node->assoc.requestReassoc = reassociation;
    return sendResponse(adapter, *context, *node, ies, status, current, reassociation != 0);
}

uint32_t wlanAidAlloc(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss)
{
    if (bss == nullptr)
        return 0;
    for (uint32_t k = 0; k < bssAidBitmapBytes; ++k) {
        uint8_t& byte = bss->aidBitmap[k];
        if (byte == 0xFF)
            continue;
        const uint32_t n = static_cast<uint32_t>(std::countr_one(byte));
        const uint32_t id = 8 * k + n;
        if (id > bssAidMax)
            return 0;
        byte = static_cast<uint8_t>(byte | (1u << n));
        if (++bss->stationCount == 2 && bss->rateRefresh == 1)
            wlanRateTableRefresh(adapter);
        return id | aidFlags;
    }
    return 0;
}

void wlanAidFree(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, uint32_t aid)
{
    assertPassiveLevel(ZEL_HERE);
    const uint32_t id = aid & aidMask;
    if (bss == nullptr || id == 0 || id > bssAidMax)
        return;
    uint8_t& byte = bss->aidBitmap[id / 8];
    const uint8_t bit = static_cast<uint8_t>(1u << (id % 8));
    if (!(byte & bit))
        return;
    byte = static_cast<uint8_t>(byte & ~bit);
    if (bss->stationCount > 0 && --bss->stationCount == 1 && bss->rateRefresh == 1)
        wlanRateTableRefresh(adapter);
}

void wlanNodeNewAssoc(WLAN_DEV_INFO& adapter, SIB& node, uint32_t enable)
{
    assertPassiveLevel(ZEL_HERE);
    const WLAN_CONFIG& c = adapter.activeConfig;
    const BSSDESCR* current = assocCurrentBss(adapter);
    const uint16_t bssSlot = current ? makerDecompressionSlot(current->makerCaps) : keySlotNone;
    if (makerCapsValid(node.makerCapIe) && (makerCapsByte(node.makerCapIe) & makercap::Compression)) {
        if (c.privacyInvoked && bssSlot != keySlotNone) {
            keySecondSlotRefresh(adapter, node, enable);
        } else if (!(enable && c.privacyInvoked)) {
            if (!c.privacyInvoked)
                wlanKeyCacheSet(adapter, node.keySlots[0], &node, enable ? node.mac : nullptr, node.keys.key);
            node.assoc.decompressionSlot = devLimitNoneGet(adapter.glue, node.keySlots[0], node.keys.key, enable);
            node.assoc.compression = enable != 0;
        }
    } else {
        node.assoc.decompressionSlot = devLimitNoneGet(adapter.glue, node.keySlots[0], node.keys.key, 0);
    }
    if (BSS_CONTEXT* bss = node.bssContext ? node.bssContext : adapter.vportBaseBss)
        txqParamsFromWmm(*bss);
}

void wlanNodeAssocClear(SIB& node)
{
    const uint8_t refreshPending = node.security.pmkidRefreshPending;
    node.security = {};
    node.security.pmkidRefreshPending = refreshPending;
    const uint16_t slot = node.assoc.decompressionSlot;
    const uint8_t compression = node.assoc.compression;
    const uint8_t pending = node.assoc.securityPending;
    node.assoc = {};
    node.assoc.decompressionSlot = slot;
    node.assoc.compression = compression;
    node.assoc.securityPending = pending;
}

AssocFrames wlanNodeAssocFrames(const SIB& node)
{
    return AssocFrames{.request = node.assoc.requestLength ? node.assoc.request : nullptr,
                       .requestLength = node.assoc.requestLength,
                       .reassociation = node.assoc.requestReassoc != 0,
                       .response = node.assoc.responseLength ? node.assoc.response : nullptr,
                       .responseLength = node.assoc.responseLength};
}

} // namespace zel
