/*
 * Turns a channel into the wireless mode, rate maps and LED timing the device works with, and
 * builds the regulatory channel list for the station. The channel change calls the mode selection
 * after its reset, and that picks one of the rate tables fetched at attach. Transmit power, slot
 * time, default antenna and time-stamp extension are handled here too, with their state in the
 * device's radio and configuration parts. Setters that program the chip at once mostly take a wake
 * bracket themselves, while others only store a value that a later call applies.
 */
#include "common/lmac/device/chan/modes.h"

#include <cstring>

#include "base/rules.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/hal_call.h"
#include "common/lmac/device/core/reset.h"
#include "common/lmac/device/core/wmi_commands.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/rx/rx_filter.h"
#include "common/lmac/device/os_shim.h"
#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/rate_table.h"
#include "common/lmac/hal/regdomain/regdomain.h"

namespace zel {

namespace {

// The channel flags that select each wireless mode. Order matters: the
// double-rate modes are tested before the plain ones they include.
struct ModeRule {
    uint32_t flags;
    DevMode mode;
};
// A rule matches when all its bits are set in the channel; further bits are ignored and the first
// match wins. With the plain rules first, a 2 GHz OFDM channel with the double-rate bit would come
// out as G.
constexpr ModeRule modeRules[] = {
    {halchan::DoubleRate | halchan::Ofdm | halchan::Band2GHz, DevMode::DoubleRate2GHz},
    {halchan::DoubleRate | halchan::Ofdm | halchan::Band5GHz, DevMode::DoubleRate5GHz},
    {halchan::Ofdm | halchan::Band5GHz, DevMode::A},
    {halchan::Ofdm | halchan::Band2GHz, DevMode::G},
    {halchan::Cck | halchan::Band2GHz, DevMode::B},
    {halchan::Ht20 | halchan::Band5GHz, DevMode::NaHt20},
    {halchan::Ht20 | halchan::Band2GHz, DevMode::NgHt20},
    {halchan::Ht40Above | halchan::Band5GHz, DevMode::NaHt40Plus},
    {halchan::Ht40Below | halchan::Band5GHz, DevMode::NaHt40Minus},
    {halchan::Ht40Above | halchan::Band2GHz, DevMode::NgHt40Plus},
    {halchan::Ht40Below | halchan::Band2GHz, DevMode::NgHt40Minus},
};

// How long the activity LED stays on and off at a rate (802.11 units of 500 kbit/s).
struct BlinkRow {
    uint8_t rate;
    uint16_t onMs;
    uint16_t offMs;
};
// Rate 108 is 54 Mbit/s and blinks 40 ms on, 10 ms off; rate 2 is 1 Mbit/s with 400 on and 100
// off, so faster traffic blinks faster.
constexpr BlinkRow blinkRows[] = {
    {108, 40, 10}, {96, 44, 11},  {72, 50, 13},   {48, 57, 14},   {36, 67, 16},
    {24, 80, 20},  {22, 100, 25}, {18, 133, 34},  {12, 160, 40},  {10, 200, 50},
    {6, 240, 58},  {4, 267, 66},  {2, 400, 100},
};
constexpr BlinkRow blinkDefault{0, 500, 130};

constexpr uint8_t basicRateBit = 0x80;

// Only exact rates match. A rate without a row, such as 1, gets the default of 500 ms on and 130
// ms off.
const BlinkRow& blinkOf(uint8_t rate)
{
    for (const BlinkRow& row : blinkRows)
        if (row.rate == rate)
            return row;
    return blinkDefault;
}

// The 11a and 11g bits bring their double-rate and half/quarter-rate relatives;
// without them those modes cannot be offered.
HalModes modeMaskTrim(HalModes modes)
{
    if (modes.none(HalMode::A))
        modes.clear(HalMode::DoubleRate5Static | HalMode::DoubleRate5 | HalMode::HalfRate);
    if (modes.none(HalMode::G))
        modes.clear(HalMode::DoubleRate2);
    return modes;
}

uint32_t halCapValue(const ZelDevice& device, HalCap id, uint32_t subId)
{
    // Starts at 0, so the caller gets 0 when the HAL leaves the value unwritten.
    uint32_t value = 0;
    halHasCap(device, id, subId, &value);
    return value;
}

} // namespace

DevMode zel_chan2mode(const HalChannelSummary* channel)
{
    const uint32_t flags = channel->channelFlags;
    for (const ModeRule& rule : modeRules)
        if ((flags & rule.flags) == rule.flags)
            return rule.mode;
    // A channel that fits no rule is treated as B, so callers always get a mode with a slot in the
    // tables.
    return DevMode::B;
}

void zel_setcurmode(ZelDevice* device, DevMode mode)
{
    ZelRadio& radio = device->radio;
    // The index is checked before the lookup, and a mode without a table is allowed: both maps are
    // then filled with their empty values and the mode is still taken over.
    const HalRateTable* table = devModeIndex(mode) < devModeCount ? radio.rateTables[devModeIndex(mode)] : nullptr;
    std::memset(radio.rateCodeMap, halRateNone, sizeof(radio.rateCodeMap));
    std::memset(radio.rateMap, 0, sizeof(radio.rateMap));
    if (table != nullptr) {
        // A negative count is taken as no rows, since the cast alone would turn it into a huge
        // number. The loop is also held to halRateMax, the limit the second map applies to its row
        // numbers.
        const uint32_t rows = table->rateCount > 0 ? static_cast<uint32_t>(table->rateCount) : 0;
        for (uint32_t i = 0; i < rows && i < halRateMax; ++i)
            radio.rateCodeMap[table->info[i].rateCode] = static_cast<uint8_t>(i);
    }
    // Covers each possible code, not just those in the table, so that a lookup with an unknown
    // code still finds a valid blink time. Such an entry keeps hwRate and kbps at the 0 set by the
    // memset.
    for (uint32_t code = 0; code < std::size(radio.rateMap); ++code) {
        ZelRateMapEntry& entry = radio.rateMap[code];
        const uint8_t row = table != nullptr ? table->rateCodeToIndex[code] : halRateNone;
        if (row == halRateNone || row >= halRateMax) {
            entry.ledOnMs = blinkDefault.onMs;
            entry.ledOffMs = blinkDefault.offMs;
            continue;
        }
        const HalRate& rate = table->info[row];
        // The basic-rate mark has to go before the blink lookup: 0x8c becomes 12, which is 6
        // Mbit/s and finds the 160/40 row, while 0x8c itself would find none.
        entry.hwRate = static_cast<uint8_t>(rate.dot11Rate & ~basicRateBit);
        entry.kbps = rate.rateKbps;
        const BlinkRow& blink = blinkOf(entry.hwRate);
        entry.ledOnMs = blink.onMs;
        entry.ledOffMs = blink.offMs;
    }
    radio.currentRates = table;
    radio.curMode = mode;
    // Set for the plain G mode only; the 2 GHz HT and double-rate modes leave it 0.
    radio.is11g = mode == DevMode::G ? 1 : 0;
}

void zel_chan_mode_apply(ZelDevice* device, const HalChannelSummary* channel)
{
    const DevMode mode = zel_chan2mode(channel);
    zel_setcurmode(device, mode);
    zel_wmi_set_mode(device, zelModeIs5GHz(mode) ? wmiModeValue5GHz : wmiModeValueOther);
}

void zel_rate_tables_get(ZelDevice* device)
{
    HalState* hal = device->hal;
    ZelRadio& radio = device->radio;
    radio.halfRateTable = halGetRateTable(hal, HalMode::HalfRate);
    radio.quarterRateTable = halGetRateTable(hal, HalMode::QuarterRate);
    const DevUpcallTable* upcalls = device->upcalls;
    if (upcalls == nullptr || upcalls->rateTablesChanged == nullptr)
        return;
    // These two tables are told apart by the kind argument, with the mode index fixed at 0. The
    // mode tables sent by the attach do the reverse: they carry their index and kind 0.
    if (radio.halfRateTable != nullptr)
        upcalls->rateTablesChanged(device->glue, 0, devRateTableHalf, radio.halfRateTable);
    if (radio.quarterRateTable != nullptr)
        upcalls->rateTablesChanged(device->glue, 0, devRateTableQuarter, radio.quarterRateTable);
}

HalModes zel_mode_mask(const ZelDevice& device)
{
    // Each mask is trimmed before the two are joined, so a half-rate bit in a mask without 11a is
    // lost even if the other mask has both.
    const HalModes asked = modeMaskTrim(device.attach.wirelessModes) & modeMaskTrim(device.attach.netBandModes);
    // A band setting that leaves the board none of its bands would give no channel
    // list at all: the board's own modes stand in, as the station's start fits its
    // modes to the board the same way.
    const HalModes board = device.hal->caps.wirelessModes;
    // One mode in common with the board is enough to keep the asked set, which is returned whole
    // and may still hold modes the board lacks.
    return asked.any(board) ? asked : board;
}

NDIS_STATUS zel_getchannels(ZelDevice* device, uint16_t country, uint32_t outdoor, uint32_t extendedChannels)
{
    // The list lives on the heap for the length of this call only and is freed on both ways out
    // once it has been allocated.
    auto* channels = static_cast<HalChannelSummary*>(zel_malloc(devChannelListCapacity * sizeof(HalChannelSummary)));
    if (channels == nullptr)
        return NDIS_STATUS_RESOURCES;
    uint8_t classes[devRegClassCapacity] = {};
    uint32_t count = 0;
    uint32_t classCount = 0;
    if (regdomChannelsInit(device->hal, channels, devChannelListCapacity, &count, classes, devRegClassCapacity,
                           &classCount, country, zel_mode_mask(*device), outdoor, extendedChannels) == 0) {
        zel_dprintf("no channel list for regulatory code %u\n", halCapValue(*device, HalCap::RegDomain, 0));
        zel_free(channels);
        return zelDevInvalidData;
    }
    // Counted before the list goes up, so the per-band counts are already in place when the
    // station's callback runs.
    zel_chan_list_count(device, channels, count);
    const DevUpcallTable* upcalls = device->upcalls;
    // List and classes are gone when this function returns, so the station has to copy what it
    // wants to keep.
    if (upcalls != nullptr && upcalls->channelListSetup != nullptr)
        upcalls->channelListSetup(device->glue, devChannelListAtAttach, channels, count, classes, classCount, 0);
    zel_free(channels);
    return NDIS_STATUS_SUCCESS;
}

// A frequency listed several times, as for HT20 and both HT40 forms of 2437, counts once, in the
// band of its first entry. An empty list sets both counts to 0.
void zel_chan_list_count(ZelDevice* device, const HalChannelSummary* channels, uint32_t count)
{
    uint16_t seen[devDistinctFrequencies];
    uint32_t distinct = 0;
    uint16_t bands[2] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t frequency = channels[i].frequency;
        bool known = false;
        for (uint32_t k = 0; k < distinct && !known; ++k)
            known = seen[k] == frequency;
        // Frequencies past the size of seen are dropped instead of written behind it. A list of at
        // most devChannelListCapacity entries, 255, cannot reach that limit of 256.
        if (known || distinct == devDistinctFrequencies)
            continue;
        seen[distinct++] = frequency;
        ++bands[(channels[i].channelFlags & halchan::Band2GHz) != 0 ? devBand2GHz : devBandOther];
    }
    device->radio.channelCounts[devBand2GHz] = bands[devBand2GHz];
    device->radio.channelCounts[devBandOther] = bands[devBandOther];
}

void zel_update_txpow(ZelDevice* device, uint32_t argument)
{
    HalState* hal = device->hal;
    const ZelDevConfig& config = device->config;
    // A non-zero override wins, so while one is set a new limit changes nothing.
    const uint32_t wanted = config.txPowerOverride != 0 ? config.txPowerOverride : config.txPowerLimit;
    ZelRadio& radio = device->radio;
    // The stored value is the limit the HAL reports as taken, not the one asked for. If 60 is
    // wanted and the HAL takes 40, the two differ and the next call sends 60 again.
    if (wanted != radio.txPowerApplied) {
        halSetTxPowerLimit(hal, wanted, argument);
        radio.txPowerApplied = halCapValue(*device, HalCap::TxPower, devTxPowerTaken);
    }
    const uint32_t level = halCapValue(*device, HalCap::TxPower, devTxPowerLevel);
    const DevUpcallTable* upcalls = device->upcalls;
    if (upcalls != nullptr && upcalls->txPowerUpdate != nullptr)
        upcalls->txPowerUpdate(device->glue, radio.txPowerApplied, static_cast<uint16_t>(level));
}

void zel_txpow_update_reset(ZelDevice* device)
{
    uint32_t scale = halCapValue(*device, HalCap::TxPower, devTxPowerScale);
    if (scale != device->config.txPowerScale) {
        halSetCap(*device, HalCap::TxPower, devTxPowerScale, device->config.txPowerScale);
        // Read back because the HAL may settle on another scale; the configuration then holds what
        // is in force and the next call finds no difference.
        scale = halCapValue(*device, HalCap::TxPower, devTxPowerScale);
        device->config.txPowerScale = static_cast<uint16_t>(scale);
    }
    zel_full_reset(device);
}

void zel_txpowlimit_set(ZelDevice* device, uint32_t limit)
{
    // Only stored. It reaches the chip with the next zel_update_txpow, for example the one at the
    // end of a channel change.
    device->config.txPowerLimit = static_cast<uint16_t>(limit);
}

uint32_t zel_txpowlimit_set2(ZelDevice* device, int16_t limit, uint32_t argument)
{
    device->config.txPowerLimit = static_cast<uint16_t>(limit);
    const WakeBracket awake{*device};
    zel_update_txpow(device, argument);
    return 0;
}

void zel_updateslot(ZelDevice* device, uint32_t slotTime)
{
    if (!devRadioIsOn(*device))
        return;
    const WakeBracket awake{*device};
    // Stored before the choice below because zel_setslottime takes its value from here, at once or
    // when the beacon code calls it later.
    device->radio.slotTime = slotTime;
    // An access point changes its slot time between beacons; the beacon code applies it.
    if (device->radio.opMode == HalOpMode::AccessPoint)
        device->radio.slotTimePending = 1;
    else
        zel_setslottime(device);
}

void zel_setslottime(ZelDevice* device)
{
    assertPassiveLevel(ZEL_HERE);
    // Checked again because a pending slot time arrives here without passing zel_updateslot. With
    // the radio off the pending mark stays set.
    if (!devRadioIsOn(*device))
        return;
    const WakeBracket awake{*device};
    halSetSlotTime(device->hal, device->radio.slotTime);
    device->radio.slotTimePending = 0;
}

void zel_set_defant(ZelDevice* device, uint32_t antenna)
{
    halSetDefAntenna(device->hal, antenna);
    ZelRadio& radio = device->radio;
    // Compared before defaultAntenna is overwritten, so only real switches are counted. The
    // receive count starts again at 0 even when the antenna stays the same.
    if (antenna != radio.defaultAntenna)
        ++radio.antennaChanges;
    radio.defaultAntenna = static_cast<uint8_t>(antenna);
    radio.rxAntennaCount = 0;
}

uint32_t zel_get_txant(ZelDevice* device) { return device->radio.txAntenna; }

uint32_t zel_get_defant(ZelDevice* device) { return device->radio.defaultAntenna; }

// Example: TSF 0x18005 and stamp 0x7ff0. The low part 5 is below the stamp, so one period of
// 0x8000 is taken off and the result is 0x17ff0, 21 microseconds before the reading. The answer
// holds only if fewer than 32768 microseconds lie between stamp and reading, as a second wrap
// cannot be seen.
uint64_t zelTsfExtend(uint64_t tsf, uint32_t stamp)
{
    constexpr uint64_t stampMask = 0x7fff;
    constexpr uint64_t stampPeriod = stampMask + 1;
    stamp &= stampMask;
    // The stamp was taken before the TSF was read; a smaller low part means the
    // counter wrapped in between.
    if ((tsf & stampMask) < stamp)
        tsf -= stampPeriod;
    return (tsf & ~stampMask) | stamp;
}

uint64_t zel_extend_tsf(ZelDevice* device, uint32_t stamp)
{
    return zelTsfExtend(halGetTsf64(device->hal), stamp);
}

uint32_t zel_freq_to_chan(ZelDevice* device, uint16_t frequency, uint32_t flags)
{
    return halFreqToChannelNumber(device->hal, frequency, flags);
}

uint32_t zel_band_max_power(ZelDevice*, uint16_t frequency) { return regdomBandMaxPower(frequency); }

int16_t zel_get_noisefloor(ZelDevice* device, uint16_t frequency, uint32_t flags)
{
    // The HAL wants a channel, so one is made up from the two known fields; the rest stay zero.
    HalChannelSummary channel{};
    channel.frequency = frequency;
    channel.channelFlags = flags;
    return halGetChanNoiseFloor(device->hal, &channel);
}

void zel_bssid_mask_get(ZelDevice* device, uint8_t* mask)
{
    std::memcpy(mask, device->radio.macAddress, sizeof(device->radio.macAddress));
}

void zel_bssid_mask_set(ZelDevice* device, const uint8_t* mask)
{
    std::memcpy(device->radio.macAddress, mask, sizeof(device->radio.macAddress));
    halSetMacAddress(device->hal, device->radio.macAddress);
}

void zel_set_mcastlist(ZelDevice* device)
{
    if (!devIsValid(*device) || !devRadioIsOn(*device))
        return;
    // The station hands no list down: without "all multicast" the filter stays open.
    uint32_t filter[2] = {devMcastFilterOpen, devMcastFilterOpen};
    const DevUpcallTable* upcalls = device->upcalls;
    const uint32_t flags =
        upcalls != nullptr && upcalls->rxFilterFlags != nullptr ? upcalls->rxFilterFlags(device->glue) : 0;
    if ((flags & rxfilterflag::AllMulticast) == 0 && upcalls != nullptr && upcalls->mcastListChanged != nullptr)
        upcalls->mcastListChanged(device->glue, 0);
    const WakeBracket awake{*device};
    halSetMulticastFilter(device->hal, filter[0], filter[1]);
}

} // namespace zel
