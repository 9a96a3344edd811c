#include "ndis/os/os_random.h"

#include "base/rules.h"
#include "ndis/adapter.h"
#include "platform/kernel.h"

namespace zel {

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
