// Key-cache operations: handing out entry numbers from the map of used entries,
// and writing and clearing entries through the HAL.

#include "common/lmac/device/keycache.h"

#include "common/lmac/device/core/device.h"
#include "common/lmac/device/os_shim.h"
#include "common/lmac/hal/hal.h"

namespace zel {

namespace {

constexpr uint16_t noEntry = 0xffff;
constexpr uint32_t bitsPerWord = 32;
// A key with its own MIC entry occupies i and i+64; one that also separates the
// transmit MIC key from the receive MIC key occupies i, i+32, i+64 and i+96.
constexpr uint32_t pairStride = 64;
constexpr uint32_t twoPairStride = 32;
constexpr uint32_t twoPairEntries = 4;

bool inUse(const ZelKeyCacheMap& keys, uint32_t entry)
{
    return ((keys.allocated[entry / bitsPerWord] >> (entry % bitsPerWord)) & 1u) != 0;
}
void mark(ZelKeyCacheMap& keys, uint32_t entry) { keys.allocated[entry / bitsPerWord] |= 1u << (entry % bitsPerWord); }
void unmark(ZelKeyCacheMap& keys, uint32_t entry)
{
    keys.allocated[entry / bitsPerWord] &= ~(1u << (entry % bitsPerWord));
}

// Entries past the cache the HAL reported do not exist: nothing is handed out
// there, whatever the map's size.
uint32_t cacheSize(const ZelDevice& device) { return device.keys.size < devKeyCacheMax ? device.keys.size : devKeyCacheMax; }

// The first i below `count` whose `entries` entries i, i+stride, ... are all free
// and inside the cache; they are marked used.
uint16_t allocate(ZelDevice& device, uint32_t count, uint32_t stride, uint32_t entries)
{
    const uint32_t size = cacheSize(device);
    for (uint32_t i = 0; i < count; ++i) {
        if (i + (entries - 1) * stride >= size)
            break;
        bool free = true;
        for (uint32_t k = 0; k < entries && free; ++k)
            free = !inUse(device.keys, i + k * stride);
        if (!free)
            continue;
        for (uint32_t k = 0; k < entries; ++k)
            mark(device.keys, i + k * stride);
        return static_cast<uint16_t>(i);
    }
    return noEntry;
}

} // namespace

uint16_t zel_key_alloc_pair(ZelDevice* device) { return allocate(*device, pairStride, pairStride, 2); }

uint16_t zel_key_alloc_2pair(ZelDevice* device)
{
    uint32_t value = 0;
    HalState* hal = device->hal;
    if (halGetCapability(hal, HalCap::SplitMic, 0, &value) != HAL_OK)
        zel_dprintf("zel: no split MIC key entries\n");
    return allocate(*device, twoPairStride, twoPairStride, twoPairEntries);
}

uint16_t zel_key_alloc_single(ZelDevice* device) { return allocate(*device, devKeyCacheMax, 1, 1); }

uint32_t zel_key_reset(ZelDevice* device, uint16_t entry, uint32_t release)
{
    uint32_t result = 0;
    {
        const WakeBracket awake{*device};
        result = halResetKeyCacheEntry(device->hal, entry);
    }
    if (release && entry < devKeyCacheMax)
        unmark(device->keys, entry);
    return result;
}

uint32_t zel_keyset(ZelDevice* device, uint16_t entry, const HalKeyVal* key, const uint8_t* mac)
{
    if (!devRadioIsOn(*device))
        return 0;
    const WakeBracket awake{*device};
    return halSetKeyCacheEntry(device->hal, entry, key, mac, 0) != 0 ? 1 : 0;
}

uint32_t zel_keycache_size(ZelDevice* device) { return device->keys.size; }

} // namespace zel
