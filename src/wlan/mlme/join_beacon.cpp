// What each Beacon of the BSS the station joined or started keeps current: time
// stamps and beacon counts, the TIM, protection and slot time, the target mode,
// the maker's capabilities, WMM parameters and HT elements, channel switches,
// the merge of independent BSSs and the rates of IBSS peers.

#include <cstring>

#include "base/byte_reader.h"
#include "base/dot11.h"
#include "base/rules.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/htc_client.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "security/ccx/ccx.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv.h"
#include "wlan/data/tx_queue.h"
#include "wlan/elements/info_element.h"
#include "wlan/elements/wmm_element.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/join.h"
#include "wlan/mlme/join_complete.h"
#include "wlan/mlme/join_common.h"
#include "wlan/mlme/mlme.h"
#include "wlan/mlme/sme_callbacks.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/rates/bss_context.h"
#include "wlan/rates/rate_element.h"
#include "wlan/rates/rate_set.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

constexpr uint16_t capEss = static_cast<uint16_t>(dot11::Capability::Ess);
constexpr uint16_t capIbss = static_cast<uint16_t>(dot11::Capability::Ibss);
constexpr uint16_t capShortSlot = static_cast<uint16_t>(dot11::Capability::ShortSlotTime);
constexpr uint16_t adhocBand11g = 3;
constexpr uint16_t adhocBand11a = 1;
constexpr uint32_t vapJoinHt = 4;
constexpr uint32_t vapUpIbss = 0x10;
// The device processes the TIM itself when it has this capability.
constexpr uint32_t devCapBeaconTim = 10;
// The maker capability byte: the double-rate mode is on.
constexpr uint8_t makerCapKelvoOn = 0x80;
constexpr uint32_t fenixKelvoFollow = 0x04;
constexpr uint32_t fenixMakerParams = 0x20;

// Target modes by what the access point is.
constexpr uint32_t targetModeMaker = 1;
constexpr uint32_t targetMode005043 = 2;
constexpr uint32_t targetMode001018 = 3;
constexpr uint32_t targetMode000C43 = 4;

// Byte of a WMM or maker parameters element that counts its parameter sets.
constexpr size_t parameterSetByte = elementHeaderLength + vendorHeaderLength + 2;

struct BeaconHeader {
    uint8_t sender[dot11::addressLength];
    uint8_t bssid[dot11::addressLength];
    uint64_t timestamp;
    uint16_t interval;
    uint16_t capability;
};

std::optional<BeaconHeader> readHeader(const NBUF_DESC& frame)
{
    BeaconHeader h{};
    ByteReader r(frame.data, nbuf::segLen(frame));
    r.skip(dot11::address2Offset);
    r.copyTo(h.sender);
    r.copyTo(h.bssid);
    r.skip(dot11::managementHeaderLength - dot11::address3Offset - dot11::addressLength);
    h.timestamp = r.le64();
    h.interval = r.le16();
    h.capability = r.le16();
    return r.ok() ? std::optional{h} : std::nullopt;
}

bool sameMac(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, dot11::addressLength) == 0; }

bool sameSsid(const SsidElement& ssid, const uint8_t* element)
{
    return element != nullptr && element[1] == ssid.length && std::memcmp(element + 2, ssid.ssid, ssid.length) == 0;
}

// Both HT elements, in the form the HT vendor setting selects.
bool htElementsBoth(const WLAN_CONFIG& config, const INFO_ELEMENT_SET& elements)
{
    if (config.htVendorIeEnable)
        return elements[IeSlot::VendorHtCap] && elements[IeSlot::VendorHtInfo];
    return elements[IeSlot::PreHtCap] && elements[IeSlot::PreHtInfo];
}

uint8_t channelNumber(const WLAN_CHANNEL& channel) { return static_cast<uint8_t>(wlanFreqToChan(channel.frequency, channel.flags)); }

// The Cisco element 150 counts only in its one valid form.
const uint8_t* validCisco150(const uint8_t* element)
{
    constexpr uint8_t head[] = {0x00, 0x40, 0x96, 0x00};
    if (element == nullptr || element[1] != 6 || std::memcmp(element + elementHeaderLength, head, sizeof head) != 0)
        return nullptr;
    return element;
}

// A changed parameter-set count means new parameters; an element too short to
// hold the count is no parameter element.
bool parameterSetChanged(const uint8_t* element, const uint8_t* stored, size_t storedSize)
{
    if (element == nullptr || element[1] + elementHeaderLength > storedSize || element[1] < parameterSetByte - 1)
        return false;
    return stored[1] == 0 || stored[parameterSetByte] != element[parameterSetByte];
}

// Channel switch announcements of the BSS; true when the beacon goes no further.
bool channelSwitchCheck(WLAN_DEV_INFO& adapter, const INFO_ELEMENT_SET& elements, bool ourBss)
{
    const uint8_t* csa = elements[IeSlot::ChannelSwitch];
    const uint8_t* ecsa = elements[IeSlot::ExtChannelSwitch];
    if (!ourBss)
        return ecsa != nullptr && csa == nullptr;
    const uint8_t number = channelNumber(*adapter.pOwnBss->channel);
    // Mode, new channel, count; the extended form has the operating class second.
    constexpr size_t csaChannel = elementHeaderLength + 1;
    constexpr size_t ecsaChannel = elementHeaderLength + 2;
    const bool moves = (csa != nullptr && csa[csaChannel] != number) ||
                       (ecsa != nullptr && ecsa[1] > ecsaChannel - elementHeaderLength && ecsa[ecsaChannel] != number);
    if (!moves)
        return false;
    wlanChanSwitchTrigger(adapter);
    return true;
}

uint32_t targetModeOf(const INFO_ELEMENT_SET& elements)
{
    if (elements[IeSlot::MakerType4])
        return targetModeMaker;
    if (elements[IeSlot::Oui001018])
        return targetMode001018;
    if (elements[IeSlot::Oui005043])
        return targetMode005043;
    if (elements[IeSlot::Oui000C43])
        return targetMode000C43;
    return 0;
}

void slotTimeUpdate(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const BeaconHeader& h, const INFO_ELEMENT_SET& elements)
{
    const WLAN_CONFIG& config = adapter.activeConfig;
    const BSSDESCR& current = *adapter.pOwnBss;
    uint8_t shortSlot = config.shortSlotTime && (h.capability & capShortSlot) ? 1 : 0;
    const uint8_t seen = elements[IeSlot::Oui005043] ? 1 : 0;
    if (seen != adapter.oui005043Seen) {
        adapter.oui005043Seen = seen;
        if (bss)
            txqParamsSetData(adapter, *bss);
    }
    if (config.forceNormalSlotMrvl && seen && current.hasVendorHtCap) {
        const KEY_ENTRY* key = keyTableEntry(adapter, config.defaultKeyInUse);
        if (!config.privacyInvoked || config.defaultKeyInUse == keyTxSlotNone ||
            (key && key->cipher == CipherId::AesCcmp))
            shortSlot = 0;
    }
    adapter.shortSlotState = shortSlot;
    devUpdateSlot(adapter.glue, shortSlot);
}

void makerCapsUpdate(WLAN_DEV_INFO& adapter, const INFO_ELEMENT_SET& elements)
{
    const uint8_t* caps = elements[IeSlot::MakerCaps];
    BSSDESCR& current = *adapter.pOwnBss;
    if (caps == nullptr || caps[1] + elementHeaderLength > sizeof current.makerCaps)
        return;
    // The capability byte follows the OUI, the type and the 2-byte version.
    constexpr size_t capsByte = elementHeaderLength + vendorHeaderLength + 2;
    const uint8_t before = current.makerCaps[1] ? current.makerCaps[capsByte] : 0;
    wlanIeCopy(caps, current.makerCaps);
    const uint8_t now = caps[capsByte];
    if ((adapter.activeConfig.fenix & fenixKelvoFollow) && adapter.kelvoInUse &&
        ((before ^ now) & makerCapKelvoOn))
        wlanKelvoSet(adapter, (now & makerCapKelvoOn) ? 1 : 0);
}

void wmmUpdate(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, SIB* ap, const INFO_ELEMENT_SET& elements)
{
    const WLAN_CONFIG& config = adapter.activeConfig;
    BSSDESCR& current = *adapter.pOwnBss;
    if (ap)
        ap->qosNode = 0;
    const uint8_t* wmm = elements[IeSlot::Wmm];
    constexpr size_t subtypeByte = elementHeaderLength + vendorHeaderLength;
    const bool parameters = wmm != nullptr && wmm[1] > subtypeByte - elementHeaderLength &&
                            wmm[subtypeByte] == static_cast<uint8_t>(WmmSubtype::Param);
    if (config.WmmEnabled && parameters) {
        if (parameterSetChanged(wmm, current.wmm, sizeof current.wmm) && bss) {
            wlanIeCopy(wmm, current.wmm);
            ieParseWmmParam(adapter, *bss, wmm);
            txqParamsFromWmm(adapter);
        }
        if (ap)
            ap->qosNode = 1;
        return;
    }
    // The maker's parameters and the Cisco AP's share the descriptor's area; an
    // access point that sends both is read by the maker's alone, so that the two
    // do not displace each other at every beacon.
    const uint8_t* maker = elements[IeSlot::MakerParams];
    if ((config.fenix & fenixMakerParams) && maker != nullptr) {
        if (parameterSetChanged(maker, current.acParams, sizeof current.acParams) && bss) {
            wlanIeCopy(maker, current.acParams);
            ieParseWmmAcParams(adapter, bss->maker, maker);
            txqParamsSetData(adapter, *bss);
        }
        return;
    }
    if (elements[IeSlot::CiscoType4] == nullptr || bss == nullptr)
        return;
    const bool stored = current.acParams[1] != 0;
    const uint8_t before = current.acParams[parameterSetByte];
    if (ccxApIeStore(adapter, current, elements) != 0)
        return;
    if (!stored || current.acParams[parameterSetByte] != before) {
        ieParseWmmAcParams(adapter, bss->maker, current.acParams);
        txqParamsFromWmm(adapter);
    }
}

// The station's own BSS, heard: its link state.
void ownBssBeacon(WLAN_DEV_INFO& adapter, NBUF_DESC& frame, const BeaconHeader& h, const INFO_ELEMENT_SET& elements,
                  SIB* sender)
{
    SIB& own = *adapter.pOwnSib;
    BSSDESCR& current = *adapter.pOwnBss;
    WLAN_CONFIG& config = adapter.activeConfig;
    BSS_CONTEXT* bss = adapter.vportBaseBss;

    if (current.type == BssType::Infrastructure &&
        own.flags.all(NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined) && (h.capability & capEss)) {
        if (adapter.power.beaconWakeHeld)
            wlanBeaconPowerSync(adapter, &frame);
        const uint8_t* tim = elements[IeSlot::Tim];
        if (tim != nullptr && current.timOffset == 0) {
            constexpr size_t dtimPeriodByte = elementHeaderLength + 1;
            current.dtimPeriod = tim[dtimPeriodByte];
            current.timOffset = static_cast<uint16_t>(tim - frame.data);
        }
        if (tim != nullptr && (config.swBeaconProcess || !devHasCapability(adapter.glue, devCapBeaconTim))) {
            bool group = false;
            const bool mine = wlanTimIsSet(own.aid, {tim, elementHeaderLength + tim[1]}, &group);
            powerTimIndication(adapter, mine ? 1 : 0, group ? 1 : 0);
        }
        wlanSmeCall(adapter, &STA_SME_CALLBACKS::beaconRssi, frame.rx.rssi);
        own.beaconSeen = 1;

        const uint8_t protection = adapter.ctsMode;
        wlanErpParse(adapter, elements[IeSlot::Erp]);
        if (adapter.ctsMode != protection)
            txqParamsFromWmm(adapter);
        devTxTunableSet(adapter.glue, adapter.ctsMode, config.protectionType);
        if (const uint32_t mode = targetModeOf(elements))
            devTargetModeSet(adapter.glue, mode);
        slotTimeUpdate(adapter, bss, h, elements);
        makerCapsUpdate(adapter, elements);
        wmmUpdate(adapter, bss, sender, elements);
        if (sender)
            wlanHtIesStore(adapter, *sender, elements);
        return;
    }

    if (current.type == BssType::Independent && (h.capability & capIbss)) {
        if (adapter.power.beaconWakeHeld) {
            adapter.power.beaconWakeHeld = 0;
            powerSet(adapter, static_cast<uint32_t>(PowerSource::Level),
                     static_cast<uint32_t>(PowerLevel::REDUCE_PWR_FROM_1), 0, nullptr);
            devBeaconSync(adapter.glue);
        }
        if (sender)
            sender->qosNode = config.WmmEnabled && elements[IeSlot::Wmm] ? 1 : 0;
        own.link.beaconRssi = static_cast<int8_t>(frame.rx.rssiChain[0]) * 128;
        devBeaconRssiUpdate(adapter.glue);
        cservLinkUp(adapter);
    }
}

// Two independent BSSs of one name become the one whose timer runs ahead; false
// when the other BSS's timer is behind and the beacon goes no further.
bool ibssMerge(WLAN_DEV_INFO& adapter, const BeaconHeader& h, const INFO_ELEMENT_SET& elements)
{
    BSSDESCR& current = *adapter.pOwnBss;
    WLAN_CONFIG& config = adapter.activeConfig;
    uint64_t tsf = 0;
    devGetTsf64(adapter.glue, &tsf);
    if (h.timestamp < tsf)
        return false;
    current.beaconInterval = h.interval;
    std::memcpy(current.bssid, h.bssid, sizeof current.bssid);
    BSS_CONTEXT* bss = adapter.vportBaseBss;
    if (bss)
        std::memcpy(bss->bssid, h.bssid, sizeof bss->bssid);
    if (const uint8_t* ibss = elements[IeSlot::IbssParams])
        config.atimWindow = static_cast<uint16_t>(ibss[2] | (ibss[3] << 8));
    if (config.AdhocBand != adhocBand11g && bss) {
        RATE_SET peer{};
        wlanRateSetFromIes(elements[IeSlot::SupportedRates], nullptr, peer);
        RATE_SET kept{};
        wlanRateSetIntersect(bss->rateSet, peer, kept);
        bss->rateSet = kept;
    }
    adapter.pOwnSib->beaconTsf = h.timestamp;
    devVapDown(adapter.glue, 0, 0);
    devVapJoin(adapter.glue, 0, h.bssid, current.adhocHt && htElementsBoth(config, elements) ? vapJoinHt : 0);
    devVapUp(adapter.glue, 0, h.bssid, 0, vapUpIbss);
    return true;
}

// An IBSS peer's rates, from its beacons.
void ibssPeerRates(WLAN_DEV_INFO& adapter, SIB& node, const INFO_ELEMENT_SET& elements)
{
    WLAN_CONFIG& config = adapter.activeConfig;
    BSS_CONTEXT* bss = adapter.vportBaseBss;
    SIB& own = *adapter.pOwnSib;
    if (bss == nullptr || (config.AdhocBand != adhocBand11g && config.AdhocBand != adhocBand11a))
        return;
    const uint8_t* extended = elements[IeSlot::ExtendedRates];
    node.phyClass = extended ? PhyClass::G : PhyClass::B;
    RATE_SET offered{};
    wlanRateSetFromIes(elements[IeSlot::SupportedRates], extended, offered);
    if (offered.count != node.rateSet.count) {
        const bool adhocHt = adapter.pOwnBss->adhocHt && config.htAdhocEnable;
        if (adhocHt && htElementsBoth(config, elements)) {
            wlanHtIesStore(adapter, node, elements);
            McsSet supported{};
            McsSet basic{};
            joinMcsSetsOf(*adapter.pOwnBss, supported, basic);
            wlanMcsSetsAnd(supported, bss->supportedMcs, basic, node.htMcs, node.htBasicMcs);
        }
        wlanRateSetIntersect(offered, bss->rateSet, node.rateSet);
        devNodeRateSetUpdate(adapter.glue, &node);
    }
    if (node.rateSet.count < own.rateSet.count && node.phyClass == PhyClass::B) {
        if (WLAN_CHANNEL* home = config.pHomeChannel)
            home->flags = (home->flags & ~(ChanFlag::Ht | ChanFlag::Kelvo | ChanFlag::Ofdm)) | chan::Mode11b;
        config.AdhocBand = 0;
        own.rateSet = node.rateSet;
    }
    if (adapter.pOwnBss->adhocHt && config.htAdhocEnable) {
        own.htMcs = node.htMcs;
        own.htBasicMcs = node.htBasicMcs;
        own.htNode = node.htNode;
        own.twoStream = node.twoStream;
        own.htCapInfo = node.htCapInfo;
    }
}

} // namespace

bool wlanBeaconLinkUpdate(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, const INFO_ELEMENT_SET& elements)
{
    SIB* own = adapter.pOwnSib;
    BSSDESCR* current = adapter.pOwnBss;
    if (frame == nullptr || own == nullptr)
        return true;
    const auto h = readHeader(*frame);
    if (!h)
        return true;
    const bool joined = own->flags.all(NodeFlag::Joined) && current != nullptr && current->channel != nullptr;
    const WLAN_CHANNEL* tuned = adapter.activeConfig.pCurChannel;
    const bool sameBand = joined && tuned != nullptr &&
                          ((wlanChanIs5GHz(current->channel->flags) && wlanChanIs5GHz(tuned->flags)) ||
                           (wlanChanIs2GHz(current->channel->flags) && wlanChanIs2GHz(tuned->flags)));
    const bool ourBss = sameBand && sameMac(h->bssid, current->bssid);
    if (channelSwitchCheck(adapter, elements, ourBss))
        return true;

    SIB* sender = wlanSibFind(adapter, h->sender);
    if (sender) {
        sender->flags.set(NodeFlag::PeerNode);
        sender->beaconTsf = h->timestamp;
    }

    if (ourBss) {
        ++own->beaconCount;
        if (sender)
            ++sender->beaconCount;
        if (!wlanDsChanCheck(adapter, elements[IeSlot::DsParams], true)) {
            cservFormerBssLost(adapter);
            return true;
        }
        own->beaconTsf = h->timestamp;
        wlanTxPowerLimitApply(adapter, *current, validCisco150(elements[IeSlot::Cisco150]),
                              elements[IeSlot::PowerConstraint], false);
        if (!adapter.tsmMetricsEnabled)
            ccxTsmIntervalSet(adapter, elements);
        ownBssBeacon(adapter, *frame, *h, elements, sender);
    } else if (joined && current->type == BssType::Independent && (h->capability & capIbss) &&
               !sameMac(h->bssid, current->bssid) && sameSsid(current->ssid, elements[IeSlot::Ssid])) {
        if (!ibssMerge(adapter, *h, elements))
            return true;
    }

    if (joined && !(own->operation & mlmeop::Scanning) && current->type == BssType::Independent && sender)
        ibssPeerRates(adapter, *sender, elements);
    return false;
}

void wlanBeaconPowerSync(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    assertPassiveLevel(ZEL_HERE);
    devBeaconSync(adapter.glue);
    const WLAN_CONFIG& config = adapter.activeConfig;
    constexpr uint32_t sleepModePowerSave = 1;
    const uint32_t sleepMs = config.SleepMode == sleepModePowerSave ? config.SleepTimePwrSave : config.SleepTimePerf;
    // Milliseconds to time units of 1,024 us.
    adapter.power.beaconIntervalTu = sleepMs * 1000 / 1024;
    if (frame == nullptr || !adapter.power.beaconWakeHeld)
        return;
    const auto h = readHeader(*frame);
    if (!h)
        return;
    adapter.power.tuCounter = static_cast<uint32_t>(h->timestamp >> 10);
    adapter.power.beaconWakeHeld = 0;
    powerSet(adapter, static_cast<uint32_t>(PowerSource::Level), static_cast<uint32_t>(PowerLevel::REDUCE_PWR_FROM_1),
             0, nullptr);
}

uint64_t wlanSibBeaconTsf(const SIB& node) { return node.beaconTsf; }
uint64_t wlanSibBeaconCount(const SIB& node) { return node.beaconCount; }

} // namespace zel
