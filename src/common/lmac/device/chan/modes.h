#pragma once
// Wireless modes, rate tables, the channel list and transmit power of the device.
// PASSIVE_LEVEL; the ones that touch the chip run inside a wake bracket.

#include <cstddef>
#include <cstdint>

#include "common/lmac/hal/regdomain/channel.h"
#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct HalChannelSummary;

// The device's wireless modes. Each up to NgHt40Minus has its HAL rate table and
// is the mode of some channel; extended range is rate control's own, with a table
// there only.
enum class DevMode : uint32_t {
    A = 0,
    B = 1,
    G = 2,
    DoubleRate5GHz = 3,
    DoubleRate2GHz = 4,
    NaHt20 = 5,
    NgHt20 = 6,
    NaHt40Plus = 7,
    NaHt40Minus = 8,
    NgHt40Plus = 9,
    NgHt40Minus = 10,
    ExtendedRange = 11,
};
// The slot of a mode in the tables and statistics kept by mode.
constexpr size_t devModeIndex(DevMode mode) { return static_cast<size_t>(mode); }

// How the station hears of the half- and quarter-rate tables.
inline constexpr uint32_t devRateTableHalf = 1;
inline constexpr uint32_t devRateTableQuarter = 2;

// The channel-list build.
inline constexpr uint32_t devChannelListCapacity = 255;
inline constexpr uint32_t devRegClassCapacity = 10;
inline constexpr uint32_t devDistinctFrequencies = 256;
inline constexpr unsigned devBand2GHz = 0;    // index into ZelRadio::channelCounts
inline constexpr unsigned devBandOther = 1;
inline constexpr uint32_t devChannelListAtAttach = 0;  // kinds of upcall slot 2
inline constexpr uint32_t devChannelListCountry = 2;

// Sub-ids of HAL capability 15 (transmit power).
inline constexpr uint32_t devTxPowerTaken = 1;   // the limit the HAL took
inline constexpr uint32_t devTxPowerLevel = 2;
inline constexpr uint32_t devTxPowerScale = 3;

// What the multicast filter starts from while the station gives no list: open.
inline constexpr uint32_t devMcastFilterOpen = 0xffffffff;

// Builds the device's channel list for a country; NDIS_STATUS_RESOURCES, or
// 0xC0010015 when the regulatory code yields no channels.
NDIS_STATUS zel_getchannels(ZelDevice* device, uint16_t country, uint32_t outdoor, uint32_t extendedChannels);
// The HAL wireless modes both attach masks allow, the 11a and 11g relatives
// dropped where their base mode is missing; the board's own modes when that
// leaves none of them. Pure.
HalModes zel_mode_mask(const ZelDevice& device);
// Counts the distinct frequencies of a channel list per band.
void zel_chan_list_count(ZelDevice* device, const HalChannelSummary* channels, uint32_t count);
// The rate tables of the half- and quarter-rate modes, passed up to the station.
void zel_rate_tables_get(ZelDevice* device);
void zel_setcurmode(ZelDevice* device, DevMode mode);
// The wireless mode of a channel.
DevMode zel_chan2mode(const HalChannelSummary* channel);
// Selects the channel's wireless mode and sends it to the target.
void zel_chan_mode_apply(ZelDevice* device, const HalChannelSummary* channel);
void zel_set_defant(ZelDevice* device, uint32_t antenna);
// The 64-bit TSF of a receive time stamp that holds only its low 15 bits.
uint64_t zel_extend_tsf(ZelDevice* device, uint32_t stamp);
// Any IRQL; pure: the same, given the TSF read after the stamp was taken.
uint64_t zelTsfExtend(uint64_t tsf, uint32_t stamp);
void zel_update_txpow(ZelDevice* device, uint32_t force);
// PASSIVE_LEVEL. Programs the pending slot time.
void zel_setslottime(ZelDevice* device);
// The transmit-power scale of the configuration, then a full chip reset.
void zel_txpow_update_reset(ZelDevice* device);

// Wireless modes on 5 GHz, for which SET_MODE carries 0x0700.
constexpr bool zelModeIs5GHz(DevMode mode)
{
    return mode == DevMode::A || mode == DevMode::DoubleRate5GHz || mode == DevMode::NaHt20 ||
           mode == DevMode::NaHt40Plus || mode == DevMode::NaHt40Minus;
}

// Device operations of the operations table.
void zel_updateslot(ZelDevice* device, uint32_t slotTime);
void zel_txpowlimit_set(ZelDevice* device, uint32_t limit);
void zel_bssid_mask_get(ZelDevice* device, uint8_t* mask);
void zel_bssid_mask_set(ZelDevice* device, const uint8_t* mask);
void zel_set_mcastlist(ZelDevice* device);
uint32_t zel_get_txant(ZelDevice* device);
uint32_t zel_get_defant(ZelDevice* device);
uint32_t zel_freq_to_chan(ZelDevice* device, uint16_t frequency, uint32_t flags);
int16_t zel_get_noisefloor(ZelDevice* device, uint16_t frequency, uint32_t flags);
uint32_t zel_txpowlimit_set2(ZelDevice* device, int16_t limit, uint32_t argument);
uint32_t zel_band_max_power(ZelDevice* device, uint16_t frequency);

} // namespace zel
