// Statistics, the numbered device parameters and the small operations that hand a
// question to the HAL. Operations that touch the chip run inside the wake bracket;
// those that only read or store the device's own copies do not wake it.

#include "common/lmac/device/core/reset.h"
#include "common/lmac/device/stats.h"

#include <cstring>

#include "common/lmac/device/btcoex/btcoex.h"
#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/hal_call.h"
#include "common/lmac/device/core/wmi_commands.h"
#include "common/lmac/device/led.h"
#include "common/lmac/device/rx/rx_filter.h"
#include "common/lmac/device/txq.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/mib_stats.h"

namespace zel {

namespace {

// What the beacon signal is reported as when there is none, and the coexistence
// byte that stands for it.
constexpr int32_t signalNone = static_cast<int32_t>(halSignalNone);
constexpr uint8_t coexSignalNone = 39;
constexpr uint32_t coexEventBeaconRssi = 5;
constexpr int32_t signalScale = 128;  // the signal arrives in 1/128 dB

// The diagnostic request the register print asks for; the HAL serves only the
// requests below it, so the bracket is all it does.
constexpr uint32_t diagPrintRegisters = 27;

constexpr unsigned customerIdentBytes = 13;

constexpr NDIS_STATUS paramUnknown = static_cast<NDIS_STATUS>(-1);

// 1/128 dB to dB, to the nearest: half a dB and more rounds up.
int32_t signalToDb(int32_t scaled) { return (scaled + signalScale / 2) / signalScale; }

uint32_t word(const void* value) { return *static_cast<const uint32_t*>(value); }
uint8_t byteOf(const void* value) { return static_cast<uint8_t>(word(value)); }
uint16_t halfOf(const void* value) { return static_cast<uint16_t>(word(value)); }

uint32_t halCapValue(const ZelDevice& device, HalCap id)
{
    uint32_t value = 0;
    halHasCap(device, id, 0, &value);
    return value;
}

} // namespace

// --- Statistics ------------------------------------------------------------

const ZelModeStats* zel_txq_stats_get(ZelDevice* device, uint32_t modeIndex)
{
    // The glue walks 0-11; anything else has no record.
    return modeIndex < devModeStatsRecords ? &device->modeStats[modeIndex] : nullptr;
}

const ZelDevStats* zel_stats_get(ZelDevice* device) { return &device->stats; }

const ZelPhyStats* zel_phy_stats_get(ZelDevice* device) { return &device->phyStats; }

void zel_txq_stats_clear(ZelDevice* device) { std::memset(device->modeStats, 0, sizeof device->modeStats); }

uint32_t zel_update_mib_macstats(ZelDevice* device)
{
    const WakeBracket awake{*device};
    HalMibStats totals{};
    halUpdateMibCounters(device->hal, &totals);
    return 0;
}

NDIS_STATUS zel_target_stats_get(ZelDevice* device, ZelTargetStats* record)
{
    if (record == nullptr)
        return zelDevInvalidData;
    HalMibStats mib{};
    halGetMibCounters(device->hal, &mib);
    uint32_t target[wmiTgtStatsWords] = {};
    zel_wmi_tgt_stats(device, target);

    static_assert(halMibCounterCount + wmiTgtStatsWords <= zelTargetStatsWords);
    std::memset(record, 0, sizeof *record);
    std::memcpy(record->words, mib.counters, sizeof mib.counters);
    std::memcpy(record->words + halMibCounterCount, target, sizeof target);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS zel_get_mib_cycle_counts(ZelDevice* device, ZelMibCycleCounts* record)
{
    if (record == nullptr)
        return zelDevInvalidData;
    HalMibCycleCounts counts{};
    halGetMibCycleCounts(device->hal, &counts);
    *record = ZelMibCycleCounts{
        .txBusy = counts.txFrames,
        .rxBusy = counts.rxFrames,
        .mediumBusy = counts.rxClear,
        .cycles = counts.cycles,
        .status = {counts.rxFramesMoved, counts.txFramesMoved},
    };
    return NDIS_STATUS_SUCCESS;
}

void zel_clear_mib_counters(ZelDevice* device) { halClearMibCounters(device->hal); }

// --- Parameters ------------------------------------------------------------

NDIS_STATUS zel_set_config_param(ZelDevice* device, uint32_t id, const void* value)
{
    ZelDevConfig& config = device->config;
    switch (id) {
    case devparam::TxChainMask: config.txChainMask = byteOf(value); break;
    case devparam::RxChainMask: config.rxChainMask = byteOf(value); break;
    case devparam::TxChainMaskLegacy: config.txChainMaskLegacy = byteOf(value); break;
    case devparam::RxChainMaskLegacy: config.rxChainMaskLegacy = byteOf(value); break;
    case devparam::FifthChainByte: config.fifthByte = byteOf(value); break;
    case devparam::Aggregation:
        device->flags.assign(DevFlag::TxAggregation | DevFlag::RxAggregation, (word(value) & 1) != 0);
        break;
    case devparam::AggrWordFirst: config.aggrLimit = word(value); break;
    case devparam::AggrWordSecond: config.aggrSubframes = word(value); break;
    case devparam::TxPowerLimit: config.txPowerLimit = halfOf(value); break;
    case devparam::TxPowerOverride: config.txPowerOverride = halfOf(value); break;
    case devparam::LinkPowerOff: config.linkPowerOff = byteOf(value); break;
    case devparam::LinkPowerBits: config.linkPowerBits = byteOf(value); break;
    case devparam::StuckBeaconCheck: config.stuckBeaconCheckOff = byteOf(value); break;
    case devparam::CabReadyTime:
        config.cabReadyTimePercent = byteOf(value);
        zel_mcastq_readytime_update(device);
        break;
    case devparam::DebugMask: config.debugMask = word(value); break;
    case devparam::TxPowerScale:
        config.txPowerScale = halfOf(value);
        zel_txpow_update_reset(device);
        break;
    case devparam::AckTimeout: {
        const WakeBracket awake{*device};
        halSetTimeoutLo(device->hal, word(value));
        break;
    }
    case devparam::TxPathByte: device->flags2.assign(DevFlag2::TxPathByte, (word(value) & 1) != 0); break;
    case devparam::RxAggregation: device->flags.assign(DevFlag::RxAggregation, (word(value) & 1) != 0); break;
    default:
        if (id >= devparam::JoinWordFirst && id <= devparam::JoinWordLast) {
            config.joinWords[id - devparam::JoinWordFirst] = word(value);
            break;
        }
        return paramUnknown;
    }
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS zel_get_config_param(ZelDevice* device, uint32_t id, void* out)
{
    const ZelDevConfig& config = device->config;
    uint32_t value = 0;
    switch (id) {
    case devparam::TxChainMask: value = config.txChainMask; break;
    case devparam::RxChainMask: value = config.rxChainMask; break;
    case devparam::TxChainMaskLegacy: value = config.txChainMaskLegacy; break;
    case devparam::RxChainMaskLegacy: value = config.rxChainMaskLegacy; break;
    case devparam::FifthChainByte: value = config.fifthByte; break;
    // One flag answers for both: the receive side is set apart through 27.
    case devparam::Aggregation: value = device->flags.any(DevFlag::TxAggregation) ? 1 : 0; break;
    case devparam::AggrWordFirst: value = config.aggrLimit; break;
    case devparam::AggrWordSecond: value = config.aggrSubframes; break;
    case devparam::TxPowerLimit: value = config.txPowerLimit; break;
    case devparam::TxPowerOverride: value = config.txPowerOverride; break;
    case devparam::LinkPowerOff: value = config.linkPowerOff; break;
    case devparam::LinkPowerBits: value = config.linkPowerBits; break;
    case devparam::StuckBeaconCheck: value = config.stuckBeaconCheckOff; break;
    case devparam::CabReadyTime: value = config.cabReadyTimePercent; break;
    case devparam::DebugMask: value = config.debugMask; break;
    case devparam::TxPowerScale: value = config.txPowerScale; break;
    case devparam::AckTimeout: {
        const WakeBracket awake{*device};
        value = halGetTimeoutLo(device->hal);
        break;
    }
    case devparam::HalCap64: value = halCapValue(*device, HalCap::MinMpduDensity); break;
    case devparam::HalCap65: value = halCapValue(*device, HalCap::Id65); break;
    default:
        if (id >= devparam::JoinWordFirst && id <= devparam::JoinWordLast) {
            value = config.joinWords[id - devparam::JoinWordFirst];
            break;
        }
        return paramUnknown;
    }
    *static_cast<uint32_t*>(out) = value;
    return NDIS_STATUS_SUCCESS;
}

// --- LEDs ------------------------------------------------------------------

void zel_led_scan_start_op(ZelDevice* device) { zel_led_scan_start(&device->led); }

void zel_led_scan_end_op(ZelDevice* device) { zel_led_scan_end(&device->led); }

void zel_led_state_op(ZelDevice* device, uint32_t state) { zel_led_state_entry(&device->led, state); }

NDIS_STATUS zel_led_config_op(ZelDevice* device, uint32_t led, uint32_t flag, uint16_t first, uint16_t second,
                              uint32_t spare)
{
    zel_led_wps_control(&device->led, led, flag, first, second, static_cast<uint16_t>(spare));
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS zel_led_pins_op(ZelDevice* device, uint32_t led, uint32_t* flag, uint16_t* first, uint16_t* second,
                            uint32_t spare)
{
    (void)spare;  // the third stored value has no pointer in this operation
    zel_led_wps_query(&device->led, led, flag, first, second, nullptr);
    return NDIS_STATUS_SUCCESS;
}

// --- Radio, signal and antenna ---------------------------------------------

void zel_set_bcn_rssi(ZelDevice* device, int32_t scaledRssi)
{
    device->calibration.nodeStats.words[0] = static_cast<uint32_t>(scaledRssi);
    if (device->flags2.any(DevFlag2::BtCoexActive)) {
        uint8_t db = scaledRssi == signalNone ? coexSignalNone : static_cast<uint8_t>(signalToDb(scaledRssi));
        zel_bt_coex_event(device, coexEventBeaconRssi, &db);
    }
    if (device->flags.none(DevFlag::SleepNoRxAbort))
        device->flags.clear(DevFlag::TimClearedRxAbort);
    if (HalState* hal = device->hal; hal->ext.setTxPowerRegs != nullptr)
        hal->ext.setTxPowerRegs(hal, scaledRssi == signalNone ? signalNone : signalToDb(scaledRssi));
}

uint32_t zel_sw_radio_off_get(ZelDevice* device) { return device->flags.any(DevFlag::SwRadioOn) ? 1 : 0; }

uint32_t zel_hw_radio_off_get(ZelDevice* device) { return device->flags.any(DevFlag::HwRadioOn) ? 1 : 0; }

void zel_sw_radio_off_set(ZelDevice* device, uint32_t on) { device->flags.assign(DevFlag::SwRadioOn, (on & 1) != 0); }

// Antenna mode: the HAL picks the chains; the configured masks are kept aside so
// that mode 0 can give them back. A change takes a full reset to apply.
NDIS_STATUS zel_get_country_ie(ZelDevice* device, uint32_t mode)
{
    ZelDevConfig& config = device->config;
    if (!device->chainMasksSaved) {
        device->savedChainMasks[0] = config.txChainMask;
        device->savedChainMasks[1] = config.rxChainMask;
        device->savedChainMasks[2] = config.txChainMaskLegacy;
        device->savedChainMasks[3] = config.rxChainMaskLegacy;
        device->chainMasksSaved = 1;
    }
    uint8_t changed = 0;
    HalState* hal = device->hal;
    if (!halSetAntennaMode(hal, mode, &device->radio.curchan, &device->radio.txChainMask,
                                     &device->radio.rxChainMask, &changed))
        return NDIS_STATUS_FAILURE;
    if (changed) {
        if (mode == 0) {
            config.txChainMask = device->savedChainMasks[0];
            config.rxChainMask = device->savedChainMasks[1];
            config.txChainMaskLegacy = device->savedChainMasks[2];
            config.rxChainMaskLegacy = device->savedChainMasks[3];
            device->chainMasksSaved = 0;
        } else {
            config.txChainMask = config.txChainMaskLegacy = device->radio.txChainMask;
            config.rxChainMask = config.rxChainMaskLegacy = device->radio.rxChainMask;
        }
    }
    zel_full_reset(device);
    return NDIS_STATUS_SUCCESS;
}

// --- Small HAL questions ---------------------------------------------------

void zel_set_invalid(ZelDevice* device) { device->flags.set(DevFlag::Invalid); }

uint32_t zel_card_present(ZelDevice* device) { return halDetectCardPresent(device->hal); }

void zel_set_macmode(ZelDevice* device, uint32_t mode)
{
    if (!devRadioIsOn(*device))
        return;
    const WakeBracket awake{*device};
    halSet11nMacMode(device->hal, mode);
}

void zel_opmode_store(ZelDevice* device, uint32_t word) { device->extSpacingWord = word; }

uint32_t zel_get_ext_busy(ZelDevice* device) { return halGetExtChanBusyPercent(device->hal); }

uint32_t zel_get_tsf32(ZelDevice* device) { return halGetTsf32(device->hal); }

uint64_t zel_get_tsf64(ZelDevice* device) { return halGetTsf64(device->hal); }

void zel_set_rxfilter(ZelDevice* device) { halSetRxFilter(device->hal, zel_calcrxfilter(device)); }

void zel_get_customer_ident(ZelDevice* device, uint8_t* buffer)
{
    if (buffer == nullptr)
        return;
    uint8_t ident[customerIdentBytes] = {};
    halIdentCopy(device->hal, ident);
    std::memcpy(buffer, ident, sizeof ident);
}

NDIS_STATUS zel_get_chan_phy_info(ZelDevice* device, HalChannelSummary* channel, ZelChanPhyInfo* out)
{
    HalChannelPhyInfo info{};
    if (out == nullptr || !halChannelPhyInfo(device->hal, channel, &info))
        return zelDevInvalidData;
    *out = ZelChanPhyInfo{.clockRate = info.macClockMhz, .noiseFloor = info.defaultNoiseFloor, .cca = info.ccaReading};
    return NDIS_STATUS_SUCCESS;
}

uint32_t zel_get_phy_observation(ZelDevice* device) { return halGetPhyObservation(device->hal); }

// The writer table has no slots past its fifth: nothing is there to forward to.
void zel_pktlog_op6(ZelDevice*, uint32_t) {}
void zel_pktlog_op7(ZelDevice*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void zel_pktlog_op8(ZelDevice*, uint32_t, uint32_t, uint32_t, uint32_t) {}

void zel_htc_txq_enable(ZelDevice* device) { zel_wmi_txq_enable(device); }

int32_t zel_get_lna_config(ZelDevice* device, uint32_t which)
{
    return halGetLnaConfig(device->hal, which);
}

void zel_set_lna_config(ZelDevice* device, uint32_t which, uint32_t mode)
{
    halSetLnaConfig(device->hal, which, mode);
}

uint32_t zel_printreg(ZelDevice* device, uint32_t what)
{
    const WakeBracket awake{*device};
    void* output = nullptr;
    uint32_t outputSize = 0;
    halGetDiagState(device->hal, diagPrintRegisters, &what, sizeof what, &output, &outputSize);
    return 0;
}

void zel_set_wireless_modes(ZelDevice* device, HalModes modes) { device->attach.wirelessModes = modes; }

HalModes zel_get_wireless_modes(ZelDevice* device) { return device->attach.wirelessModes; }

} // namespace zel
