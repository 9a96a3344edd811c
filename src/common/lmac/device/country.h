#pragma once
// Country and regulatory operations. PASSIVE_LEVEL; the channel list is rebuilt under the device lock.

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct RegdomInfo;

// The regulatory record zel_get_current_country fills: the current country code,
// the EEPROM code and the domain pair (u16 each, host order), the
// country-may-change byte and the three characters of the ISO name.
inline constexpr unsigned zelCountryRecordSize = 12;

// A country by its ISO name (two letters and the environment character, a blank
// or 'O' for outdoor) or, without a name, by its code; the channel list is rebuilt
// and handed up. The code is kept even when no list can be built: then
// NDIS_STATUS_RESOURCES or 0xC0010015 and the station keeps its list.
NDIS_STATUS zel_set_country(ZelDevice* device, const char* iso, uint16_t code);
// Fills zelCountryRecordSize bytes. 0.
NDIS_STATUS zel_get_current_country(ZelDevice* device, uint8_t* record);
NDIS_STATUS zel_set_regdomain(ZelDevice* device, uint16_t code);
uint32_t zel_get_regdomain(ZelDevice* device);
uint32_t zel_set_quiet(ZelDevice* device, uint16_t period, uint16_t duration, uint16_t offset, uint16_t flags);
uint16_t zel_get_channel_info(ZelDevice* device, const char* iso);

// Any IRQL; pure.
void zelCountryRecordWrite(const RegdomInfo& info, uint8_t* record);

} // namespace zel
