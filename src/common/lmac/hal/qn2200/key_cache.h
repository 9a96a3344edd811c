#pragma once
// Methods of the older chip family: key cache methods.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 98.
uint32_t qn2200GetKeyCacheSize(HalState*);
// Slot 99.
uint32_t qn2200ResetKeyCacheEntry(HalState*, uint16_t entry);
// Slot 101.
uint32_t qn2200SetKeyCacheEntry(HalState*, uint16_t entry, const HalKeyVal* key, const uint8_t* mac, uint32_t xorKey);
// Slot 102.
uint32_t qn2200SetKeyCacheEntryMac(HalState*, uint16_t entry, const uint8_t* mac);

} // namespace zel
