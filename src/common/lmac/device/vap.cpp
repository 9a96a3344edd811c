#include "common/lmac/device/vap.h"

#include <cstring>

#include "common/lmac/device/antenna.h"
#include "common/lmac/device/beacon.h"
#include "common/lmac/device/btcoex/btcoex.h"
#include "common/lmac/device/calibrate.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/hal_call.h"
#include "common/lmac/device/core/wmi_commands.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/htc_client/htc_beacon.h"
#include "common/lmac/device/pwrsave.h"
#include "common/lmac/device/rate/rate_ctrl.h"
#include "common/lmac/device/rfkill.h"
#include "common/lmac/device/rx/reorder.h"
#include "common/lmac/device/rx/rx_filter.h"
#include "common/lmac/device/os_shim.h"
#include "common/lmac/device/stats.h"
#include "common/lmac/device/tx/aggr.h"
#include "common/lmac/hal/hal.h"
#include "ndis/os/os_timer.h"

namespace zel {

namespace {

// Interrupt bits the interface states switch.
constexpr uint32_t intrBeaconAlert = 0x10000;
constexpr uint32_t intrBeaconMiss = 0x40000;
constexpr uint32_t intrGlobal = 0x80000000;
constexpr uint32_t intrGlobalWithGpio = 0x81000000;

// Coexistence events of the interface.
constexpr uint32_t coexEventVapUp = 0;
constexpr uint32_t coexEventVapDown = 1;

// Upcall 0's bit for an interface that is running.
constexpr uint32_t rxFlagRunning = 0x1;

// HAL capabilities and sub-ids read here.
constexpr uint32_t capSubStatus = 1;

constexpr uint16_t defaultKeyEntries = 4;
constexpr uint32_t tidCount = 16;

// Configuration parameters the join refreshes from the attach block.
constexpr uint32_t configParamJoinFirst = 9;

// The spatial-multiplexing power-save modes the station asks for.
constexpr uint32_t smpsOff = 0;
constexpr uint32_t smpsStatic = 1;
constexpr uint32_t smpsDynamic = 2;
constexpr uint32_t halSmpsDynamic = 3;

constexpr uint8_t broadcastBssid[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

bool beaconingMode(HalOpMode mode) { return mode == HalOpMode::AccessPoint || mode == HalOpMode::Adhoc; }

void coexEvent(ZelDevice& device, uint32_t event)
{
    if (device.flags2.any(DevFlag2::BtCoexActive))
        zel_bt_coex_event(&device, event, nullptr);
}

void rxFilterProgram(ZelDevice& device) { halSetRxFilter(device.hal, zel_calcrxfilter(&device)); }

void assocIdProgram(ZelDevice& device)
{
    halWriteAssocId(device.hal, device.radio.bssid, device.radio.assocId);
}

// Listen and join keep the beacon interrupts off until the next up configures beacons.
void beaconInterruptsOff(ZelDevice& device, ZelVap& vap)
{
    device.radio.interruptMask &= ~(intrBeaconAlert | intrBeaconMiss);
    halSetInterrupts(device, device.radio.interruptMask);
    device.flags.clear(DevFlag::BeaconsConfigured);
    vap.beaconByte = 0;
}

void slowAntDivStop(ZelDevice& device)
{
    if (device.flags2.any(DevFlag2::SlowAntDiv))
        zel_slow_ant_div_stop(&device.slowAntDiv);
}

// Every interface state change starts the same way: no calibration while the
// link changes, and the chip out of power save.
void stateChangeBegin(ZelDevice& device)
{
    osTimerCancel(device.calibration.timer);
    zel_pwrsave_awake(&device);
}

} // namespace

ZelVap* zel_vap_get(ZelDevice* device, uint32_t index) { return index < devVapSlots ? device->vaps[index] : nullptr; }

ZelBeaconBuf* zel_vap_beacon(ZelDevice* device, uint32_t index)
{
    ZelVap* vap = zel_vap_get(device, index);
    return vap != nullptr ? vap->beacon : nullptr;
}

NDIS_STATUS zel_vap_attach(ZelDevice* device, uint32_t index, void* owner, HalOpMode opMode, HalOpMode vapOpMode,
                           uint32_t flag)
{
    if (index >= devVapSlots || device->vaps[index] != nullptr)
        return zelDevInvalidData;
    if (!halOpModeKnown(opMode))
        return zelDevInvalidData;
    if (opMode == HalOpMode::AccessPoint) {
        bool slotFree = false;
        for (const uint8_t slot : device->radio.beaconSlots)
            slotFree = slotFree || slot == devBeaconSlotEmpty;
        if (!slotFree)
            return NDIS_STATUS_RESOURCES;
    }
    if (opMode == HalOpMode::Station || opMode == HalOpMode::AccessPoint)
        device->flags.assign(DevFlag::VapAttachFlag, flag != 0);

    auto* vap = static_cast<ZelVap*>(zel_zalloc(sizeof(ZelVap)));
    if (vap == nullptr)
        return NDIS_STATUS_RESOURCES;
    vap->owner = owner;
    vap->opMode = vapOpMode;
    vap->rateCtrl = zel_rate_create_vap(device, vap);
    if (vap->rateCtrl == nullptr) {
        zel_free(vap);
        return NDIS_STATUS_RESOURCES;
    }
    vap->beaconWord = vapBeaconWordInitial;

    if (device->flags.any(DevFlag::Cap20)) {
        if (beaconingMode(opMode))
            device->flags.set(DevFlag::ApAdhocCap20);
        halSetCap(*device, HalCap::Id20, capSubStatus, device->flags.any(DevFlag::ApAdhocCap20) ? 1 : 0);
    }
    device->vaps[index] = vap;
    ++device->vapCount;
    device->radio.opMode = opMode;
    vap->config[0] = vapConfigRateDefault;
    vap->config[1] = vapConfigTriesDefault;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS zel_vap_detach(ZelDevice* device, uint32_t index)
{
    const WakeBracket awake{*device};
    ZelVap* vap = zel_vap_get(device, index);
    if (vap == nullptr)
        return zelDevInvalidData;
    const DevUpcallTable* upcalls = device->upcalls;
    const bool running = upcalls != nullptr && upcalls->rxFilterFlags != nullptr &&
                         (upcalls->rxFilterFlags(device->glue) & rxFlagRunning) != 0;
    if (running) {
        halSetInterrupts(*device, 0);
        zel_beaconq_stop_all(device, 0);
        zel_stoprecv(device);
        zel_rx_drain_pending(device);
    }
    zel_hwq_empty(device, &vap->txq);
    if (vap->opMode == HalOpMode::AccessPoint)
        device->flags.clear(DevFlag::VapAttachFlag);
    zel_rate_free_vap(device, vap->rateCtrl);
    zel_free(vap);
    device->vaps[index] = nullptr;
    --device->vapCount;
    if (running && device->vapCount != 0) {
        zel_startrecv(device);
        if (device->flags.any(DevFlag::BeaconsConfigured))
            zel_beacon_config(device, devBeaconSlotEmpty);
        halSetInterrupts(*device, device->radio.interruptMask);
    }
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS zel_vap_config(ZelDevice* device, uint32_t index, const uint32_t* words)
{
    if (index >= devVapSlots)
        return zelDevInvalidData;
    if (ZelVap* vap = device->vaps[index]) {
        vap->config[0] = words[0];
        vap->config[1] = words[1];
    }
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS zel_vap_down(ZelDevice* device, uint32_t index, uint32_t flags)
{
    ZelVap* vap = zel_vap_get(device, index);
    if (vap == nullptr)
        return zelDevInvalidData;
    stateChangeBegin(*device);
    const WakeBracket awake{*device};
    slowAntDivStop(*device);
    zel_set_led_state(&device->led, LedState::Init);
    zel_rate_setup(device, vap, 0);
    coexEvent(*device, coexEventVapDown);
    if (beaconingMode(vap->opMode)) {
        halStopTxDma(device->hal, static_cast<uint32_t>(device->queues.beaconQueue));
        zel_beacon_return(device, index);
    }
    if ((flags & vapDownInterrupts) != 0) {
        ZelRadio& radio = device->radio;
        radio.interruptMask &= ~(intrBeaconAlert | intrBeaconMiss);
        // The radio-kill switch must still be heard while the interface is down.
        if (device->flags.any(DevFlag::RfkillAttached) && zel_rfkill_uses_interrupt(device))
            halSetInterrupts(*device, intrGlobalWithGpio);
        else
            halSetInterrupts(*device, radio.interruptMask & ~intrGlobal);
        device->flags.clear(DevFlag::BeaconsConfigured);
    }
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS zel_vap_listen(ZelDevice* device, uint32_t index)
{
    ZelVap* vap = zel_vap_get(device, index);
    if (vap == nullptr)
        return zelDevInvalidData;
    stateChangeBegin(*device);
    const WakeBracket awake{*device};
    slowAntDivStop(*device);
    coexEvent(*device, coexEventVapDown);
    zel_set_led_state(&device->led, LedState::Ready);
    zel_rate_setup(device, vap, 0);
    rxFilterProgram(*device);
    if (vap->opMode == HalOpMode::Station || vap->opMode == HalOpMode::Adhoc) {
        std::memcpy(device->radio.bssid, broadcastBssid, sizeof(broadcastBssid));
        assocIdProgram(*device);
    } else {
        device->radio.assocId = 0;
    }
    beaconInterruptsOff(*device, *vap);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS zel_vap_join(ZelDevice* device, uint32_t index, const uint8_t* bssid, uint32_t flags)
{
    ZelVap* vap = zel_vap_get(device, index);
    if (vap == nullptr)
        return zelDevInvalidData;
    stateChangeBegin(*device);
    const WakeBracket awake{*device};
    ZelRadio& radio = device->radio;
    zel_set_led_state(&device->led, LedState::Ready);
    zel_rate_setup(device, vap, 0);
    rxFilterProgram(*device);
    std::memcpy(radio.bssid, bssid, sizeof(radio.bssid));
    radio.assocId = 0;
    assocIdProgram(*device);
    // The BSS's channel is tuned again even when it is the current one.
    device->flags2.set(DevFlag2::ForceChannelChange);
    const bool ht = (flags & vapJoinHt) != 0;
    radio.txChainMask = ht ? device->config.txChainMask : device->config.txChainMaskLegacy;
    radio.rxChainMask = ht ? device->config.rxChainMask : device->config.rxChainMaskLegacy;
    device->flags2.assign(DevFlag2::SelectRxChainAgain, device->attach.aggregationByte != 0);
    const uint32_t words[] = {device->attach.aggrProtDuration, device->attach.aggrProtMax, device->attach.constantTen};
    for (uint32_t i = 0; i < std::size(words); ++i)
        zel_set_config_param(device, configParamJoinFirst + i, &words[i]);
    halResetTsf(device->hal);
    beaconInterruptsOff(*device, *vap);
    return NDIS_STATUS_SUCCESS;
}

namespace {

void keyCacheBind(ZelDevice& device, const uint8_t* bssid)
{
    HalState* hal = device.hal;
    for (uint16_t entry = 0; entry < defaultKeyEntries; ++entry)
        if (halIsKeyCacheEntryValid(hal, entry) != 0)
            halSetKeyCacheEntryMac(hal, entry, bssid);
}

NDIS_STATUS beaconingUp(ZelDevice& device, uint32_t index, uint32_t flags)
{
    halStopTxDma(device.hal, static_cast<uint32_t>(device.queues.beaconQueue));
    const NDIS_STATUS status = zel_beacon_alloc(&device, index);
    if (status != NDIS_STATUS_SUCCESS)
        return status;
    const bool bit6 = (flags & vapup::DeviceBit6) != 0;
    if (device.flags.any(DevFlag::VapUpBit6) != bit6 || (flags & vapup::BeaconsReconfigure) != 0)
        device.flags.clear(DevFlag::BeaconsConfigured);
    coexEvent(device, coexEventVapUp);
    return NDIS_STATUS_SUCCESS;
}

void stationUp(ZelDevice& device, const uint8_t* bssid, uint32_t flags)
{
    device.flags.assign(DevFlag::VapUpBit6, (flags & vapup::DeviceBit6) != 0);
    if (device.flags2.any(DevFlag2::SelectRxChainAgain)) {
        device.radio.rxChainMask =
            (flags & vapup::HtChains) != 0 ? device.config.rxChainMask : device.config.rxChainMaskLegacy;
        device.flags2.set(DevFlag2::RxChainSelected);
    }
    if (device.flags2.any(DevFlag2::SlowAntDiv)) {
        uint32_t configs = 0;
        const bool band5 = (device.radio.curchan.channelFlags & halchan::Band5GHz) != 0;
        halHasCap(device, band5 ? HalCap::AntennaConfigs5GHz : HalCap::AntennaConfigs2GHz, 0, &configs);
        if (configs > 1)
            zel_slow_ant_div_start(&device.slowAntDiv, configs, bssid);
    }
    if (device.flags2.any(DevFlag2::BtCoexActive) && !zel_bt_coex_vap_up_suppressed(&device))
        zel_bt_coex_event(&device, coexEventVapUp, nullptr);
}

} // namespace

NDIS_STATUS zel_vap_up(ZelDevice* device, uint32_t index, const uint8_t* bssid, uint16_t assocId, uint32_t flags)
{
    ZelVap* vap = zel_vap_get(device, index);
    if (vap == nullptr)
        return zelDevInvalidData;
    stateChangeBegin(*device);
    const WakeBracket awake{*device};
    ZelRadio& radio = device->radio;
    zel_led_vap_up(&device->led, flags);
    zel_rate_setup(device, vap, 1);
    rxFilterProgram(*device);
    if (vap->opMode == HalOpMode::Station || vap->opMode == HalOpMode::Adhoc) {
        std::memcpy(radio.bssid, bssid, sizeof(radio.bssid));
        radio.assocId = assocId;
        assocIdProgram(*device);
    }
    if (vap->opMode != HalOpMode::Station && (flags & vapup::KeyCacheBssid) != 0)
        keyCacheBind(*device, bssid);
    if (beaconingMode(vap->opMode)) {
        if (const NDIS_STATUS status = beaconingUp(*device, index, flags); status != NDIS_STATUS_SUCCESS)
            return status;
    } else if (vap->opMode == HalOpMode::Station) {
        stationUp(*device, bssid, flags);
    }
    if (device->flags.none(DevFlag::BeaconsConfigured) && (flags & vapup::NoBeaconConfig) == 0) {
        zel_beacon_config(device, index);
        device->flags.set(DevFlag::BeaconsConfigured);
    }
    if ((flags & vapup::ClearSignals) != 0) {
        HalNodeStats& stats = device->calibration.nodeStats;
        for (unsigned i = 0; i < halNodeStatsSignals; ++i)
            stats.words[i] = halSignalNone;
        stats.words[halNodeStatsSignals] = 0;
    }
    zel_calibrate_start(device);
    return NDIS_STATUS_SUCCESS;
}

ZelNode* zel_node_attach(ZelDevice* device, uint32_t vapIndex, SIB* owner)
{
    ZelVap* vap = zel_vap_get(device, vapIndex);
    if (vap == nullptr)
        return nullptr;
    auto* node = static_cast<ZelNode*>(zel_zalloc(sizeof(ZelNode)));
    if (node == nullptr)
        return nullptr;
    node->station = owner;
    node->device = device;
    node->targetIndex = devNodeNoTargetIndex;
    node->rate = zel_rate_node_alloc(device, vap->rateCtrl, node);
    if (node->rate == nullptr) {
        zel_free(node);
        return nullptr;
    }
    zel_tx_node_prepare(device, node);
    zel_rx_node_prepare(device, node);
    return node;
}

void zel_node_free(ZelDevice* device, ZelNode* node)
{
    zel_tx_node_timers_stop(device, node);
    zel_rx_node_release(device, node);
    zel_rate_node_free(device, node->rate);
    zel_free(node);
}

void zel_node_cleanup(ZelDevice* device, ZelNode* node)
{
    node->flags.set(DevNodeFlag::CleanedUp);
    zel_tx_node_release(device, node);
    zel_rx_node_cleanup(device, node);
}

void zel_node_pause(ZelDevice* device, ZelNode* node, uint32_t pause)
{
    if (pause != 0) {
        node->flags.set(DevNodeFlag::Paused);
        zel_tx_node_hold(device, node);
    } else {
        node->flags.clear(DevNodeFlag::Paused);
        zel_tx_node_release_hold(device, node);
    }
}

void zel_node_tid_cleanup(ZelDevice* device, ZelNode* node, uint32_t keep, uint32_t)
{
    if (keep == 0)
        for (uint32_t tid = 0; tid < tidCount; ++tid) {
            if (device->flags.any(DevFlag::TxAggregation))
                zel_tx_aggr_stop(device, node, tid);
            if (device->flags.any(DevFlag::RxAggregation))
                zel_rx_aggr_teardown(device, node, tid);
        }
    node->flags.clear(DevNodeFlag::TxPathMark);
}

void zel_update_sm_pwrsave(ZelDevice* device, ZelNode* node, uint32_t mode, uint32_t updateRateControl)
{
    HalState* hal = device->hal;
    switch (device->radio.opMode) {
    case HalOpMode::Station:
        if (mode == smpsOff)
            halSetSmPowerMode(hal, smpsOff);
        else if (mode == smpsStatic)
            device->radio.rxChainMask = device->config.rxChainMask;
        else if (mode == smpsDynamic)
            halSetSmPowerMode(hal, halSmpsDynamic);
        break;
    case HalOpMode::AccessPoint:
        node->smPowerSave = static_cast<uint8_t>(mode);
        if (updateRateControl != 0)
            zel_rate_sm_pwrsave(device, node, mode);
        break;
    default:
        break;
    }
}

void zel_node_wmi_update(ZelDevice* device, ZelNode* node, uint32_t nodeIndex, uint32_t capabilities,
                         const uint8_t* legacyRates, const uint8_t* htRates)
{
    static constexpr uint8_t emptyBlock[wmiRateBlockSize] = {};
    using Block = const uint8_t[wmiRateBlockSize];
    Block& legacy = legacyRates != nullptr ? *reinterpret_cast<Block*>(legacyRates) : emptyBlock;
    Block& ht = htRates != nullptr ? *reinterpret_cast<Block*>(htRates) : emptyBlock;
    if (legacy[0] != 0 || ht[0] != 0)
        zel_wmi_rc_rate_update(device, static_cast<uint8_t>(nodeIndex), capabilities, legacy, ht);
    zel_rate_newassoc(device, node, nodeIndex, capabilities, legacyRates, htRates);
}

} // namespace zel
