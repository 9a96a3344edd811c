/*
 * Builds the device object around the HAL and takes it apart again, and answers capability and
 * identity queries about it. The attach links the object to its surroundings, attaches the HAL and
 * then runs the services in a fixed order, since later steps read flags, tables and queues that
 * earlier ones set. Parts that need undoing leave a bit in the built flags, and one teardown
 * routine reads those bits for a failed attach and for the free. The free first quiets the running
 * device and clears the bits of what it has already ended. Capability queries go through a table
 * that sends each id to a HAL capability, a device flag or the regulatory modes.
 */
#include "common/lmac/device/core/attach.h"

#include "common/lmac/device/antenna.h"
#include "common/lmac/device/beacon.h"
#include "common/lmac/device/btcoex/btcoex.h"
#include "common/lmac/device/calibrate.h"
#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/hal_call.h"
#include "common/lmac/device/core/open.h"
#include "common/lmac/device/gen_timer.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/htc_client.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/htc_client/htc_open.h"
#include "common/lmac/device/led.h"
#include "common/lmac/device/pktlog/pktlog.h"
#include "common/lmac/device/pwrsave.h"
#include "common/lmac/device/force_ppm.h"
#include "common/lmac/device/rate/rate_ctrl.h"
#include "common/lmac/device/rfkill.h"
#include "common/lmac/device/rx/htc_rx.h"
#include "common/lmac/device/os_shim.h"
#include "common/lmac/device/tasklet.h"
#include "common/lmac/device/tx/htc_tx.h"
#include "common/lmac/device/txq.h"
#include "common/lmac/device/wow.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/regdomain/regdomain.h"
#include "common/lmac/htc/htc/htc.h"
#include "ndis/adapter.h"

namespace zel {

namespace {

constexpr uint32_t hwqRoomThreshold = 2;
constexpr uint8_t bssidMaskKeep = 0xf1;  // bits 1-3 of the first mask byte are the device's

// The rate table of each wireless-mode index, in the order they are fetched.
struct ModeRow {
    HalMode halMode;
    uint32_t index;
};
// The index is the slot in the radio's rate tables and has to equal the DevMode value, because
// zel_setcurmode looks a table up by mode: NgHt20 is 6 in both.
constexpr ModeRow modeRows[] = {
    {HalMode::A, 0},           {HalMode::B, 1},           {HalMode::G, 2},
    {HalMode::DoubleRate5Static, 3}, {HalMode::DoubleRate2, 4}, {HalMode::NaHt20, 5},
    {HalMode::NgHt20, 6},      {HalMode::NaHt40Above, 7}, {HalMode::NaHt40Below, 8},
    {HalMode::NgHt40Above, 9}, {HalMode::NgHt40Below, 10},
};

// Key-cache entries the default keys and their MIC companions keep for good.
constexpr uint32_t reservedKeyBlocks[] = {0, 32, 64, 96};
// With the blocks above this reserves entries 0-3, 32-35, 64-67 and 96-99.
constexpr uint32_t defaultKeys = 4;

// The capability queries of slot 1: each id asks one thing.
enum class CapSource : uint8_t { Hal, HalSub1, Flag, Flag2, Flag2Cap58, Modes, FlagElseHal };
// Which field counts depends on the source: the flag and mode rows use bits, the HAL rows use cap,
// and FlagElseHal uses both.
struct CapRow {
    CapSource source;
    uint32_t bits{};  // the flag bits or wireless modes
    HalCap cap{};     // the HAL capability of Hal, HalSub1 and FlagElseHal
};
// The position in the table is the id the caller passes, so a new row belongs at the end; one put
// in the middle would change the meaning of the ids after it.
constexpr CapRow capabilityRows[] = {
    {CapSource::Hal, 0, HalCap::Id14},                                                  // 0
    {CapSource::Hal, 0, HalCap::Id13},                                                  // 1
    {CapSource::Flag, static_cast<uint32_t>(DevFlag::Bit80)},                           // 2
    {CapSource::Modes, (HalMode::DoubleRate5Static | HalMode::DoubleRate2).bits()},     // 3
    {CapSource::Hal, 0, HalCap::Id21},                                                  // 4
    {CapSource::FlagElseHal, static_cast<uint32_t>(DevFlag::Cap16), HalCap::TxPower},   // 5
    {CapSource::Flag, static_cast<uint32_t>(DevFlag::Cap5B)},                           // 6
    {CapSource::Flag, static_cast<uint32_t>(DevFlag::BssidMask)},                       // 7
    {CapSource::Hal, 0, HalCap::SplitMic},                                              // 8
    {CapSource::HalSub1, 0, HalCap::Id19},                                              // 9
    {CapSource::Hal, 0, HalCap::Id22},                                                  // 10
    {CapSource::Flag, static_cast<uint32_t>(DevFlag::Wmm)},                             // 11
    {CapSource::Flag2, static_cast<uint32_t>(DevFlag2::Aggregation)},                   // 12
    {CapSource::Flag2, static_cast<uint32_t>(DevFlag2::Cap96)},                         // 13
    {CapSource::Flag2Cap58, 0},                                                         // 14
    {CapSource::Flag2, static_cast<uint32_t>(DevFlag2::Cap59Bit0)},                     // 15
    {CapSource::Hal, 0, HalCap::Id43},                                                  // 16
    {CapSource::Hal, 0, HalCap::Tim},                                                   // 17
    {CapSource::Hal, 0, HalCap::Id49},                                                  // 18
    {CapSource::Hal, 0, HalCap::SmPower},                                               // 19
    {CapSource::Hal, 0, HalCap::Id62},                                                  // 20
    {CapSource::Hal, 0, HalCap::Id63},                                                  // 21
};

// Both places that handle this field use this mask: the attach shifts the HAL's value up into the
// flags and zel_has_capability shifts it back down.
constexpr uint32_t cap58Bits = static_cast<uint32_t>(DevFlag2::Cap58Low) | static_cast<uint32_t>(DevFlag2::Cap58High);

// One bit per entry in 32-bit words: entry 67 is bit 3 of word 2.
void keyMapMark(ZelKeyCacheMap& keys, uint32_t entry) { keys.allocated[entry / 32] |= 1u << (entry % 32); }

void releaseQueue(ZelDevice& device, uint32_t number)
{
    halReleaseTxQueue(device.hal, number);
    // The bit goes with the queue, so a second pass over the mask, as in the teardown, does not
    // release it again.
    device.queues.setupMask &= ~(1u << number);
}

void releaseAllQueues(ZelDevice& device)
{
    for (uint32_t q = 0; q < devHwQueues; ++q)
        if ((device.queues.setupMask & (1u << q)) != 0)
            releaseQueue(device, q);
}

// The one undo list of the device object, for a failed attach and for the free
// alike: each part the attach built is taken down, in the reverse order of its
// building, and only when it was built.
void takeDown(ZelDevice* device)
{
    // The packet log has no built bit: its being enabled and the presence of a writer table
    // decide. It was created after the other parts taken down here, so it goes first.
    if (pktlogEnabled(device))
        if (const PktlogWriterTable* writers = pktlogWriters(); writers != nullptr && writers->destroy != nullptr)
            writers->destroy(device);
    if (device->built.any(DevBuilt::BtCoex))
        zel_bt_coex_detach(device);
    if (device->built.any(DevBuilt::GenTimers))
        zel_gen_timer_detach(device);
    if (device->built.any(DevBuilt::Rfkill))
        zel_rfkill_detach(device);
    // The callback works on the HAL and the whole device, so the timer has to be stopped before
    // either is given up.
    if (device->built.any(DevBuilt::CalTimer))
        osTimerCancel(device->calibration.timer);
    if (device->built.any(DevBuilt::RateCtrl))
        zel_rate_detach(device->rateCtrl);
    if (device->built.any(DevBuilt::WowState))
        zel_free(device->wow);
    // Needs a live HAL, hence the test of its bit and the place before the HAL's detach. After an
    // attach that failed early the mask is 0 and nothing is released.
    if (device->built.any(DevBuilt::Hal))
        releaseAllQueues(*device);
    // The tasklet gets the device as its argument and so has to end before the HAL and the object
    // go. The free ends it earlier and clears the bit, which skips this step.
    if (device->built.any(DevBuilt::RxTasklet))
        zel_tasklet_kill(*device->os, device->rx.tasklet);
    if (device->built.any(DevBuilt::Hal))
        zel_hal_detach(device->hal);
    zel_free(device);
}

void linksCopy(ZelDevice& device, OS_DEV_INFO& os)
{
    device.wmi = os.wmiContext;
    device.htc.target = os.htcTarget;
    // Position i becomes endpoint slot i, and zel_htc_endpoint_map_init reads those slots by
    // DevEndpoint value, so the list has to follow that enum's order. The assertion below checks
    // the number only, not the order.
    constexpr HtcService services[] = {HtcService::Beacon,    HtcService::Management,     HtcService::DataVoice,
                                       HtcService::DataVideo, HtcService::DataBestEffort, HtcService::DataBackground};
    static_assert(std::size(services) == static_cast<size_t>(DevEndpoint::Count));
    for (size_t i = 0; i < std::size(services); ++i)
        device.htc.endpoints[i] = os.htcClient.endpoints[htcClientEndpointIndex(static_cast<uint16_t>(services[i]))];
}

void keyCacheInit(ZelDevice& device)
{
    HalState* hal = device.hal;
    uint32_t size = halGetKeyCacheSize(hal);
    // Entries past the limit are neither reset nor recorded; the rest of the device sees the cut
    // size.
    if (size > devKeyCacheMax)
        size = devKeyCacheMax;
    device.keys.size = size;
    // One call for the whole cache, so that the resets' writes leave together.
    const HalCall call{hal};
    for (uint32_t entry = 0; entry < size; ++entry)
        halResetKeyCacheEntry(hal, static_cast<uint16_t>(entry));
    // Marked as taken although no key is in them yet, so that a search for a free entry passes
    // them over.
    for (const uint32_t block : reservedKeyBlocks)
        for (uint32_t k = 0; k < defaultKeys; ++k)
            keyMapMark(device.keys, block + k);
}

NDIS_STATUS regulatoryInit(ZelDevice& device)
{
    HalState* hal = device.hal;
    const ZelDevAttachParams& params = device.attach;
    uint32_t eepromCode = 0;
    // Read before the override below, so the choice of country rests on the code the board came
    // with and not on the one just set.
    halHasCap(device, HalCap::RegDomain, 0, &eepromCode);
    if (params.regulatoryCode != 0) {
        uint32_t status = 0;
        halSetRegulatoryDomain(hal, params.regulatoryCode, &status);
    }
    uint16_t country = 0;
    // The country string counts only if the board has no code of its own or the parameters insist
    // on it. Otherwise, and for an empty string, country 0 goes on to the channel list.
    if ((eepromCode == 0 || params.countryFromString != 0) && params.isoCountry[0] != '\0')
        country = regdomCountryByIso(params.isoCountry);
    // Kept for later: capability query 3 asks for the modes of this country.
    device.config.countryCode = country;
    device.config.extendedChannels = params.extendedChannels;
    return zel_getchannels(&device, country, 0, params.extendedChannels);
}

void rateTablesFetch(ZelDevice& device)
{
    HalState* hal = device.hal;
    for (const ModeRow& row : modeRows) {
        const HalRateTable* table = halGetRateTable(hal, row.halMode);
        // A missing table is stored as null and not reported to the station; zel_setcurmode copes
        // with the null.
        device.radio.rateTables[row.index] = table;
        if (table != nullptr && device.upcalls != nullptr && device.upcalls->rateTablesChanged != nullptr)
            device.upcalls->rateTablesChanged(device.glue, row.index, 0, table);
    }
    zel_rate_tables_get(&device);
    // Comes after the loop because it looks its table up in the slots just filled. The first
    // channel change replaces this starting mode.
    zel_setcurmode(&device, DevMode::A);
}

NDIS_STATUS queuesSetup(ZelDevice& device)
{
    ZelHwQueues& queues = device.queues;
    // The sign is the error mark here, so it has to be tested before the number is used as a
    // queue.
    queues.beaconQueue = zel_beaconq_setup(device.hal);
    if (queues.beaconQueue < 0)
        return NDIS_STATUS_FAILURE;
    zel_txq* cab = zel_hwq_create(&device, hwqTypeCab, 0);
    if (cab == nullptr)
        return NDIS_STATUS_FAILURE;
    queues.cabQueue = static_cast<int32_t>(cab->number);
    device.config.cabReadyTimePercent = devCabReadyTimeDefault;
    // Called once the queue number and the percentage are stored, as it gets nothing but the
    // device to work from.
    zel_mcastq_readytime_update(&device);

    // -1 means no queue, since 0 is a valid queue number; the fallback below relies on it to tell
    // which queues were made.
    for (int32_t& entry : queues.acMap)
        entry = -1;
    constexpr uint32_t bestEffort = 1;
    // The one data queue that must exist, because the fallback lets every category share it. It is
    // therefore made first, and without it the attach fails.
    if (zel_hwq_create_for_ac(&device, bestEffort) == 0)
        return NDIS_STATUS_FAILURE;
    constexpr uint32_t others[] = {0, 2, 3};
    bool all = true;
    for (const uint32_t ac : others)
        if (zel_hwq_create_for_ac(&device, ac) == 0) {
            // Stopping at the first failure fixes what can be left over: category 3 is tried last,
            // so if it or an earlier one fails, only 0 and 2 can hold a queue. That is why the
            // release below looks at those two alone.
            all = false;
            break;
        }
    if (all) {
        // Also the answer to capability query 11; with shared queues it stays clear, yet the
        // set-up still counts as a success.
        device.flags.set(DevFlag::Wmm);
        return NDIS_STATUS_SUCCESS;
    }
    // Without all four queues every access category shares the best-effort one.
    for (const uint32_t ac : {2u, 0u})
        if (queues.acMap[ac] >= 0 && queues.acMap[ac] != queues.acMap[bestEffort])
            releaseQueue(device, static_cast<uint32_t>(queues.acMap[ac]));
    // Covers the categories whose queue was never made as well, so no -1 is left in the map.
    for (int32_t& entry : queues.acMap)
        entry = queues.acMap[bestEffort];
    return NDIS_STATUS_SUCCESS;
}

void capabilityFlagsRead(ZelDevice& device)
{
    if (halHasCap(device, HalCap::HtAggregation))
        device.flags2.set(DevFlag2::Aggregation);
    if (halHasCap(device, HalCap::Id96))
        device.flags2.set(DevFlag2::Cap96);
    // The two capabilities below are read only if the parameters ask for it; otherwise their flags
    // stay clear and queries 14 and 15 answer 0.
    if (device.attach.capabilityReadByte != 0) {
        uint32_t value = 0;
        if (halHasCap(device, HalCap::Id59, 0, &value))
            device.flags2.assign(DevFlag2::Cap59Bit0, (value & 1) != 0);
        // Cleared so that nothing from the previous query is taken for this one.
        value = 0;
        // The mask after the shift keeps higher bits of the HAL's value from setting unrelated
        // flags.
        if (halHasCap(device, HalCap::Id58, 0, &value))
            device.flags2.set(Flags<DevFlag2>::fromBits((value << devFlag2Cap58Shift) & cap58Bits));
    }
}

void aggregationRead(ZelDevice& device)
{
    const ZelDevAttachParams& params = device.attach;
    // Without the hardware capability the parameters are ignored and the aggregation settings stay
    // at zero. This depends on capabilityFlagsRead having run before.
    if (device.flags2.none(DevFlag2::Aggregation))
        return;
    device.config.aggrLimit = params.aggrLimit;
    device.config.aggrSubframes = params.aggrSubframes;
    device.flags.assign(DevFlag::TxAggregation, params.txAggregation != 0);
    device.flags.assign(DevFlag::RxAggregation, params.rxAggregation != 0);
    device.flags2.assign(DevFlag2::TxPathByte, params.aggregationByte != 0);
    if (halHasCap(device, HalCap::MaxAggregation)) {
        device.config.maxAggregation = params.maxAggregation;
        device.flags2.assign(DevFlag2::MaxAggregation, params.maxAggregationEnable != 0);
    }
}

uint8_t chainMaskChoose(const ZelDevice& device, uint8_t configured, HalCap capability)
{
    // A configured mask goes in unchecked against the hardware; only 0 means that the HAL decides.
    // If the HAL has no answer either, the mask is 0.
    if (configured != 0)
        return configured;
    uint32_t value = 0;
    return halHasCap(device, capability, 0, &value) ? static_cast<uint8_t>(value) : 0;
}

void chainMasksChoose(ZelDevice& device)
{
    const uint8_t* mask = device.attach.chainMask;
    ZelDevConfig& config = device.config;
    config.txChainMask = chainMaskChoose(device, mask[0], HalCap::TxChainMask);
    config.rxChainMask = chainMaskChoose(device, mask[1], HalCap::RxChainMask);
    // The legacy masks are configured separately but fall back on the same two capabilities, so
    // with all four parameters at 0 they equal the normal ones.
    config.txChainMaskLegacy = chainMaskChoose(device, mask[2], HalCap::TxChainMask);
    config.rxChainMaskLegacy = chainMaskChoose(device, mask[3], HalCap::RxChainMask);
    for (size_t i = 0; i < sizeof device.attach.rxChainDetect; ++i)
        config.rxChainThreshold[i] = device.attach.rxChainDetect[i];
    // The stbc byte goes into the element right after the chain-detect values, so the threshold
    // array has to be one longer than rxChainDetect.
    config.rxChainThreshold[sizeof device.attach.rxChainDetect] = device.attach.stbc;
}

void identityRead(ZelDevice& device)
{
    HalState* hal = device.hal;
    if (halHasCap(device, HalCap::Id5)) {
        device.flags.set(DevFlag::Cap5A | DevFlag::Cap5B);
        halSetCap(device, HalCap::Id5, 1, 1);
    } else {
        device.flags.clear(DevFlag::Cap5A | DevFlag::Cap5B);
        // Written in both cases, so the chip's setting matches the two flags whatever it held
        // before.
        halSetCap(device, HalCap::Id5, 1, 0);
    }
    device.radio.defaultAntenna = static_cast<uint8_t>(halGetDefAntenna(hal));
    if (halHasCap(device, HalCap::Id9))
        device.flags.set(DevFlag::Cap9);
    halGetMacAddress(hal, device.radio.macAddress);
    // Relies on attachServices having set the flag from its capability before it calls this
    // function.
    if (device.flags.any(DevFlag::BssidMask)) {
        halGetBssIdMask(hal, device.radio.bssidMask);
        // A first byte of 0xff becomes 0xf1; the other five bytes stay as the HAL gave them.
        device.radio.bssidMask[0] &= bssidMaskKeep;
        halSetBssIdMask(hal, device.radio.bssidMask);
    }
}

// The services the attach sets up, from the key cache to the station's identity,
// in order; the first failure ends it.
NDIS_STATUS attachServices(ZelDevice& device)
{
    HalState* hal = device.hal;
    const ZelDevAttachParams& params = device.attach;

    keyCacheInit(device);
    // Builds the channel list and passes it to the station, so the upcalls have to be in place by
    // now. A code without channels ends the whole attach.
    if (const NDIS_STATUS status = regulatoryInit(device); status != NDIS_STATUS_SUCCESS)
        return status;

    device.radio.opMode = HalOpMode::Station;
    zel_rate_tables_init(&device);
    rateTablesFetch(device);

    zel_htc_txq_map_reset(&device);
    // Set up ahead of the queues, with its bit right behind it, so that a failure in the queue
    // set-up already ends the tasklet.
    zel_tasklet_init(*device.os, device.rx.tasklet, zel_htc_rx_tasklet, &device);
    device.built.set(DevBuilt::RxTasklet);

    if (const NDIS_STATUS status = queuesSetup(device); status != NDIS_STATUS_SUCCESS)
        return status;
    zel_htc_endpoint_map_init(&device);

    if (halHasCap(device, HalCap::Wow)) {
        device.flags2.set(DevFlag2::WowSupported);
        device.wow = static_cast<ZelWowState*>(zel_zalloc(sizeof(ZelWowState)));
        // The built bit is not set yet, which keeps the teardown from freeing a state that was
        // never allocated.
        if (device.wow == nullptr)
            return NDIS_STATUS_RESOURCES;
        device.built.set(DevBuilt::WowState);
    }
    device.flags2.clear(DevFlag2::WowArmed);
    // Has to come before aggregationRead, which does nothing unless the aggregation flag is set.
    capabilityFlagsRead(device);

    device.rateCtrl = zel_rate_attach(&device);
    if (device.rateCtrl == nullptr)
        return NDIS_STATUS_FAILURE;
    device.built.set(DevBuilt::RateCtrl);

    // The timer works on storage inside the device, so the device must stay where it is until the
    // timer is cancelled. It is only prepared here; zel_calibrate_start arms it.
    device.calibration.timer.ndisTimer = &device.calibration.ndisTimer;
    osTimerInit(*device.os->pWlanDevInfo, device.calibration.timer, zel_calibrate, false);
    device.calibration.timer.arg = &device;
    device.built.set(DevBuilt::CalTimer);

    zel_led_init(&device, device.os->pWlanDevInfo, hal, &device.led, &params);
    device.built.set(DevBuilt::Led);

    device.flags.set(devRadioOn);
    device.queues.roomThreshold = hwqRoomThreshold;
    if (zel_has_cipher(&device, HalCipher::Tkip) != 0)
        halSetCap(device, HalCap::CipherSetting, 0, 1);
    if (zel_has_cipher(&device, HalCipher::Clear) != 0)
        device.flags.set(DevFlag::CipherCap5);
    if (halHasCap(device, HalCap::Id19))
        halSetCap(device, HalCap::Id19, 1, 1);
    if (halHasCap(device, HalCap::Id16))
        device.flags.set(DevFlag::Cap16);

    device.config.txPowerOverride = params.txPowerOverride;
    // The override and the limit are only stored; neither goes to the chip until zel_update_txpow
    // runs.
    device.config.txPowerLimit = devTxPowerLimitDefault;
    aggregationRead(device);
    // Has to be known before identityRead at the end, which trims the address mask only when this
    // flag is set.
    if (halHasCap(device, HalCap::BssidMask))
        device.flags.set(DevFlag::BssidMask);
    if (halHasCap(device, HalCap::Id20))
        device.flags.set(DevFlag::Cap20);
    chainMasksChoose(device);

    zel_initialize_force_ppm_module(&device.ppm, &device, device.os, hal, &params);
    identityRead(device);
    return NDIS_STATUS_SUCCESS;
}

// Everything after the HAL attach, in order; the first failure ends it.
NDIS_STATUS attachAfterHal(ZelDevice& device)
{
    HalState* hal = device.hal;
    const ZelDevAttachParams& params = device.attach;

    halHasCap(device, HalCap::RtsAggrLimit, 0, &device.radio.rtsAggrLimit);
    // A trial call without a descriptor: a non-zero answer shows that the HAL can set up several
    // rates for a frame.
    if (halSetupXTxDesc(hal, nullptr, 0, 0, 0, 0, 0, 0) != 0)
        device.flags.set(DevFlag::MultiRateRetry);
    if (halHasCap(device, HalCap::MibInterrupt))
        device.flags.set(DevFlag::MibInterrupt);

    {
        // One call around the services, so that their register writes leave together:
        // none of them waits or sends another command, and each read of the chip
        // sends what is held before it.
        const HalCall held{hal};
        // On failure the return closes the held call first, so the teardown in zel_dev_attach runs
        // outside it.
        if (const NDIS_STATUS status = attachServices(device); status != NDIS_STATUS_SUCCESS)
            return status;
    }

    // From here on the set-up steps are optional: a missing capability skips the part and leaves
    // its built bit clear, and no failure is reported.
    if (halHasCap(device, HalCap::RadioKill)) {
        device.flags.set(DevFlag::RfkillAttached);
        zel_rfkill_attach(&device);
        device.built.set(DevBuilt::Rfkill);
    }
    if (halHasCap(device, HalCap::SleepNoRxAbort)) {
        device.flags.set(DevFlag::SleepNoRxAbort);
        device.flags.clear(DevFlag::TimClearedRxAbort);
    }
    if (halHasCap(device, HalCap::GenTimers)) {
        device.flags2.set(DevFlag2::GenTimers);
        zel_gen_timer_attach(&device);
        device.built.set(DevBuilt::GenTimers);
    }
    // Both the configuration and the hardware have to agree. It comes after the generic timers,
    // which two of the coexistence schemes run on.
    if (params.btCoexEnable != 0 && halHasCap(device, HalCap::BtCoex)) {
        zel_bt_coex_attach(&device);
        device.built.set(DevBuilt::BtCoex);
    }

    device.radio.slotTime = devSlotTimeDefault;
    for (uint8_t& slot : device.radio.beaconSlots)
        slot = devBeaconSlotEmpty;
    if (const PktlogWriterTable* writers = pktlogWriters(); writers != nullptr && writers->create != nullptr)
        writers->create(&device);

    device.config.configBytes[0] = params.configBytes[0];
    device.config.configBytes[1] = params.configBytes[1];
    device.config.wowConfig = params.wowEnable;
    device.config.furtherByte = params.furtherByte;

    // The flag follows the parameter in both directions, while the antenna state is set up only
    // when the feature is on.
    device.flags2.assign(DevFlag2::SlowAntDiv, params.slowAntDivEnable != 0);
    if (params.slowAntDivEnable != 0)
        zel_slow_ant_div_init(&device.slowAntDiv, &device, params.slowAntDivThreshold, params.slowAntDivMinDwellTime,
                              params.slowAntDivSettleTime);
    zel_ant_comb_init(&device.antComb, &device);

    // Either the HAL or the configuration can switch this on, but the pin number comes from the
    // configuration in both cases.
    if (halHasCap(device, HalCap::GpioInput) || params.gpioInputEnable != 0) {
        device.flags3.set(DevFlag3::GpioInput);
        halGpioCfgInput(hal, params.gpioInputPin);
    }
    device.radio.channelCounts[0] = 0;
    device.radio.channelCounts[1] = 0;
    return NDIS_STATUS_SUCCESS;
}

} // namespace

void zel_htc_txq_map_reset(ZelDevice* device)
{
    for (uint8_t& entry : device->htc.txqMap)
        entry = devNoEndpoint;
}

void zel_htc_endpoint_map_init(ZelDevice* device)
{
    // HAL access-category order: background, best effort, video, voice.
    constexpr DevEndpoint order[] = {DevEndpoint::Background, DevEndpoint::BestEffort, DevEndpoint::Video,
                                     DevEndpoint::Voice, DevEndpoint::Management, DevEndpoint::Beacon};
    for (uint8_t& entry : device->htc.endpointMap)
        entry = devNoEndpoint;
    // The value stored is the endpoint for that category: index 0 gives background, 3 voice, 4
    // management and 5 beacon. linksCopy must have filled the endpoint slots before.
    for (size_t i = 0; i < std::size(order); ++i)
        device->htc.endpointMap[i] = static_cast<uint8_t>(device->htc.endpoints[static_cast<size_t>(order[i])]);
}

uint32_t zel_pci_cfg_read(void* context, uint32_t offset, void* buffer, uint32_t length)
{
    auto* device = static_cast<ZelDevice*>(context);
    // Returns the number of bytes read, so 0 tells the HAL that nothing came back.
    if (device == nullptr || device->os == nullptr)
        return 0;
    return NdisReadPciSlotInformation(device->os->miniportAdapterHandle, device->os->pciSlot, offset, buffer, length);
}

namespace {
constexpr HalOsCallbacks halOsCallbacks = {zel_pci_cfg_read};
}

NDIS_STATUS zel_dev_attach(uint32_t deviceId, const uint32_t busBlock[3], DevGlueHandle* glue,
                           const DevUpcallTable* upcalls, OS_DEV_INFO* os, ZelDevice** outDevice,
                           const ZelDevOps** outOps, const ZelDevAttachParams* params, const HalParams* halParams)
{
    *outDevice = nullptr;
    *outOps = nullptr;
    // The teardown counts on zeroed memory: with no built bit and no queue bit set, it can be
    // called at any stage after this.
    auto* device = static_cast<ZelDevice*>(zel_zalloc(sizeof(ZelDevice)));
    if (device == nullptr)
        return NDIS_STATUS_RESOURCES;
    *outDevice = device;
    *outOps = &zelDevOps;

    device->upcalls = upcalls;
    // Set before the HAL attach, because the configuration-space callback handed to the HAL goes
    // through this pointer.
    device->os = os;
    device->glue = glue;
    // A copy, so the later steps and zel_mode_mask do not depend on the caller's structure staying
    // alive.
    device->attach = *params;
    device->flags.set(DevFlag::Invalid);
    device->targetResetMark = 1;
    device->config.debugMask = 0;
    linksCopy(*device, *os);
    device->power.lock.init();
    device->power.resetLock.init();

    uint32_t halStatus = 0;
    device->hal = zel_hal_attach_os(deviceId, os, device, busBlock, halParams, &halOsCallbacks, &halStatus);
    // Starts as a failure, so a missing HAL and one with another interface version both end in the
    // teardown without further code.
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    if (device->hal != nullptr) {
        // Set before the version check, so that a HAL with the wrong version is still detached.
        device->built.set(DevBuilt::Hal);
        if (device->hal->interfaceVersion == halInterfaceVersion)
            status = attachAfterHal(*device);
    }
    if (status != NDIS_STATUS_SUCCESS) {
        // Frees the device too, which is why both outputs are emptied again: the caller must not
        // go on to call zel_dev_free.
        takeDown(device);
        *outDevice = nullptr;
        *outOps = nullptr;
    }
    return status;
}

void zel_dev_free(ZelDevice* device)
{
    if (device == nullptr)
        return;
    // A device that ran is quietened first: no more receive work, awake, LEDs
    // off, stopped, the radio-kill watch ended.
    if (device->built.any(DevBuilt::RxTasklet)) {
        zel_tasklet_kill(*device->os, device->rx.tasklet);
        // Cleared so that the teardown does not kill the tasklet a second time; the timer's bit
        // further down is cleared for the same reason.
        device->built.clear(DevBuilt::RxTasklet);
    }
    // An invalid device skips the steps that wake it and switch its LEDs, but the stop below still
    // runs for it.
    if (devIsValid(*device)) {
        zel_pwrsave_awake(device);
        zel_led_disable(&device->led);
    }
    zel_stop_locked(device);
    if (device->built.any(DevBuilt::Rfkill))
        zel_rfkill_stop(device);
    if (device->built.any(DevBuilt::CalTimer)) {
        osTimerCancel(device->calibration.timer);
        device->built.clear(DevBuilt::CalTimer);
    }
    // Wakes a valid chip once more, because the teardown still calls the HAL to release the queues
    // and detach.
    if (devIsValid(*device))
        halSetPowerMode(device->hal, static_cast<uint32_t>(PowerState::Awake), 1);
    takeDown(device);
}

uint32_t zel_has_capability(ZelDevice* device, uint32_t id)
{
    // An unknown id answers 0, the same as a capability that is absent.
    if (id >= std::size(capabilityRows))
        return 0;
    const CapRow& row = capabilityRows[id];
    switch (row.source) {
    case CapSource::Hal:
        return halHasCap(*device, row.cap) ? 1 : 0;
    case CapSource::HalSub1:
        return halHasCap(*device, row.cap, 1) ? 1 : 0;
    case CapSource::Flag:
        return device->flags.any(Flags<DevFlag>::fromBits(row.bits)) ? 1 : 0;
    case CapSource::Flag2:
        return device->flags2.any(Flags<DevFlag2>::fromBits(row.bits)) ? 1 : 0;
    case CapSource::Flag2Cap58:
        // Returns the field's number and not just 0 or 1, so callers of id 14 get the HAL's value
        // as far as the mask let it through.
        return (device->flags2.bits() & cap58Bits) >> devFlag2Cap58Shift;
    case CapSource::Modes:
        // Asked anew at each call from the country stored at attach; one of the two double-rate
        // modes is enough for a yes.
        return regdomCountryModes(device->hal, device->config.countryCode).any(HalModes::fromBits(row.bits)) ? 1 : 0;
    case CapSource::FlagElseHal:
        // The flag is tested first and the HAL is asked only when it is clear.
        return device->flags.any(Flags<DevFlag>::fromBits(row.bits)) || halHasCap(*device, row.cap) ? 1 : 0;
    }
    return 0;
}

uint32_t zel_has_cipher(ZelDevice* device, HalCipher cipher)
{
    return halHasCap(*device, HalCap::Cipher, static_cast<uint32_t>(cipher)) ? 1 : 0;
}

uint32_t zel_get_device_info(ZelDevice* device, uint32_t id)
{
    // Reads what the HAL recorded about the chip and does not touch the hardware; an unknown id
    // gives 0, which a real revision can be as well.
    const HalRevisionBlock& ident = device->hal->ident;
    switch (id) {
    case 0: return ident.macVersion;
    case 1: return ident.macRevision;
    case 2: return ident.phyRevision;
    case 3: return ident.radioRevision5GHz;
    case 4: return ident.radioRevision2GHz;
    default: return 0;
    }
}

} // namespace zel
