#pragma once
// Methods of the qn3300 family: the hardware key cache. Entry n is eight registers
// at 0x8800 + 32n; with split MIC keys (station-id default bit 27) a TKIP key at
// entry n keeps its MIC keys in entry n + 64. Every method refuses an entry at or
// past the key-cache size.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 99.
uint32_t qn3300ResetKeyCacheEntry(HalState*, uint16_t entry);
// Slot 100.
uint32_t qn3300IsKeyCacheEntryValid(HalState*, uint16_t entry);
// Slot 101.
uint32_t qn3300SetKeyCacheEntry(HalState*, uint16_t entry, const HalKeyVal* key, const uint8_t* mac, uint32_t xorKey);
// Slot 102.
uint32_t qn3300SetKeyCacheEntryMac(HalState*, uint16_t entry, const uint8_t* mac);

} // namespace zel
