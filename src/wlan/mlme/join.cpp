// Joining a BSS: the radio tuned to it, the current descriptor taken from the
// scan entry, a Probe Request, and the first Beacon or Probe Response of the BSS
// that completes the join with the node of its access point or IBSS peer.

#include <cstring>

#include "base/atomic.h"
#include "base/byte_reader.h"
#include "base/dot11.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/htc_client.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "ndis/os/os_memory.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_change.h"
#include "wlan/channel/cwm.h"
#include "wlan/channel/join_flags.h"
#include "wlan/cserv/cserv.h"
#include "wlan/data/crypto.h"
#include "wlan/elements/info_element.h"
#include "wlan/keys/key_table.h"
#include "wlan/keys/negotiation.h"
#include "wlan/mlme/join.h"
#include "wlan/mlme/join_complete.h"
#include "wlan/mlme/join_common.h"
#include "wlan/mlme/mlme.h"
#include "wlan/mlme/probe.h"
#include "wlan/mlme/sme_callbacks.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/rates/bss_context.h"
#include "wlan/rates/rate_element.h"
#include "wlan/rates/rate_set.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_list.h"

namespace zel {
namespace {

constexpr uint16_t capEss = static_cast<uint16_t>(dot11::Capability::Ess);
constexpr uint16_t capIbss = static_cast<uint16_t>(dot11::Capability::Ibss);
constexpr uint16_t capPrivacy = static_cast<uint16_t>(dot11::Capability::Privacy);
constexpr uint16_t capShortPreamble = static_cast<uint16_t>(dot11::Capability::ShortPreamble);
constexpr uint16_t capBssType = capEss | capIbss;

// The virtual interface joins with this flag when the BSS speaks HT.
constexpr uint32_t vapJoinHt = 4;
constexpr uint32_t vapUpIbss = 0x10;
// The default-key index installs the key of the configuration's defaultKeyInUse.
constexpr uint32_t keyModeGroup = 0;
// A passive home channel gives the access point longer to be heard.
constexpr uint32_t passiveNoBeaconTimeoutMs = 2000;
// Independent BSSs with 11g rates keep the BSS context's rates whole.
constexpr uint16_t adhocBand11g = 3;

bool sameMac(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, dot11::addressLength) == 0; }

// A 2 GHz BSS is joined in the modulation the station is set up for: 11b
// rates on CCK, 11g rates on OFDM.
void settleModulation(const WLAN_CONFIG& config, BSSDESCR& bss)
{
    const Flags<ChanFlag> flags = bss.channel->flags;
    if (flags.none(ChanFlag::Band2GHz) || wlanChanMode(flags) == chan::ModeKelvo11g || config.NetBand.none(WlanMode::G))
        return;
    const auto table = static_cast<RateTableIndex>(bss.rateTableIndex);
    if (table == RateTableIndex::B && flags.any(ChanFlag::Ofdm) && config.NetBand.any(WlanMode::B))
        bss.channel->flags = (flags & ~ChanFlag::Ofdm) | ChanFlag::Cck;
    else if (table == RateTableIndex::G && flags.any(ChanFlag::Cck))
        bss.channel->flags = (flags & ~ChanFlag::Cck) | ChanFlag::Ofdm;
}

// The own node's HT state in an independent BSS that offers ad hoc HT.
void adhocHtTake(WLAN_DEV_INFO& adapter, BSSDESCR& current, SIB& own)
{
    const WLAN_CONFIG& config = adapter.activeConfig;
    if (config.AdhocBand == adhocBand11g && adapter.vportBaseBss)
        wlanRateSetCopy(adapter.vportBaseBss->rateSet, current.rateSet);
    if (current.adhocHt && config.htAdhocEnable) {
        own.htNode = 1;
        const auto cap = ieStored(current.htCap, sizeof current.htCap);
        // The second byte of the Supported MCS Set: MCS 8 to 15, the second stream.
        constexpr size_t secondStreamByte = elementHeaderLength + 3 + 1;
        own.twoStream = cap.size() > secondStreamByte && cap[secondStreamByte] != 0 ? 1 : 0;
    }
}

// Keys of an independent BSS whose security changed while the station was out.
bool ibssSecurityInstall(WLAN_DEV_INFO& adapter, SIB& own)
{
    if (!own.securityPending)
        return true;
    if (!succeeded(wlanSecurityNegotiate(adapter)))
        return false;
    wlanKeyEnable(adapter, own, adapter.activeConfig.defaultKeyInUse);
    uint32_t allocated = 0;
    if (keyCacheEnsureSlot(adapter, own, &allocated) == keySlotNone)
        return false;
    own.securityPending = 0;
    own.mgtProtection = 0;
    if (keyInstallForBss(adapter, own, keyModeGroup) != 0)
        return false;
    cryptoSelectSoftware(adapter);
    return true;
}

// The access point's node, or the IBSS peer's.
SIB* senderNode(WLAN_DEV_INFO& adapter, const uint8_t* mac)
{
    if (SIB* node = wlanSibFind(adapter, mac))
        return node;
    SIB* node = wlanSibAlloc(adapter, mac, adapter.vportBaseBss);
    if (node == nullptr || !succeeded(wlanSibAdd(node)))
        return nullptr;
    return node;
}

void nodeRatesTake(WLAN_DEV_INFO& adapter, BSSDESCR& current, SIB& node, const INFO_ELEMENT_SET& elements)
{
    RATE_SET offered{};
    wlanRateSetFromIes(elements[IeSlot::SupportedRates], elements[IeSlot::ExtendedRates], offered);
    wlanRateSetCopy(offered, current.rateSet);
    if (BSS_CONTEXT* bss = adapter.vportBaseBss) {
        wlanRateSetIntersect(current.rateSet, bss->rateSet, node.rateSet);
        McsSet offeredMcs{};
        McsSet offeredBasic{};
        joinMcsSetsOf(current, offeredMcs, offeredBasic);
        wlanMcsSetsAnd(offeredMcs, bss->supportedMcs, offeredBasic, node.htMcs, node.htBasicMcs);
    } else {
        wlanRateSetCopy(current.rateSet, node.rateSet);
    }
    wlanNodePhyClassify(adapter, node);
    devNodeRateSetUpdate(adapter.glue, &node);
}

int joinFailed(SIB& own)
{
    own.flags.clear(NodeFlag::Joined);
    own.operation &= mlmeop::Scanning;
    return -1;
}

} // namespace

BSSDESCR* wlanCurrentBss(WLAN_DEV_INFO& adapter) { return adapter.pOwnBss; }

bool joinCurrentBssEnsure(WLAN_DEV_INFO& adapter)
{
    if (adapter.pOwnBss != nullptr)
        return true;
    // The adapter owns it until the station's resources go at halt.
    auto* descr = static_cast<BSSDESCR*>(osMemAlloc(sizeof(BSSDESCR)));
    if (descr == nullptr)
        return false;
    std::memset(static_cast<void*>(descr), 0, sizeof(BSSDESCR));
    adapter.pOwnBss = descr;
    return true;
}

void joinMcsSetsOf(const BSSDESCR& bss, McsSet& supported, McsSet& basic)
{
    supported = {};
    basic = {};
    // The Supported MCS Set follows the 2-byte capability info and the A-MPDU byte;
    // the Basic MCS Set ends the HT Information body after its 6 leading bytes.
    constexpr size_t capMcsOffset = elementHeaderLength + 3;
    constexpr size_t infoMcsOffset = elementHeaderLength + 6;
    const auto cap = ieStored(bss.htCap, sizeof bss.htCap);
    if (cap.size() >= capMcsOffset + mcsSetBytes)
        std::memcpy(supported.bytes, cap.data() + capMcsOffset, mcsSetBytes);
    const auto info = ieStored(bss.htInfo, sizeof bss.htInfo);
    if (info.size() >= infoMcsOffset + mcsSetBytes)
        std::memcpy(basic.bytes, info.data() + infoMcsOffset, mcsSetBytes);
}

Status wlanJoinBss(WLAN_DEV_INFO& adapter, BSSDESCR* bss, uint32_t timeoutMs)
{
    WLAN_CONFIG& config = adapter.activeConfig;
    SIB* own = adapter.pOwnSib;
    if (bss == nullptr || own == nullptr || bss->channel == nullptr)
        return Status::BadArgument;
    if ((bss->capability & capPrivacy) && !config.privacyInvoked)
        return Status::BadArgument;

    own->capability = static_cast<uint16_t>(own->capability & ~capShortPreamble);
    if (config.shortPreamble && (bss->capability & capShortPreamble))
        own->capability |= capShortPreamble;

    if (!joinCurrentBssEnsure(adapter))
        return Status::NoMemory;

    wlanJoinChanFlags(adapter, *bss);
    zel_cwm_setlocalchwidth(adapter, *bss);
    zel_cwm_setlocalextoff(adapter, *bss);
    zel_cwm_newstate(adapter, CwmStaState::Join);

    devVapJoin(adapter.glue, 0, bss->bssid, bss->htInfo[1] != 0 ? vapJoinHt : 0);
    devForcePpmNotify(adapter.glue, 0, nullptr);
    settleModulation(config, *bss);

    devTargetModeSet(adapter.glue, 0);
    if (!atomicLoad(adapter.chipResetInProgress) && wlanSetChannel(adapter, bss->channel) != 0)
        return Status::BadArgument;

    // The tune above left the old home channel, so the channel change still
    // counts as under way; with the new home reached it is over, and the send
    // thread may send again.
    config.pHomeChannel = config.pCurChannel;
    atomicStore(adapter.chanChangeInProgress, uint32_t{0});
    BSSDESCR& current = *adapter.pOwnBss;
    if (bss != &current) {
        wlanBssDescrReleaseIes(current);
        std::memcpy(static_cast<void*>(&current), bss, sizeof(BSSDESCR));
        // The scan list keeps its saved elements; the copy does not share them.
        current.savedIes = nullptr;
        current.savedIesLength = 0;
    }

    if (current.type == BssType::Independent)
        adhocHtTake(adapter, current, *own);
    if (current.qzMark)
        current.rateTableIndex = static_cast<uint32_t>(RateTableIndex::Qz);

    if (!succeeded(wlanSecurityNegotiate(adapter)))
        return Status::NoMemory;
    wlanTxPowerLimitApply(adapter, current, current.cisco150[1] ? current.cisco150 : nullptr,
                          current.powerConstraint[1] ? current.powerConstraint : nullptr, true);

    wlanOwnOperationSet(adapter, mlmeop::JoinAwaitsBeacon);
    const WLAN_CHANNEL* home = config.pHomeChannel;
    if (home && !home->flags.any(ChanFlag::Passive) && current.type != BssType::Independent)
        wlanSendProbeRequest(adapter, current.bssid, reinterpret_cast<const uint8_t*>(&current.ssid));

    wlanMlmeTimerArm(adapter, MlmeTimerKind::Join, timeoutMs);
    return Status::Done;
}

int wlanJoinComplete(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, const INFO_ELEMENT_SET& elements)
{
    SIB* own = adapter.pOwnSib;
    BSSDESCR* current = adapter.pOwnBss;
    if (frame == nullptr || own == nullptr || current == nullptr)
        return -1;
    ByteReader r(frame->data, nbuf::segLen(*frame));
    r.skip(dot11::address2Offset);
    uint8_t sender[dot11::addressLength];
    uint8_t bssid[dot11::addressLength];
    r.copyTo(sender);
    r.copyTo(bssid);
    r.skip(dot11::managementHeaderLength - dot11::address3Offset - dot11::addressLength);
    const uint64_t timestamp = r.le64();
    r.skip(2);
    const uint16_t capability = r.le16();
    if (!r.ok() || !sameMac(bssid, current->bssid))
        return -1;
    const bool independent = current->type == BssType::Independent;
    if (!(capability & (independent ? capIbss : capEss)))
        return -1;

    WLAN_CONFIG& config = adapter.activeConfig;
    own->flags.set(NodeFlag::Joined);
    wlanOwnOperationSet(adapter, mlmeop::Idle);
    own->beaconTsf = timestamp;
    own->capability = static_cast<uint16_t>((own->capability & ~capBssType) | (current->capability & capBssType));
    config.capInfo = static_cast<uint16_t>((config.capInfo & ~capBssType) | (current->capability & capBssType));
    if (const uint8_t* load = elements[IeSlot::QbssLoad])
        wlanIeCopy(load, current->qbssLoad);
    BSS_CONTEXT* bss = adapter.vportBaseBss;
    if (bss)
        std::memcpy(bss->bssid, current->bssid, sizeof bss->bssid);

    if (independent) {
        if (!ibssSecurityInstall(adapter, *own))
            return joinFailed(*own);
        if (const uint8_t* ibss = elements[IeSlot::IbssParams])
            config.atimWindow = static_cast<uint16_t>(ibss[2] | (ibss[3] << 8));
        if (config.AdhocBand != adhocBand11g && bss) {
            RATE_SET peer{};
            wlanRateSetFromIes(elements[IeSlot::SupportedRates], nullptr, peer);
            RATE_SET kept{};
            wlanRateSetIntersect(bss->rateSet, peer, kept);
            bss->rateSet = kept;
        }
        devVapDown(adapter.glue, 0, 0);
        devVapUp(adapter.glue, 0, current->bssid, 0, vapUpIbss);
    } else {
        const WLAN_CHANNEL* home = config.pHomeChannel;
        config.noBeaconTimeout =
            home && home->flags.any(ChanFlag::Passive) ? passiveNoBeaconTimeoutMs : adapter.config.noBeaconTimeout;
        if (!adapter.power.beaconWakeHeld)
            powerWakeForBeacon(adapter);
    }

    SIB* node = senderNode(adapter, sender);
    if (node == nullptr)
        return joinFailed(*own);
    node->flags = Flags<NodeFlag>{NodeFlag::PeerNode};
    node->operation = 0;
    node->peerRole = 1;
    node->capability = current->capability;
    own->consTxFailures = 0;

    if (current->htCap[1] != 0) {
        const auto cap = ieStored(current->htCap, sizeof current->htCap);
        wlanHtCapParse(adapter, *node, cap.subspan(elementHeaderLength));
    }
    // The HT Information element's second body byte: bit 2 allows any channel width.
    constexpr size_t infoWidthByte = elementHeaderLength + 1;
    constexpr uint8_t infoAnyWidth = 0x04;
    const auto info = ieStored(current->htInfo, sizeof current->htInfo);
    node->chanWidth40 = info.size() > infoWidthByte && (info[infoWidthByte] & infoAnyWidth) ? 1 : 0;
    if (independent && !config.htAdhocEnable) {
        node->htNode = 0;
        node->twoStream = 0;
        node->chanWidth40 = 0;
    }

    nodeRatesTake(adapter, *current, *node, elements);
    if (config.WmmEnabled)
        node->qosNode = elements[IeSlot::Wmm] ? 1 : 0;

    wlanMlmeTimerCancel(adapter);
    wlanSmeCall(adapter, &STA_SME_CALLBACKS::joinConfirm, uint32_t{0});
    return 0;
}

void wlanErpParse(WLAN_DEV_INFO& adapter, const uint8_t* erpElement)
{
    BSSDESCR* current = adapter.pOwnBss;
    if (erpElement == nullptr || current == nullptr || erpElement[1] < 1)
        return;
    current->erp[0] = erpElement[0];
    current->erp[1] = 1;
    current->erp[2] = erpElement[2];
    const WLAN_CONFIG& config = adapter.activeConfig;
    constexpr uint8_t erpUseProtection = 0x02;
    constexpr uint8_t erpBarkerPreamble = 0x04;
    constexpr uint8_t ctsFollowsErp = 2;
    adapter.ctsMode = config.modeCTS == ctsFollowsErp ? ((erpElement[2] & erpUseProtection) ? 1 : 0) : config.modeCTS;
    adapter.barkerPreamble = (erpElement[2] & erpBarkerPreamble) ? 1 : 0;
    if (current->type == BssType::Independent && config.AdhocBand == adhocBand11g)
        adapter.ctsMode = config.adhoc11gProtection;
}

uint8_t wlanBarkerPreamble(const WLAN_DEV_INFO& adapter) { return adapter.barkerPreamble; }

void wlanChanSwitchTrigger(WLAN_DEV_INFO& adapter)
{
    cservLinkDown(adapter, 0, 0, 1);
    if (WLAN_CHANNEL* channel = adapter.activeConfig.pCurChannel)
        channel->quiet = 1;
}

void wlanKelvoSet(WLAN_DEV_INFO& adapter, uint8_t on)
{
    BSSDESCR* current = adapter.pOwnBss;
    if (current == nullptr || current->channel == nullptr)
        return;
    WLAN_CHANNEL* channel = current->channel;
    channel->flags = on ? channel->flags | ChanFlag::Kelvo : channel->flags & ~ChanFlag::Kelvo;
    WLAN_CONFIG& config = adapter.activeConfig;
    if (config.pHomeChannel)
        config.pHomeChannel->flags = channel->flags;
    if (config.pCurChannel)
        config.pCurChannel->flags = channel->flags;
    cservStampActivity(adapter);
    adapter.kelvoSwitchTime = osGetSystemUpTime();
    wlanSetChannel(adapter, channel);
    adapter.kelvoActive = on ? 1 : 0;
}

BSSDESCR* wlanScanListFindPartner(SCAN_LIST& list, const BSSDESCR& bss)
{
    if (!bss.qzPair)
        return nullptr;
    const uint8_t* partner = bss.qzMark ? bss.qzBaseBssid : bss.qzBssid;
    return wlanScanListFindBss(list, partner, &bss.ssid, bss.flags);
}

} // namespace zel
