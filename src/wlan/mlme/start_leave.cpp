// Starting a BSS of the station's own (an independent BSS, or one in which the
// station is the access point) and leaving whatever BSS the station is in.

#include <cstring>

#include "base/dot11.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_change.h"
#include "wlan/channel/cwm.h"
#include "wlan/data/crypto.h"
#include "wlan/elements/info_element.h"
#include "wlan/keys/key_table.h"
#include "wlan/keys/negotiation.h"
#include "wlan/mlme/join.h"
#include "wlan/mlme/join_common.h"
#include "wlan/mlme/mlme.h"
#include "wlan/mlme/sme_callbacks.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/rates/rate_element.h"
#include "wlan/rates/rate_set.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/ssid_list.h"

namespace zel {
namespace {

constexpr uint16_t capEss = static_cast<uint16_t>(dot11::Capability::Ess);
constexpr uint16_t capIbss = static_cast<uint16_t>(dot11::Capability::Ibss);
constexpr uint16_t capPrivacy = static_cast<uint16_t>(dot11::Capability::Privacy);
constexpr uint16_t capShortPreamble = static_cast<uint16_t>(dot11::Capability::ShortPreamble);
constexpr uint16_t capOwnFromBss = capEss | capIbss | capPrivacy | capShortPreamble;

// Either kind of BSS: the station starts an independent one.
constexpr uint32_t bssTypeEither = 3;
constexpr uint32_t vapJoinHt = 4;
constexpr uint32_t vapUpIbss = 0x10;
constexpr uint16_t adhocBand11g = 3;
constexpr uint32_t keyModeGroup = 0;
constexpr uint16_t reasonLeaving = 3;
constexpr uint32_t chipResetOnChannel = 1;

constexpr uint8_t dsParamsId = toByte(ElementId::DsParams);
constexpr uint8_t supportedRatesId = toByte(ElementId::SupportedRates);
constexpr size_t supportedRatesMax = 12;
constexpr size_t htScratchSize = 256;

uint8_t channelNumber(const WLAN_CHANNEL& channel)
{
    return static_cast<uint8_t>(wlanFreqToChan(channel.frequency, channel.flags));
}

// Copies a written HT element into its descriptor area in plain form; an element
// that does not fit leaves the area empty.
void htElementStore(const uint8_t* written, size_t length, bool vendorForm, uint8_t* area, size_t areaSize)
{
    area[1] = 0;
    if (length < elementHeaderLength || written[1] + elementHeaderLength > length)
        return;
    if (vendorForm) {
        if (written[1] < vendorHeaderLength || written[1] - vendorHeaderLength + elementHeaderLength > areaSize)
            return;
        wlanVendorIeToPlain(written, area);
        return;
    }
    if (written[1] + elementHeaderLength > areaSize)
        return;
    std::memcpy(area, written, elementHeaderLength + written[1]);
}

// The own node's HT state and the HT elements an ad hoc HT BSS advertises.
void adhocHtSetUp(WLAN_DEV_INFO& adapter, BSSDESCR& bss, SIB& own)
{
    if (BSS_CONTEXT* context = adapter.vportBaseBss) {
        own.htMcs = context->supportedMcs;
        own.htBasicMcs = context->basicMcs;
    }
    own.chanWidth40 = zel_cwm_getlocalchwidth(adapter) == ChannelWidth::Width2040 ? 1 : 0;
    own.htNode = 1;
    own.twoStream = own.htMcs.bytes[1] != 0 ? 1 : 0;

    const auto block = OsBlock<uint8_t>::allocateZeroed(htScratchSize);
    if (!block)
        return;
    uint8_t* const scratch = block.get();
    const bool vendor = adapter.activeConfig.htVendorIeEnable != 0;
    const std::span<uint8_t> out{scratch, htScratchSize};
    const size_t cap = wlanHtCapIeWrite(out, &own, adapter, htPurposeStartBss);
    htElementStore(scratch, cap, vendor, bss.htCap, sizeof bss.htCap);
    std::memset(scratch, 0, htScratchSize);
    const size_t info = wlanHtInfoIeWrite(adapter, out, own, channelNumber(*bss.channel));
    htElementStore(scratch, info, vendor, bss.htInfo, sizeof bss.htInfo);
}

void ownBssReset(WLAN_DEV_INFO& adapter, BSSDESCR& bss)
{
    if (BSS_CONTEXT* context = adapter.vportBaseBss) {
        std::memcpy(context->bssid, bss.bssid, sizeof context->bssid);
        std::memset(context->aidBitmap, 0, sizeof context->aidBitmap);
        context->aidBitmap[0] = 0x01;  // ID 0 is never handed out
        context->stationCount = 0;
    }
    SSID_LIST& list = adapter.activeConfig.ssidList;
    wlanSsidListClear(list);
    wlanSsidListAdd(list, bss.ssid.ssid, bss.ssid.length);
    bss.dsParams[0] = dsParamsId;
    bss.dsParams[1] = 1;
    bss.dsParams[2] = channelNumber(*bss.channel);
    adapter.activeConfig.pHomeChannel = bss.channel;
}

// The keys of an independent BSS; false when they cannot be set up.
bool ibssKeysSetUp(WLAN_DEV_INFO& adapter, SIB& own)
{
    if (!succeeded(wlanSecurityNegotiate(adapter))) {
        own.flags.clear(NodeFlag::Joined);
        wlanOwnOperationSet(adapter, mlmeop::Idle);
        return false;
    }
    wlanKeyEnable(adapter, own, adapter.activeConfig.defaultKeyInUse);
    uint32_t allocated = 0;
    keyCacheEnsureSlot(adapter, own, &allocated);
    if (keyInstallForBss(adapter, own, keyModeGroup) != 0) {
        own.flags.clear(NodeFlag::Joined | NodeFlag::PeerNode);
        wlanOwnOperationSet(adapter, mlmeop::Idle);
        return false;
    }
    own.securityPending = 0;
    cryptoSelectSoftware(adapter);
    return true;
}

void advertisedRatesSet(WLAN_DEV_INFO& adapter, BSSDESCR& bss)
{
    if (BSS_CONTEXT* context = adapter.vportBaseBss)
        wlanRateSetCopy(context->rateSet, bss.rateSet);
    // The Supported Rates element holds at most 12 rates; the rest, if any, go
    // in the Extended Supported Rates element of an 11g IBSS.
    const size_t count = bss.rateSet.count < supportedRatesMax ? bss.rateSet.count : supportedRatesMax;
    bss.supportedRates[0] = supportedRatesId;
    bss.supportedRates[1] = static_cast<uint8_t>(count);
    std::memcpy(bss.supportedRates + elementHeaderLength, bss.rateSet.rates, count);
    if (!(bss.type == BssType::Independent && adapter.activeConfig.AdhocBand == adhocBand11g))
        bss.extendedRates[1] = 0;
}

} // namespace

Status wlanStartBss(WLAN_DEV_INFO& adapter, BSSDESCR* descr)
{
    WLAN_CONFIG& config = adapter.activeConfig;
    SIB* own = adapter.pOwnSib;
    if (descr == nullptr || own == nullptr || descr->channel == nullptr)
        return Status::BadArgument;
    if ((descr->capability & capPrivacy) && !config.privacyInvoked)
        return Status::BadArgument;
    if (static_cast<uint32_t>(descr->type) == bssTypeEither) {
        descr->type = BssType::Independent;
        descr->capability = static_cast<uint16_t>((descr->capability & ~capEss) | capIbss);
    }
    if (!joinCurrentBssEnsure(adapter))
        return Status::NoMemory;
    BSSDESCR& bss = *adapter.pOwnBss;
    if (descr != &bss) {
        wlanBssDescrReleaseIes(bss);
        std::memcpy(static_cast<void*>(&bss), descr, sizeof(BSSDESCR));
        bss.savedIes = nullptr;
        bss.savedIesLength = 0;
    }
    const bool independent = bss.type == BssType::Independent;
    if (independent && bss.adhocHt)
        adhocHtSetUp(adapter, bss, *own);

    ownBssReset(adapter, bss);
    if (!independent)
        own->flags.set(NodeFlag::PeerNode);
    if (independent) {
        wlanBssContextReinit(adapter, 0, BssType::Independent);
        devVapJoin(adapter.glue, 0, bss.bssid, bss.adhocHt ? vapJoinHt : 0);
    }
    if (wlanSetChannel(adapter, bss.channel) != 0)
        return Status::BadArgument;

    if (independent) {
        own->flags.set(NodeFlag::Joined);
        wlanOwnOperationSet(adapter, mlmeop::Idle);
        own->capability = static_cast<uint16_t>((own->capability & ~capOwnFromBss) | (bss.capability & capOwnFromBss));
        if (own->securityPending && !ibssKeysSetUp(adapter, *own))
            return Status::WrongState;
        own->beaconTsf = 0;
        devVapUp(adapter.glue, 0, bss.bssid, 0, vapUpIbss);
    }
    advertisedRatesSet(adapter, bss);
    wlanSmeCall(adapter, &STA_SME_CALLBACKS::startConfirm, uint32_t{0});
    return Status::Done;
}

void wlanLeaveBss(WLAN_DEV_INFO& adapter, uint32_t linkGone)
{
    SIB* own = adapter.pOwnSib;
    if (own == nullptr)
        return;
    if (own->flags.all(NodeFlag::Authenticated) && adapter.vportBaseBss)
        wlanSendDeauth(adapter, adapter.vportBaseBss, adapter.vportBaseBss->bssid, reasonLeaving,
                       linkGone ? 0 : 1);
    own->flags.clear(NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined);
    wlanOwnOperationSet(adapter, mlmeop::Idle);
    adapter.kelvoInUse = 0;
    wlanChipReset(adapter, chipResetOnChannel, chipResetUncounted);
    wlanSmeCall(adapter, &STA_SME_CALLBACKS::leaveConfirm);
}

} // namespace zel
