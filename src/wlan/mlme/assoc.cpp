// Association and reassociation as the station that joins an access point
// (IEEE 802.11-2012, 8.3.3.5 to 8.3.3.8, 10.3.5): the request with its elements
// in a fixed order, the response, and the link that a successful one sets up.

#include "wlan/mlme/assoc.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "common/lmac/device/glue/channel_list.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/indication.h"
#include "ndis/os/nbuf.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_station.h"
#include "security/ie/security_ie.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/cwm.h"
#include "wlan/data/crypto.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/data/tx_queue.h"
#include "wlan/elements/info_element.h"
#include "wlan/elements/wmm_element.h"
#include "wlan/keys/key_entry.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/assoc_common.h"
#include "wlan/mlme/mgt_view.h"
#include "wlan/mlme/mlme.h"
#include "wlan/mlme/sme_callbacks.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/rates/bss_context.h"
#include "wlan/rates/rate_element.h"
#include "wlan/rates/rate_set.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_table.h"

namespace zel {
namespace {

using dot11::Capability;
using dot11::ManagementSubtype;
using dot11::StatusCode;

constexpr uint32_t currentApLength = dot11::addressLength;
constexpr uint32_t responseFixedLength = 6;  // capability, status, association id
constexpr uint32_t responseFrameLength = dot11::managementHeaderLength + responseFixedLength;  // 30

// Room of the request's parts that have no builder to ask.
constexpr uint32_t requestBaseRoom = 30;
constexpr uint32_t spectrumRoom = 4;
constexpr uint32_t rsnRoom = 176;
constexpr uint32_t wpaRoom = 82;
constexpr uint32_t qzRoom = 28;
constexpr uint32_t wmmInfoRoom = 9;
constexpr uint32_t tspecRoom = 64;
constexpr uint32_t extCapRoom = 3;
constexpr uint8_t extCap2040Coexist = 1;
constexpr uint32_t rateElementRoom = elementHeaderLength + 255;

// Own-node feature bits of the `fenix` setting that the maker capability byte
// is negotiated from.
namespace fenixbit {
inline constexpr uint32_t Negotiated = 0xce;
inline constexpr uint32_t Kelvo = 0x02;
inline constexpr uint32_t Compression = 0x04;
inline constexpr uint32_t Feature2 = 0x08;
inline constexpr uint32_t MakerParams = 0x20;
inline constexpr uint32_t Qz = 0x40;
inline constexpr uint32_t Kelvo2 = 0x80;
} // namespace fenixbit

constexpr uint8_t userPriorityVideo = 6;
constexpr uint8_t userPriorityVoice = 7;
// Traffic-stream refusals carried in the low byte of the status.
constexpr uint8_t tsRefusedFirst = 200;
constexpr uint8_t tsRefusedLast = 203;
constexpr uint32_t prevApTsRefused = 3;

// Coexistence event of an association and its values.
constexpr uint32_t coexAssociation = 8;
constexpr uint32_t coexStarting = 0;
constexpr uint32_t coexConnected = 1;
constexpr uint32_t coexFailed = 2;

constexpr uint16_t reasonUnspecified = value(dot11::ReasonCode::Unspecified);
constexpr uint16_t capBits(Capability c) { return static_cast<uint16_t>(c); }

void coexEvent(WLAN_DEV_INFO& adapter, uint32_t value)
{
    if (adapter.activeConfig.btCoexEnable)
        devBtCoexEvent(adapter.glue, coexAssociation, &value);
}

Flags<ChanFlag> homeMode(const WLAN_DEV_INFO& adapter)
{
    const WLAN_CHANNEL* home = adapter.activeConfig.pHomeChannel;
    return home ? wlanChanMode(home->flags) : Flags<ChanFlag>{};
}

bool spectrumManaged(WLAN_DEV_INFO& adapter)
{
    const WLAN_CHANNEL* home = adapter.activeConfig.pHomeChannel;
    return home && chanListBandFlagGet(adapter.glue, home->flags) != 0;
}

uint16_t requestCapability(WLAN_DEV_INFO& adapter)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    const Flags<ChanFlag> mode = homeMode(adapter);
    const bool ccxProfile = ccxProfileFlag1Get(adapter) != 0;
    uint16_t cap = c.capInfo & ~(capBits(Capability::Privacy) | capBits(Capability::ShortPreamble) |
                                 capBits(Capability::ShortSlotTime) | capBits(Capability::SpectrumManagement));
    if (c.privacyInvoked)
        cap |= capBits(Capability::Privacy);
    if (c.shortPreamble && !wlanModeIs5GHz(mode) && !ccxProfile)
        cap |= capBits(Capability::ShortPreamble);
    if (c.shortSlotTime && wlanModeIsOfdm2GHz(mode) && !ccxProfile)
        cap |= capBits(Capability::ShortSlotTime);
    if (spectrumManaged(adapter))
        cap |= capBits(Capability::SpectrumManagement);
    return cap;
}

// The own maker capability byte for this association: each bit the access
// point offers, where the station may use it.
void negotiateMakerCaps(WLAN_DEV_INFO& adapter, SIB& own, const BSSDESCR* current)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    if (!(c.fenix & fenixbit::Negotiated))
        return;
    const uint8_t theirs = current ? makerCapsByte(current->makerCaps) : 0;
    const uint16_t theirSlot = current ? makerDecompressionSlot(current->makerCaps) : keySlotNone;
    const Flags<ChanFlag> mode = homeMode(adapter);
    uint8_t ours = own.makerCaps;
    if (mode == chan::Mode11b) {
        ours = 0;
    } else {
        const WlanModes modes = glueWirelessModesGet(adapter.glue);
        const bool kelvoAllowed = (c.fenix & fenixbit::Kelvo) &&
                                  ((mode == chan::Mode11g && modes.any(WlanMode::KelvoG)) ||
                                   (mode == chan::Mode11a && modes.any(WlanMode::KelvoA)));
        const auto take = [&](uint8_t bit, bool allowed) {
            ours = static_cast<uint8_t>(allowed ? (ours & ~bit) | (theirs & bit) : ours & ~bit);
        };
        take(makercap::Kelvo, kelvoAllowed);
        take(makercap::Kelvo2, (ours & makercap::Kelvo) && (c.fenix & fenixbit::Kelvo2));
        const bool tkip = own.security.wpaPairwise.type == suite::Tkip || own.security.rsnPairwise.type == suite::Tkip;
        take(makercap::Compression, (c.fenix & fenixbit::Compression) &&
                                        (!tkip || devCipherHwMicSupported(adapter.glue, CipherId::Tkip)));
        take(makercap::Feature2, (c.fenix & fenixbit::Feature2) != 0);
        take(makercap::Qz, (c.fenix & fenixbit::Qz) != 0);
    }
    if (adapter.activeConfig.pHomeChannel &&
        adapter.activeConfig.pHomeChannel->flags.any(ChanFlag::HalfRate | ChanFlag::QuarterRate))
        ours &= static_cast<uint8_t>(~(makercap::Kelvo | makercap::Qz | makercap::Kelvo2));
    makerCapsWrite(own, ours, theirSlot == keySlotNone ? keySlotNone : c.defaultKey);
}

const PmkidCacheEntry* pmkidFor(const WLAN_DEV_INFO& adapter, const uint8_t* bssid)
{
    const PMKID_CACHE& cache = adapter.pmkidCache;
    const uint32_t count = std::min<uint32_t>(cache.count, pmkidCacheEntries);
    for (uint32_t i = 0; i < count; ++i)
        if (sameAddress(cache.entries[i].bssid, bssid))
            return &cache.entries[i];
    return nullptr;
}

SUITE_LIST oneSuite(const Suite& s) { return SUITE_LIST{.count = 1, .suites = {s}}; }

// The request's WPA or RSN element, written; none when the station uses neither.
const uint8_t* securityElement(WLAN_DEV_INFO& adapter, const SIB& own, const BSSDESCR* current, ByteWriter& out)
{
    const SIB_SECURITY& sec = own.security;
    uint8_t element[rsnRoom] = {};
    uint8_t* end = element;
    if (sec.flags.any(NodeSecurity::Rsn)) {
        PMKID_LIST pmkids{};
        const uint8_t* base = current ? (adapter.activeConfig.fenix & fenixbit::Qz ? current->qzBaseBssid
                                                                                     : current->bssid)
                                      : nullptr;
        const PmkidCacheEntry* entry = base ? pmkidFor(adapter, base) : nullptr;
        if (entry) {
            pmkids.count = 1;
            std::memcpy(pmkids.pmkids[0], entry->pmkid, pmkidLength);
        }
        end = rsnIeBuild(oneSuite(sec.rsnPairwise), sec.rsnGroup, oneSuite(sec.rsnAkm), sec.rsnCapabilities,
                         entry ? &pmkids : nullptr, element);
    } else if (sec.flags.any(NodeSecurity::Wpa)) {
        end = wpaIeBuild(oneSuite(sec.wpaPairwise), sec.wpaGroup, oneSuite(sec.wpaAkm), sec.wpaCapabilities, element);
    }
    if (end <= element || end > element + sizeof element)
        return nullptr;
    const size_t at = out.written();
    out.bytes({element, static_cast<size_t>(end - element)});
    return out.ok() ? out.result().data() + at : nullptr;
}

struct RequestRoom {
    uint32_t total;
};

uint32_t requestRoom(WLAN_DEV_INFO& adapter, const SIB& own, const BSSDESCR* current, size_t supported,
                     size_t extended, size_t channels, bool reassociation)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    uint32_t room = requestBaseRoom + (current ? current->ssid.length : 0);
    room += static_cast<uint32_t>(supported ? supported : elementHeaderLength) + static_cast<uint32_t>(extended);
    if (reassociation)
        room += currentApLength;
    if (spectrumManaged(adapter))
        room += spectrumRoom + static_cast<uint32_t>(channels);
    if (own.security.flags.any(NodeSecurity::Rsn))
        room += rsnRoom;
    else if (own.security.flags.any(NodeSecurity::Wpa))
        room += wpaRoom;
    room += ccxCckmIeRoom;
    room += sibMakerCapIeSize + sibMakerType4IeSize;
    if (own.makerCaps & makercap::Qz)
        room += qzRoom;
    if (c.WmmEnabled)
        room += wmmInfoRoom;
    room += tspecRoom;
    room += ccxIeSpaceGet(adapter, ccxKindAssoc);
    room += static_cast<uint32_t>(wlanHtCapIeSize(adapter)) + (c.enable2040Coexist ? extCapRoom : 0);
    return room;
}

// The request's elements, in their order.
void requestElements(WLAN_DEV_INFO& adapter, SIB& own, SIB& node, const BSSDESCR* current, ByteWriter& out,
                     std::span<const uint8_t> supported, std::span<const uint8_t> extended,
                     std::span<const uint8_t> channels, bool reassociation)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    if (current)
        out.u8(toByte(ElementId::Ssid)).u8(current->ssid.length).bytes({current->ssid.ssid, current->ssid.length});
    else
        out.u8(toByte(ElementId::Ssid)).u8(0);
    if (!supported.empty())
        out.bytes(supported);
    if (extended.size() > elementHeaderLength)
        out.bytes(extended);
    if (spectrumManaged(adapter)) {
        uint8_t power[elementHeaderLength + 2];
        out.bytes({power, wlanPowerCapIeWrite(adapter, power)});
        if (channels.size() > elementHeaderLength)
            out.bytes(channels);
    }
    const uint8_t* security = securityElement(adapter, own, current, out);
    if (reassociation && (node.assoc.cckm || own.security.flags.any(NodeSecurity::Cckm))) {
        const uint8_t* bssid = adapter.vportBaseBss ? adapter.vportBaseBss->bssid : nullptr;
        if (!ccxCckmIeBuild(adapter, out, bssid, security)) {
            node.assoc.cckm = 0;
            own.security.flags.clear(NodeSecurity::Cckm);
        }
    }
    const Flags<ChanFlag> mode = homeMode(adapter);
    if (mode == chan::Mode11na || mode == chan::Mode11ng) {
        uint8_t cap[2 * (elementHeaderLength + htCapBodyLength) + vendorHeaderLength + elementHeaderLength];
        out.bytes({cap, wlanHtCapIeWrite(cap, &node, adapter, ccxKindAssoc)});
        if (c.enable2040Coexist)
            out.u8(toByte(ElementId::ExtendedCapabilities)).u8(1).u8(extCap2040Coexist);
    }
    if (makerCapsValid(own.makerCapIe)) {
        out.bytes(ieStored(own.makerCapIe, sizeof own.makerCapIe));
        if (own.makerCaps & makercap::Qz)
            ieBuildQzElement(adapter, 0, out, own.peerRole);
    }
    if (makerType4Valid(own.makerType4Ie))
        out.bytes(ieStored(own.makerType4Ie, sizeof own.makerType4Ie));
    if (node.qosNode && !(current && current->qzMark))
        ieBuildWmmInfo(adapter, out);
    const uint32_t priority = ccxTsPriorityGet(adapter);
    // The stream the station keeps asks to be admitted again with its own TSPEC.
    if (priority == userPriorityVideo || priority == userPriorityVoice) {
        const auto room = out.reserve(wmmTspecElementBytes);
        if (!room.empty())
            wmmTspecIeBuild(adapter, room.data(), 0, priority == userPriorityVideo ? 1 : 0);
    }
    ccxRequestIeBuild(adapter, out, ccxKindAssoc);
}

Status sendAssocRequest(WLAN_DEV_INFO& adapter, const uint8_t* peer, uint32_t timeoutMs, uint16_t listenInterval,
                        bool reassociation)
{
    SIB* node = peer ? wlanSibFind(adapter, peer) : nullptr;
    SIB* own = adapter.pOwnSib;
    BSS_CONTEXT* bss = adapter.vportBaseBss;
    if (node == nullptr || own == nullptr || bss == nullptr)
        return Status::BadArgument;
    const uint32_t op = wlanOwnOperation(adapter);
    if (!own->flags.any(NodeFlag::Authenticated) || op == mlmeop::AssocRequestSent ||
        op == mlmeop::ReassocRequestSent)
        return Status::WrongState;
    ccxMfpFeatureSync(adapter);
    const WLAN_CONFIG& c = adapter.activeConfig;
    const BSSDESCR* current = assocCurrentBss(adapter);

    uint8_t supported[rateElementRoom] = {};
    uint8_t extended[rateElementRoom] = {};
    wlanRatesIesWrite(node->rateSet, adapter, false, supported, extended);
    const auto supportedIe = ieStored(supported, sizeof supported);
    const auto extendedIe = ieStored(extended, sizeof extended);
    devAddbaRespReset(adapter.glue, node);
    adapter.kelvoInUse = 0;
    adapter.kelvo2InUse = 0;
    negotiateMakerCaps(adapter, *own, current);

    uint8_t channels[supportedChannelsBuffer] = {};
    const size_t channelsLength = spectrumManaged(adapter) ? wlanSupportedChanIeBuild(adapter, channels) : 0;
    const uint32_t room = requestRoom(adapter, *own, current, supportedIe.size(), extendedIe.size(), channelsLength,
                                      reassociation);
    const auto subtype = reassociation ? ManagementSubtype::ReassocRequest : ManagementSubtype::AssocRequest;
    NBUF_DESC* frame = wlanMgtFrameAlloc(adapter, room, subtype, peer, c.macAddr, bss->bssid);
    if (frame == nullptr)
        return Status::TransmitRefused;

    const bool ccxProfile = ccxProfileFlag1Get(adapter) != 0;
    ByteWriter out{frame->data + dot11::managementHeaderLength, room - dot11::managementHeaderLength};
    out.le16(requestCapability(adapter)).le16(ccxProfile ? 1 : listenInterval);
    if (reassociation)
        out.bytes(adapter.currentApAddress);
    requestElements(adapter, *own, *node, current, out, supportedIe, extendedIe, {channels, channelsLength},
                    reassociation);
    const uint32_t length = static_cast<uint32_t>(dot11::managementHeaderLength + out.written());
    if (!out.ok() || length > assocFrameMax) {
        osNbufChainFree(adapter, frame);
        return Status::TransmitRefused;
    }
    std::memset(frame->data + length, 0, room - length);
    nbuf::setSingle(*frame, length);

    std::memcpy(node->assoc.request, frame->data, length);
    node->assoc.requestLength = static_cast<uint16_t>(length);
    node->assoc.requestReassoc = reassociation;
    if (own->security.flags.any(NodeSecurity::Wpa | NodeSecurity::Rsn)) {
        wlanNodeNewAssoc(adapter, *node, 0);
        if (KEY_ENTRY* key = keyTableEntry(adapter, c.defaultKey))
            keyEntryClear(*key);
    }

    coexEvent(adapter, coexStarting);
    const uint32_t awaited = reassociation ? mlmeop::ReassocRequestSent : mlmeop::AssocRequestSent;
    if (!succeeded(wlanMgtFrameSend(adapter, frame, node, bss, own, awaited)))
        return Status::TransmitRefused;
    wlanMlmeTimerArm(adapter, reassociation ? MlmeTimerKind::Reassociation : MlmeTimerKind::Association, timeoutMs);
    return Status::Done;
}

struct Response {
    uint16_t capability;
    uint16_t status;
    uint16_t aid;
};

// The maker type-4 element and what it decides of aggregation.
void aggregationFromResponse(WLAN_DEV_INFO& adapter, SIB& own, SIB& node, const uint8_t* type4)
{
    WLAN_CONFIG& c = adapter.activeConfig;
    std::memset(node.makerType4Ie, 0, sizeof node.makerType4Ie);
    if (type4 && makerType4Valid(type4))
        wlanIeCopy(type4, node.makerType4Ie);
    const bool ht = homeMode(adapter) == chan::Mode11na || homeMode(adapter) == chan::Mode11ng;
    const uint8_t configured = adapter.config.aggrEnable;
    if (adapter.htLegacyCipherOk) {
        if (!makerType4Valid(node.makerType4Ie)) {
            c.aggrEnable = 0;
            return;
        }
        devTxAggrDensity(adapter.glue, &node, makerType4Density(node.makerType4Ie));
        if (!(makerType4Caps(own.makerType4Ie) & makerType4Aggregation) ||
            !(makerType4Caps(node.makerType4Ie) & makerType4Aggregation)) {
            c.aggrEnable = 0;
            return;
        }
    }
    c.aggrEnable = ht ? configured : 0;
}

// The link a successful response sets up; false when it could not be (the
// caller confirms the failure).
bool linkSetUp(WLAN_DEV_INFO& adapter, SIB& own, SIB& node, const Response& fields, const INFO_ELEMENT_SET& ies,
               bool reassociation)
{
    WLAN_CONFIG& c = adapter.activeConfig;
    BSS_CONTEXT& bss = *adapter.vportBaseBss;
    BSSDESCR* current = assocCurrentBss(adapter);

    RATE_SET offered{};
    wlanRateSetFromIes(ies[IeSlot::SupportedRates], ies[IeSlot::ExtendedRates], offered);
    wlanRateSetIntersect(offered, bss.rateSet, node.rateSet);
    wlanRateSetCopy(node.rateSet, own.rateSet);
    own.chanWidth40 = node.chanWidth40;
    own.htMcs = node.htMcs;
    devNodeRateSetUpdate(adapter.glue, &node);

    std::memset(node.makerCapIe, 0, sizeof node.makerCapIe);
    node.makerCaps = 0;
    if (const uint8_t* caps = ies[IeSlot::MakerCaps]; caps && makerCapsValid(caps)) {
        wlanIeCopy(caps, node.makerCapIe);
        node.makerCaps = makerCapsByte(node.makerCapIe);
        adapter.kelvoInUse = (node.makerCaps & makercap::Kelvo) != 0;
        adapter.kelvo2InUse = (node.makerCaps & makercap::Kelvo2) != 0;
        node.assoc.decompressionSlot = current ? makerDecompressionSlot(current->makerCaps) : keySlotNone;
    }
    aggregationFromResponse(adapter, own, node, ies[IeSlot::MakerType4]);
    ccxAssocRespIeApply(adapter, ies);

    if ((c.fenix & fenixbit::MakerParams) && ies[IeSlot::MakerParams]) {
        if (current)
            wlanIeCopy(ies[IeSlot::MakerParams], current->acParams);
        ieParseWmmAcParams(adapter, bss.maker, ies[IeSlot::MakerParams]);
        txqParamsFromWmm(bss);
    }
    const uint8_t* wmm = ies[IeSlot::Wmm];
    const bool qos = c.WmmEnabled && wmm && wmm[1] > vendorHeaderLength && wmm[elementHeaderLength +
                                                                               vendorHeaderLength] ==
                                                                                static_cast<uint8_t>(WmmSubtype::Param);
    own.qosNode = node.qosNode = adapter.qosAssociated = qos;
    if (qos) {
        if (current && wmm[1] + elementHeaderLength <= sizeof current->wmm)
            wlanIeCopy(wmm, current->wmm);
        ieParseWmmParam(adapter, bss, wmm);
        txqParamsFromWmm(adapter);
    }

    if (c.privacyInvoked && !own.security.flags.any(NodeSecurity::Wpa | NodeSecurity::Rsn)) {
        if (keyInstallForBss(adapter, node, 0) != 0)
            return false;
        cryptoSelectSoftware(adapter);
    } else if (c.privacyInvoked) {
        cryptoSelectSoftware(adapter);
    }

    own.capability = static_cast<uint16_t>((own.capability & ~capBits(Capability::ShortPreamble)) |
                                           (fields.capability & capBits(Capability::ShortPreamble)));
    own.aid = fields.aid;
    adapter.shortSlotState = c.shortSlotTime && (fields.capability & capBits(Capability::ShortSlotTime)) ? 1 : 0;
    devUpdateSlot(adapter.glue, adapter.shortSlotState);

    zel_cwm_newstate(adapter, CwmStaState::Run);
    devVapUp(adapter.glue, 0, bss.bssid, fields.aid, 0);
    devNodeUpdate(adapter.glue, &node, reassociation ? 0 : 1);
    devForcePpmNotify(adapter.glue, 1, bss.bssid);
    wlanNodeNewAssoc(adapter, node, 1);

    own.flags.set(NodeFlag::Associated);
    node.flags.set(NodeFlag::Associated);
    powerInitialization(adapter);
    std::memcpy(adapter.currentApAddress, bss.bssid, dot11::addressLength);
    osIndicateSendResourcesAvailable(adapter);
    return true;
}

// The station refuses a response whose privacy differs from its own, before
// the link is set up, unless the setting for mixed privacy excuses it.
bool privacyMatches(WLAN_DEV_INFO& adapter, uint16_t capability)
{
    const bool privacy = (capability & capBits(Capability::Privacy)) != 0;
    constexpr int mixedPrivacyAllowed = 0;
    return privacy == (adapter.activeConfig.privacyInvoked != 0) || ccxModeCheck(adapter) == mixedPrivacyAllowed;
}

} // namespace

BSSDESCR* assocCurrentBss(WLAN_DEV_INFO& adapter) { return adapter.pOwnBss; }

Status wlanAssocRequestStart(WLAN_DEV_INFO& adapter, const uint8_t* peer, uint32_t timeoutMs, const void*,
                             uint16_t listenInterval)
{
    return sendAssocRequest(adapter, peer, timeoutMs, listenInterval, false);
}

Status wlanReassocRequestStart(WLAN_DEV_INFO& adapter, const uint8_t* peer, uint32_t timeoutMs, const void*,
                               uint16_t listenInterval)
{
    return sendAssocRequest(adapter, peer, timeoutMs, listenInterval, true);
}

Status wlanRecvAssocResponse(WLAN_DEV_INFO& adapter, const uint8_t* frame, uint16_t length, uint8_t reassociation)
{
    // The fixed fields first; then only the answer to the request the station
    // has out, so that a duplicate or unsolicited response changes nothing.
    const auto rx = mgtView(frame, length);
    if (!rx || length < responseFrameLength)
        return Status::FrameTooShort;
    const uint32_t awaited = reassociation ? mlmeop::ReassocRequestSent : mlmeop::AssocRequestSent;
    SIB* own = adapter.pOwnSib;
    BSS_CONTEXT* bss = adapter.vportBaseBss;
    if (own == nullptr || bss == nullptr || wlanOwnOperation(adapter) != awaited ||
        !sameAddress(rx->address2(), bss->bssid))
        return Status::WrongState;
    SIB* node = wlanSibFind(adapter, rx->address2());
    if (node == nullptr)
        return Status::NoNode;
    if (length > assocFrameMax)
        return Status::TransmitRefused;

    ByteReader body = rx->body();
    Response fields{.capability = body.le16(), .status = body.le16(), .aid = body.le16()};
    BSSDESCR* current = assocCurrentBss(adapter);
    if (current)
        current->penalty = 0;
    uint16_t status = own->flags.any(NodeFlag::Authenticated) ? fields.status : value(StatusCode::Unspecified);

    std::memcpy(node->assoc.response, frame, length);
    node->assoc.responseLength = length;
    node->assoc.responseReassoc = reassociation;
    INFO_ELEMENT_SET ies{};
    ieWalk(adapter, ies, frame + responseFrameLength, length - responseFrameLength);
    if (current)
        current->hasOui005043 = ies[IeSlot::Oui005043] != nullptr;

    if (status == value(StatusCode::Success) && ccxTsPriorityGet(adapter) != 0) {
        const uint8_t tsStatus = static_cast<uint8_t>(fields.status);
        if (!ies[IeSlot::WmmTspec] || (tsStatus >= tsRefusedFirst && tsStatus <= tsRefusedLast)) {
            wlanSendDeauth(adapter, bss, bss->bssid, reasonUnspecified, 1);
            ccxPrevApRecord(adapter, prevApTsRefused);
            status = value(StatusCode::Refused);
        } else {
            ccxTsmIntervalSet(adapter, ies);
        }
    }
    if (status == value(StatusCode::Success) && !privacyMatches(adapter, fields.capability))
        status = value(StatusCode::CapabilitiesUnsupported);
    if (status == value(StatusCode::Success) && !linkSetUp(adapter, *own, *node, fields, ies, reassociation)) {
        wlanSendDeauth(adapter, bss, bss->bssid, reasonUnspecified, 1);
        status = value(StatusCode::Unspecified);
    }
    if (status == value(StatusCode::Unspecified9))
        wlanSendDeauth(adapter, bss, bss->bssid, reasonUnspecified, 1);

    // Exactly one confirm answers the request, whatever the outcome.
    wlanOwnOperationSet(adapter, mlmeop::Idle);
    wlanMlmeTimerCancel(adapter);
    if (reassociation)
        wlanReassocConfirm(adapter, status, 0);
    else
        wlanAssocConfirm(adapter, status, 0);
    return status == value(StatusCode::Success) ? Status::Done : Status::Refused;
}

namespace {

Status confirm(WLAN_DEV_INFO& adapter, uint16_t status, uint8_t timedOut, bool reassociation)
{
    if (SCAN_LIST* list = adapter.scanList; list && list->mainList)
        list->restart = 1;
    const BSSDESCR* current = assocCurrentBss(adapter);
    if (!current || !wlanSibFind(adapter, current->bssid)) {
        coexEvent(adapter, coexFailed);
        return Status::NoNode;
    }
    if (reassociation)
        wlanSmeCall(adapter, &STA_SME_CALLBACKS::reassocConfirm, status, timedOut);
    else
        wlanSmeCall(adapter, &STA_SME_CALLBACKS::assocConfirm, status, timedOut);
    if (status == value(StatusCode::Success) && !timedOut) {
        coexEvent(adapter, coexConnected);
        return Status::Done;
    }
    coexEvent(adapter, coexFailed);
    return Status::Refused;
}

} // namespace

Status wlanAssocConfirm(WLAN_DEV_INFO& adapter, uint16_t status, uint8_t timedOut)
{
    return confirm(adapter, status, timedOut, false);
}

Status wlanReassocConfirm(WLAN_DEV_INFO& adapter, uint16_t status, uint8_t timedOut)
{
    return confirm(adapter, status, timedOut, true);
}

} // namespace zel
