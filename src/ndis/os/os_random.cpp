#include "ndis/os/os_random.h"

#include "base/rules.h"
#include "ndis/adapter.h"
#include "platform/kernel.h"
#include "platform/ndis.h"

namespace zel {

void osRandomSeed(WLAN_DEV_INFO& adapter)
{
    LARGE_INTEGER time{};
    KeQuerySystemTime(&time);
    ULONG upTime = 0;
    NdisGetSystemUpTime(&upTime);
    // Fold both into the generator's 31 bits with a 64-bit mix, so that every bit
    // of either moves the seed.
    uint64_t mixed = static_cast<uint64_t>(time.QuadPart) ^ (uint64_t{upTime} << 32);
    mixed ^= mixed >> 33;
    mixed *= 0xff51afd7ed558ccdull;
    mixed ^= mixed >> 33;
    constexpr uint32_t seedMask = 0x7FFFFFFF;
    const auto seed = static_cast<uint32_t>(mixed) & seedMask;
    adapter.randomSeed = seed != 0 ? seed : 1;
}

void osRandomFill(WLAN_DEV_INFO& adapter, std::span<uint8_t> out)
{
    assertBelowDispatchLevel(ZEL_HERE);
    // Each draw yields 31 bits; three bytes of each are used.
    constexpr size_t bytesPerDraw = 3;
    for (size_t i = 0; i < out.size(); i += bytesPerDraw) {
        ULONG value = RtlRandom(reinterpret_cast<PULONG>(&adapter.randomSeed));
        for (size_t k = i; k < out.size() && k < i + bytesPerDraw; ++k, value >>= 8)
            out[k] = static_cast<uint8_t>(value);
    }
}

} // namespace zel
