#pragma once
// Key-cache operations. PASSIVE_LEVEL, under the station's key-table lock.

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct HalKeyVal;

uint16_t zel_key_alloc_2pair(ZelDevice* device);
uint16_t zel_key_alloc_pair(ZelDevice* device);
uint16_t zel_key_alloc_single(ZelDevice* device);
uint32_t zel_key_reset(ZelDevice* device, uint16_t entry, uint32_t release);
uint32_t zel_keyset(ZelDevice* device, uint16_t entry, const HalKeyVal* key, const uint8_t* mac);
uint32_t zel_keycache_size(ZelDevice* device);

} // namespace zel
