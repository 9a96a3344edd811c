#pragma once
// Wireless modes, rate tables, the channel list and transmit power of the device.
// PASSIVE_LEVEL; the ones that touch the chip run inside a wake bracket.

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct HalChannelSummary;

// Builds the device's channel list for a country; NDIS_STATUS_RESOURCES, or
// 0xC0010015 when the regulatory code yields no channels.
NDIS_STATUS zel_getchannels(ZelDevice* device, uint16_t country, uint32_t outdoor, uint32_t extendedChannels);
// The rate tables of the half- and quarter-rate modes, passed up to the station.
void zel_rate_tables_get(ZelDevice* device);
void zel_setcurmode(ZelDevice* device, uint32_t mode);
// The wireless-mode index of a channel.
uint32_t zel_chan2mode(const HalChannelSummary* channel);
// Selects the channel's wireless mode and sends it to the target.
void zel_chan_mode_apply(ZelDevice* device, const HalChannelSummary* channel);
void zel_set_defant(ZelDevice* device, uint32_t antenna);
// The 64-bit TSF of a receive time stamp that holds only its low bits.
uint64_t zel_extend_tsf(ZelDevice* device, uint32_t stamp);
void zel_update_txpow(ZelDevice* device, uint32_t force);
// PASSIVE_LEVEL. Programs the pending slot time.
void zel_setslottime(ZelDevice* device);

// Wireless-mode indices on 5 GHz, for which SET_MODE carries 0x0700.
constexpr bool zelModeIs5GHz(uint32_t mode) { return mode == 0 || mode == 3 || mode == 5 || mode == 7 || mode == 8; }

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
