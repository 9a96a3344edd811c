/*
 * Moves the radio to another channel or resets it, then restores the settings that depend on the
 * channel or that the device forgot. wlanSetChannel and wlanChipReset are the guarded ways in:
 * they share the counter chanSetDepth, so the one that raises it to 1 runs and another backs off,
 * and both leave the work to wlanChannelChange. Attaching a BSS context prepares its queues, opens
 * the device on the home channel and sets up rates; a reinit takes the interface down and clears
 * the queues first. The capability functions translate between device queries and feature-mask
 * bits.
 */
#include "wlan/channel/channel_change.h"

#include "base/atomic.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/indication.h"
#include "ndis/receive.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/data/crypto.h"
#include "wlan/data/tx_queue.h"
#include "wlan/elements/info_element.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/rates/bss_context.h"
#include "wlan/rates/rate_element.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"

namespace zel {

namespace {

// AdhocBand values that pick a 2.4 GHz rate table for an independent BSS.
constexpr uint16_t adhocBand11b = 0;
constexpr uint16_t adhocBand11g = 3;
constexpr uint16_t adhocBandKelvo11g = 4;

constexpr uint32_t mainVap = 0;

constexpr Flags<NodeFlag> connectedFlags = NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined;

bool isInfrastructure(const WLAN_DEV_INFO& adapter)
{
    return adapter.activeConfig.bssType == static_cast<uint32_t>(BssType::Infrastructure);
}

bool isIndependent(const WLAN_DEV_INFO& adapter)
{
    return adapter.activeConfig.bssType == static_cast<uint32_t>(BssType::Independent);
}

bool ownNodeHas(const WLAN_DEV_INFO& adapter, Flags<NodeFlag> flags)
{
    // Without an own node the answer is no, so callers need no null check of their own.
    return adapter.pOwnSib != nullptr && adapter.pOwnSib->flags.all(flags);
}

WLAN_CHANNEL* home(WLAN_DEV_INFO& adapter) { return adapter.activeConfig.pHomeChannel; }

bool onHomeChannel(WLAN_DEV_INFO& adapter)
{
    // The records are compared by address, so a copy of the home record does not count as home
    // even at the same frequency. Callers have to pass the list entry itself.
    return adapter.activeConfig.pCurChannel != nullptr && adapter.activeConfig.pCurChannel == home(adapter);
}

// An independent BSS in 2.4 GHz runs the mode its AdhocBand names, whatever the
// channel record offers, unless HT is allowed in ad hoc.
void adhocBandApply(WLAN_DEV_INFO& adapter, WLAN_CHANNEL& channel)
{
    const WLAN_CONFIG& config = adapter.activeConfig;
    BSS_CONTEXT* bss = adapter.vportBaseBss;
    if (!isIndependent(adapter) || !wlanChanIs2GHz(channel.flags) || config.htAdhocEnable != 0 || bss == nullptr)
        return;
    RateTableIndex table;
    if (config.AdhocBand == adhocBand11g || config.AdhocBand == adhocBandKelvo11g) {
        table = RateTableIndex::G;
        // The record is changed in place, so later readers of this channel see the reduced mode
        // too. An 11ng record loses its HT bits and becomes 11g, while marks outside the mode,
        // such as Passive, stay.
        channel.flags = (channel.flags & ~(chan::HtAll | ChanFlag::Cck | ChanFlag::Kelvo)) | chan::Mode11g;
    } else if (config.AdhocBand == adhocBand11b) {
        table = RateTableIndex::B;
        channel.flags = (channel.flags & ~(chan::HtAll | ChanFlag::Ofdm | ChanFlag::Kelvo)) | chan::Mode11b;
    } else {
        return;
    }
    // When the table was not built, the context keeps the rate table it had, although the channel
    // flags have already changed.
    if (WLAN_RATE_TABLE* rates = adapter.rateTables.tables[static_cast<uint32_t>(table)].get()) {
        bss->rateTable = rates;
        bss->tableIndex = table;
    }
}

// The WMM parameters the BSS last announced, taken in again after the device
// forgot them.
void bssWmmReload(WLAN_DEV_INFO& adapter, BSS_CONTEXT& bss)
{
    const BSSDESCR* descriptor = wlanCurrentBss(adapter);
    if (descriptor == nullptr)
        return;
    if (wlanAcParamFormOf(descriptor) != AcParamForm::None)
        ieParseWmmAcParams(adapter, bss.maker, descriptor->acParams);
    if (descriptor->wmm[0] == vendorElementId)
        ieParseWmmParam(adapter, bss, descriptor->wmm);
}

void txPowerLimitForced(WLAN_DEV_INFO& adapter)
{
    BSSDESCR* descriptor = wlanCurrentBss(adapter);
    if (descriptor == nullptr)
        return;
    // A first byte of zero means that the BSS did not send the element; the limit code is then
    // given null in its place.
    const uint8_t* cisco150 = descriptor->cisco150[0] != 0 ? descriptor->cisco150 : nullptr;
    const uint8_t* constraint = descriptor->powerConstraint[0] != 0 ? descriptor->powerConstraint : nullptr;
    wlanTxPowerLimitApply(adapter, *descriptor, cisco150, constraint, true);
}

void bssTimingRefresh(WLAN_DEV_INFO& adapter, bool home)
{
    // Outside an infrastructure BSS there is no access point to follow, so the slot time is
    // applied directly. Beacons are synchronised just for a joined independent BSS on its home
    // channel.
    if (!isInfrastructure(adapter)) {
        wlanSlotTimeApply(adapter);
        if (isIndependent(adapter) && home && ownNodeHas(adapter, NodeFlag::Joined))
            devBeaconSync(adapter.glue);
        return;
    }
    if (!ownNodeHas(adapter, NodeFlag::Associated))
        return;
    wlanBeaconPowerSync(adapter, nullptr);
    if (home) {
        txPowerLimitForced(adapter);
        devNodeRateSetUpdate(adapter.glue, wlanBssSib(adapter));
    }
}

} // namespace

// The channel must not be null. Reception is off from the first line on, so each way out has to
// call rxEnable.
int wlanChannelChange(WLAN_DEV_INFO& adapter, WLAN_CHANNEL* channel, bool bySetChannel, uint32_t resetArgument)
{
    rxDisable(adapter);
    // The ad hoc mode is settled before the device is programmed, so that the device and the rate
    // setup below work from the same flags.
    adhocBandApply(adapter, *channel);
    if (bySetChannel)
        devSetChannel(adapter.glue, channel);
    else
        devReset(adapter.glue, resetArgument);
    // Has to precede onHomeChannel below, which compares this pointer with the home channel.
    adapter.activeConfig.pCurChannel = channel;
    txqDrainAll(adapter, NDIS_STATUS_FAILURE);

    BSS_CONTEXT* bss = adapter.vportBaseBss;
    if (bss != nullptr)
        wlanBssRatesSetup(*bss, *channel, false);
    const bool atHome = onHomeChannel(adapter);
    if (bss != nullptr) {
        // The parameters of the BSS are taken in again before txqParamsFromWmm passes them on to
        // the queues; in the other order the queues would run on the old ones. Away from home the
        // announced values are not reloaded.
        if (atHome && ownNodeHas(adapter, NodeFlag::Associated))
            bssWmmReload(adapter, *bss);
        txqParamsFromWmm(*bss);
    }
    cryptoSelectSoftware(adapter);
    powerHwResetNotify(adapter);
    bssTimingRefresh(adapter, atHome);

    if (atHome) {
        // A station counts as connected once it is authenticated, associated and joined; an
        // independent BSS has no association, so Joined is enough.
        const bool connected = isInfrastructure(adapter)
                                   ? ownNodeHas(adapter, connectedFlags)
                                   : isIndependent(adapter) && ownNodeHas(adapter, NodeFlag::Joined);
        if (connected) {
            txPowerLimitForced(adapter);
            rxEnable(adapter);
            return 0;
        }
        // Nothing limits the power while the station is not in its BSS.
        adapter.devState.txPower = static_cast<uint16_t>(2 * wlanChanMaxPower(adapter, *channel));
    }
    rxEnable(adapter);
    return 0;
}

int wlanSetChannel(WLAN_DEV_INFO& adapter, WLAN_CHANNEL* channel)
{
    if (channel == nullptr)
        return -1;
    // A caller that finds the counter taken also gets 0, so the result does not prove that the
    // radio moved.
    if (atomicIncrement(adapter.chanSetDepth) == 1) {
        if (atomicLoad(adapter.chipResetInProgress) != 0) {
            atomicDecrement(adapter.chanSetDepth);
            return 0;
        }
        // The mark stays set while the radio is away from home. It is cleared by the change that
        // brings the radio back, which is also when NDIS is told that sends may resume.
        atomicStore(adapter.chanChangeInProgress, uint32_t{1});
        wlanChannelChange(adapter, channel, true, 0);
        if (onHomeChannel(adapter)) {
            atomicStore(adapter.chanChangeInProgress, uint32_t{0});
            osIndicateSendResourcesAvailable(adapter);
        }
    }
    atomicDecrement(adapter.chanSetDepth);
    return 0;
}

int wlanChipReset(WLAN_DEV_INFO& adapter, uint32_t, uint32_t reason)
{
    // The early look avoids touching the counter while a reset is running; the counter below is
    // what decides between two threads that both get past it.
    if (atomicLoad(adapter.chipResetInProgress) != 0)
        return chipResetSkipped;
    // A reset takes the same counter as a channel change, so that it never runs
    // beside one that another thread has under way.
    if (atomicIncrement(adapter.chanSetDepth) != 1) {
        atomicDecrement(adapter.chanSetDepth);
        return chipResetSkipped;
    }
    atomicStore(adapter.chipResetInProgress, uint8_t{1});
    if (reason != chipResetUncounted) {
        if (adapter.pOwnSib != nullptr)
            ++adapter.pOwnSib->chipResetCount;
        ++adapter.chipResetCount;
    }
    cservScanStateReset(adapter);
    cservScanAbort(adapter);
    // An independent BSS is started again after the reset.
    if (isIndependent(adapter) && adapter.pOwnSib != nullptr)
        adapter.pOwnSib->flags.clear(NodeFlag::Joined);
    if (WLAN_CHANNEL* channel = home(adapter))
        wlanChannelChange(adapter, channel, false, 0);
    // Cleared before the counter is given back. In the other order wlanSetChannel could take the
    // counter, still see a reset running and return without tuning.
    atomicStore(adapter.chipResetInProgress, uint8_t{0});
    atomicDecrement(adapter.chanSetDepth);
    osIndicateSendResourcesAvailable(adapter);
    return 0;
}

int wlanBssContextAttach(BSS_CONTEXT& bss, uint32_t keepWmmDefaults, BssType type)
{
    // A home channel has to be chosen before the attach, since the device is opened on it and the
    // rates are set up from it.
    WLAN_DEV_INFO& adapter = *bss.adapter;
    WLAN_CHANNEL* channel = home(adapter);
    if (channel == nullptr)
        return -1;
    if (keepWmmDefaults == 0)
        wlanWmmDefaultsLoad(adapter);
    if (const int status = txqInitAll(bss); status != 0)
        return status;
    // Further contexts share the interface and the open device of the main one, so they get just
    // their queues, rates and WMM parameters.
    if (&bss == adapter.vportBaseBss) {
        const HalOpMode mode = type == BssType::Independent ? HalOpMode::Adhoc : HalOpMode::Station;
        if (const int status = devVapCreate(adapter.glue, mainVap, mode); status != 0)
            return status;
        if (const int status = devOpen(adapter.glue, channel); status != 0)
            return status;
    }
    wlanBssRatesSetup(bss, *channel, false);
    txqParamsFromWmm(bss);
    return 0;
}

int wlanBssContextReinit(WLAN_DEV_INFO& adapter, uint32_t keepWmmDefaults, BssType type)
{
    if (adapter.vportBaseBss == nullptr)
        return -1;
    // The interface goes down before its queues are taken apart, and it is deleted before the
    // attach creates it again under the same index.
    devVapDown(adapter.glue, mainVap, 0);
    wlanBssTxStateClear(adapter);
    devVapDelete(adapter.glue, mainVap);
    return wlanBssContextAttach(*adapter.vportBaseBss, keepWmmDefaults, type);
}

void wlanHalStop(WLAN_DEV_INFO& adapter)
{
    // May be called before a device exists; there is nothing to stop then.
    if (adapter.glue == nullptr)
        return;
    devVapDown(adapter.glue, mainVap, 0);
    devSuspend(adapter.glue);
    devVapDelete(adapter.glue, mainVap);
}

void wlanBssTxStateClear(WLAN_DEV_INFO& adapter)
{
    // The queues are drained before they are taken apart, so that no frame is
    // left on a list nobody walks any more.
    txqDrainAll(adapter, NDIS_STATUS_FAILURE);
    if (adapter.vportBaseBss != nullptr)
        txqDeinitAll(*adapter.vportBaseBss);
}

namespace {

// Each device capability (query ids 0 to 6) and the feature bits that need it.
struct CapabilityBits {
    uint32_t query;
    uint32_t bits;
};
constexpr CapabilityBits capabilityBits[] = {
    {0, 0x04}, {1, 0x10}, {2, 0x08}, {3, 0x01}, {4, 0x82}, {5, 0x40}, {6, 0x20},
};

// What wlanHalCapsQuery reports of each capability.
constexpr CapabilityBits reportedBits[] = {{3, 0x01}, {0, 0x04}, {2, 0x08}};

} // namespace

void wlanHalCapsReset(WLAN_DEV_INFO& adapter, uint32_t)
{
    uint32_t& fenix = adapter.activeConfig.fenix;
    if (fenix == 0)
        return;
    // A missing capability clears its whole group of bits: with a mask of 0x87 and just capability
    // 4 missing, 0x82 goes and 0x05 is left.
    for (const CapabilityBits& row : capabilityBits)
        if (devHasCapability(adapter.glue, row.query) == 0)
            fenix &= ~row.bits;
}

uint32_t wlanHalCapsQuery(WLAN_DEV_INFO& adapter)
{
    // An exact comparison: a device that offers 11b beside other modes goes on to the queries.
    if (glueWirelessModesGet(adapter.glue) == WlanMode::B)
        return 0;
    uint32_t bits = 0;
    for (const CapabilityBits& row : reportedBits)
        if (devHasCapability(adapter.glue, row.query) != 0)
            bits |= row.bits;
    return bits;
}

} // namespace zel
