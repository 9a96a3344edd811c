// Probe Requests and, for a BSS the station started, Probe Responses
// (IEEE 802.11-2012, 8.3.3.9 and 8.3.3.10).

#include "wlan/mlme/probe.h"

#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/dot11.h"
#include "common/lmac/device/glue/channel_list.h"
#include "ndis/adapter.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/nbuf.h"
#include "security/ccx/ccx.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_list.h"
#include "wlan/elements/info_element.h"
#include "wlan/elements/wmm_element.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/rates/rate_element.h"
#include "wlan/rates/rate_set.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_list.h"

namespace zel {
namespace {

constexpr uint32_t probeFixedRoom = 26;
constexpr uint32_t extCapRoom = 3;
constexpr uint8_t extCap2040Coexist = 1;
constexpr uint32_t htRoom = elementHeaderLength + htCapBodyLength;
constexpr uint32_t vendorHtRoom = 4;
constexpr uint16_t probeResponseClass = 2;  // video
constexpr uint32_t fenixMakerParams = 0x20;
constexpr uint8_t makerCapsQz = 0x08;
constexpr uint8_t secondContextCapsKept = 0x70;
constexpr size_t makerCapsByte = elementHeaderLength + vendorHeaderLength + 2;  // behind the version word

bool isGroup(const uint8_t* address) { return (address[0] & 0x01) != 0; }

bool htChannel(const WLAN_CHANNEL* channel)
{
    const Flags<ChanFlag> mode = channel ? wlanChanMode(channel->flags) : Flags<ChanFlag>{};
    return mode == chan::Mode11na || mode == chan::Mode11ng;
}

// The block an OID set: a 32-bit length, then that many element bytes.
std::span<const uint8_t> extraIes(const WLAN_DEV_INFO& adapter)
{
    if (!adapter.probeExtraIes)
        return {};
    ByteReader head(adapter.probeExtraIes.get(), sizeof(uint32_t));
    const uint32_t length = head.le32();
    return {adapter.probeExtraIes.get() + sizeof(uint32_t), length};
}

} // namespace

Status wlanSendProbeRequest(WLAN_DEV_INFO& adapter, const uint8_t* destination, const uint8_t* ssidElement)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    if (c.clistParsed && c.pClist != nullptr && c.pClist->count != 0 && c.pClist->channels[0].flags.any(ChanFlag::Qz))
        return Status::Done;
    SIB* node = isGroup(destination) ? nullptr : wlanSibFind(adapter, destination);
    BSS_CONTEXT* bss = adapter.vportBaseBss;
    const RATE_SET rates = bss ? bss->rateSet : RATE_SET{};

    uint8_t supported[elementHeaderLength + 255];
    uint8_t extended[elementHeaderLength + 255];
    const size_t supportedLength = wlanSupportedRatesIeWrite(rates, supported, c.gdraft5 != 0);
    const size_t extendedLength = wlanExtRatesIeWrite(rates, extended, c.gdraft5 != 0);
    const bool ht = htChannel(wlanCurrentChannel(adapter));
    const auto extra = extraIes(adapter);
    const uint8_t ssidLength = ssidElement[1] <= ssidMaxLength ? ssidElement[1] : ssidMaxLength;
    uint32_t room = probeFixedRoom + ssidLength + supportedLength + extendedLength + ccxIeSpaceGet(adapter, ccxKindProbe);
    if (ht)
        room += htRoom + (c.htVendorIeEnable ? vendorHtRoom : 0) + (c.htDupIeEnable ? htRoom : 0) +
                (c.enable2040Coexist ? extCapRoom : 0);
    room += static_cast<uint32_t>(extra.size());

    NBUF_DESC* frame = wlanMgtFrameAlloc(adapter, room, dot11::ManagementSubtype::ProbeRequest, destination, c.macAddr,
                                  destination);
    if (frame == nullptr)
        return Status::TransmitRefused;
    ByteWriter out(frame->data + dot11::managementHeaderLength, room - dot11::managementHeaderLength);
    out.u8(toByte(ElementId::Ssid)).u8(ssidLength).bytes({ssidElement + elementHeaderLength, ssidLength});
    out.bytes({supported, supportedLength});
    if (extendedLength > elementHeaderLength)
        out.bytes({extended, extendedLength});
    if (ht) {
        uint8_t cap[2 * htRoom + vendorHtRoom];
        out.bytes({cap, wlanHtCapIeWrite(cap, nullptr, adapter, ccxKindProbe)});
        if (c.enable2040Coexist)
            out.u8(toByte(ElementId::ExtendedCapabilities)).u8(1).u8(extCap2040Coexist);
    }
    ccxRequestIeBuild(adapter, out, ccxKindProbe);
    out.bytes(extra);
    nbuf::setSingle(*frame, static_cast<uint32_t>(dot11::managementHeaderLength + out.written()));
    return wlanMgtFrameSend(adapter, frame, node, bss, nullptr, 0) == Status::Done ? Status::Done
                                                                                  : Status::TransmitRefused;
}

void wlanRecvProbeRequest(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const uint8_t* frame, size_t length)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    const SIB* own = adapter.pOwnSib;
    const BSSDESCR* current = wlanCurrentBss(adapter);
    if (own == nullptr || current == nullptr || bss == nullptr || frame == nullptr)
        return;
    const bool answers = current->type == BssType::Infrastructure ? own->flags.any(NodeFlag::PeerNode)
                                                                    : own->flags.any(NodeFlag::Joined);
    if (!answers || adapter.chanChangeInProgress || length < dot11::managementHeaderLength ||
        isGroup(frame + dot11::address2Offset))
        return;

    INFO_ELEMENT_SET elements{};
    ieWalk(adapter, elements, frame + dot11::managementHeaderLength, length - dot11::managementHeaderLength);
    if (const uint8_t* ssid = elements[ieSlotOf(ElementId::Ssid)]; ssid != nullptr && ssid[1] != 0) {
        const SsidElement& ours = current->ssid;
        if (ssid[1] != ours.length || std::memcmp(ssid + elementHeaderLength, ours.ssid, ssid[1]) != 0)
            return;
    }

    RATE_SET theirs{};
    wlanRateSetFromIes(elements[ieSlotOf(ElementId::SupportedRates)], elements[ieSlotOf(ElementId::ExtendedRates)],
                       theirs);
    ProbeRateElements rates{};
    const WLAN_CHANNEL* home = c.pHomeChannel;
    const Flags<ChanFlag> homeMode = home ? wlanChanMode(home->flags) : Flags<ChanFlag>{};
    const bool gHome = homeMode == chan::Mode11g || homeMode == chan::Mode11ng;
    const bool gdraft5 = c.gdraft5 != 0;
    wlanSupportedRatesIeWrite(bss->rateSet, rates.supported, gdraft5);
    if (gHome)
        wlanExtRatesIeWrite(bss->rateSet, rates.extended, gdraft5);
    if (!wlanModeRateSetMatch(adapter, RateTableIndex::G, &theirs, RatePhy::Ofdm)) {
        // An 11b requester: no extended rates, and with gdraft5 at most eight.
        std::memset(rates.extended, 0, sizeof rates.extended);
        constexpr uint8_t elevenBRates = 8;
        if (gdraft5 && rates.supported[1] > elevenBRates)
            rates.supported[1] = elevenBRates;
    }
    wlanSendProbeResponse(adapter, rates, frame + dot11::address2Offset, bss);
}

void wlanSendProbeResponse(WLAN_DEV_INFO& adapter, const ProbeRateElements& rates, const uint8_t* destination,
                           BSS_CONTEXT* bss)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    const BSSDESCR* d = wlanCurrentBss(adapter);
    const SIB* own = adapter.pOwnSib;
    if (d == nullptr || own == nullptr || bss == nullptr)
        return;
    const bool isAp = own->peerRole == 1;
    const WLAN_CHANNEL* home = c.pHomeChannel;
    const Flags<ChanFlag> homeMode = home ? wlanChanMode(home->flags) : Flags<ChanFlag>{};
    const bool spectrum = home && chanListBandFlagGet(adapter.glue, home->flags) != 0;
    constexpr uint32_t room = 1536;
    NBUF_DESC* frame = wlanMgtFrameAlloc(adapter, room, dot11::ManagementSubtype::ProbeResponse, destination,
                                  isAp ? bss->bssid : c.macAddr, bss->bssid);
    if (frame == nullptr)
        return;
    ByteWriter out(frame->data + dot11::managementHeaderLength, room - dot11::managementHeaderLength);
    const uint16_t spectrumBit = static_cast<uint16_t>(dot11::Capability::SpectrumManagement);
    out.le64(0).le16(d->beaconInterval).le16(static_cast<uint16_t>(d->capability | (spectrum ? spectrumBit : 0)));

    const auto stored = [&out](const uint8_t* area, size_t size) { out.bytes(ieStored(area, size)); };
    stored(reinterpret_cast<const uint8_t*>(&d->ssid), sizeof d->ssid);
    stored(rates.supported, sizeof rates.supported);
    stored(d->dsParams, sizeof d->dsParams);
    if (d->cfParams[1] == 6 && d->cfParams[elementHeaderLength + 1] != 0)
        stored(d->cfParams, sizeof d->cfParams);
    if (d->type == BssType::Independent)
        stored(d->ibssParams, sizeof d->ibssParams);
    if (isAp && spectrum) {
        uint8_t constraint[elementHeaderLength + 1];
        if (wlanPowerConstraintIeBuild(adapter, constraint))
            out.bytes(constraint);
    }
    const bool ofdm2GHz = homeMode == chan::Mode11g || homeMode == chan::Mode11ng || homeMode == chan::ModeKelvo11g;
    if (ofdm2GHz)
        stored(d->erp, sizeof d->erp);
    stored(rates.extended, sizeof rates.extended);
    if (c.wpa2Enabled && wlanRsnElementValid(d->rsn))
        stored(d->rsn, sizeof d->rsn);
    if (c.wpaEnabled && wlanWpaElementValid(d->wpa))
        stored(d->wpa, sizeof d->wpa);
    if (const auto caps = ieStored(d->makerCaps, sizeof d->makerCaps); !caps.empty()) {
        uint8_t copy[sizeof d->makerCaps];
        std::memcpy(copy, caps.data(), caps.size());
        if (bss != adapter.vportBaseBss && caps.size() > makerCapsByte)
            copy[makerCapsByte] = static_cast<uint8_t>((copy[makerCapsByte] & secondContextCapsKept) | makerCapsQz);
        out.bytes({copy, caps.size()});
    }
    stored(d->makerType4, sizeof d->makerType4);
    if (c.fenix & fenixMakerParams)
        ieBuildMakerParam(adapter, *bss, out);
    if (const auto caps = ieStored(d->makerCaps, sizeof d->makerCaps);
        caps.size() > makerCapsByte && (caps[makerCapsByte] & makerCapsQz))
        ieBuildQzElement(adapter, 0, out, own->peerRole);
    if (d->type == BssType::Independent)
        ieBuildWmmInfo(adapter, out);
    else
        ieBuildWmmParam(adapter, *bss, out);
    if (d->adhocHt) {
        if (c.htAdhocPrivateIe)
            stored(d->makerAdhocHt, sizeof d->makerAdhocHt);
        stored(d->htCap, sizeof d->htCap);
        stored(d->htInfo, sizeof d->htInfo);
        if (c.htVendorIeEnable) {
            const uint8_t htOui[3] = {static_cast<uint8_t>(c.htOui >> 16), static_cast<uint8_t>(c.htOui >> 8),
                                      static_cast<uint8_t>(c.htOui)};
            const auto cap = ieStored(d->htCap, sizeof d->htCap);
            const auto info = ieStored(d->htInfo, sizeof d->htInfo);
            if (cap.size() == elementHeaderLength + htCapBodyLength)
                out.u8(vendorElementId).u8(30).bytes(htOui).u8(c.htCapId).bytes(cap.subspan(elementHeaderLength));
            if (info.size() == elementHeaderLength + htInfoBodyLength)
                out.u8(vendorElementId).u8(26).bytes(htOui).u8(c.htInfoId).bytes(info.subspan(elementHeaderLength));
        }
    }
    nbuf::setSingle(*frame, static_cast<uint32_t>(dot11::managementHeaderLength + out.written()));
    frame->classWord = probeResponseClass;
    wlanMgtFrameSend(adapter, frame, nullptr, bss, nullptr, 0);
}

} // namespace zel
