// Wake-on-wireless as power management drives it: whether the device can, arming
// it on the way into the off mode, and the wake-up patterns the host hands over in
// Ethernet form, converted to the 802.11 form the device matches.

#include "base/rules.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "wlan/power/power.h"
#include "wlan/power/power_caps.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

constexpr size_t wowPatternMax = 256;  // bytes of a pattern, and of its mask

// Wake-on-wireless makes sense only with a wake event, a connected medium and an
// access point to stay associated with.
bool wowUsable(WLAN_DEV_INFO& adapter)
{
    return devWowEventsGet(adapter.glue) != 0 && adapter.pOsDevInfo && adapter.pOsDevInfo->connected != 0 &&
           adapter.activeConfig.bssType != static_cast<uint32_t>(BssType::Independent);
}

// The 802.11 form of an Ethernet pattern and mask; false when it cannot be had.
struct WowPattern {
    uint8_t pattern[wowPatternMax];
    uint8_t mask[wowPatternMax];
    uint32_t length;
};

bool convert(WLAN_DEV_INFO& adapter, std::span<const uint8_t> pattern, std::span<const uint8_t> mask,
             WowPattern& out)
{
    if (pattern.size() > wowPatternMax || mask.size() > wowPatternMax)
        return false;
    uint32_t groupExtra = 0;
    uint32_t pairwiseExtra = 0;
    wowPatternHdrLen(adapter.glue, &groupExtra, &pairwiseExtra);
    return wowPatternFromDix(adapter.glue, pattern.data(), static_cast<uint32_t>(pattern.size()), mask.data(),
                             static_cast<uint32_t>(mask.size()), out.pattern, out.mask, pairwiseExtra,
                             &out.length) == 0;
}

} // namespace

int powerWowCapsInit(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    if (!adapter.glue)
        return -1;
    adapter.activeConfig.wowCapable = devWowCapable(adapter.glue) != 0 ? 1 : 0;
    return 0;
}

int powerWowEnter(WLAN_DEV_INFO& adapter)
{
    assertHeld(adapter.usbLock, ZEL_HERE);
    if (!wowUsable(adapter))
        return -1;
    return devWowEnable(adapter.glue) == 0 ? 0 : -1;
}

uint32_t powerWowLeave(WLAN_DEV_INFO& adapter)
{
    assertHeld(adapter.usbLock, ZEL_HERE);
    return wowUsable(adapter) ? devWowWakeup(adapter.glue) : 0;
}

int powerAddWakeUpPattern(WLAN_DEV_INFO& adapter, std::span<const uint8_t> pattern, std::span<const uint8_t> mask,
                          uint32_t)
{
    assertPassiveLevel(ZEL_HERE);
    WowPattern converted{};
    if (!convert(adapter, pattern, mask, converted))
        return -1;
    return static_cast<int>(devWowPatternAdd(adapter.glue, converted.pattern, converted.mask, converted.length));
}

int powerRemoveWakeUpPattern(WLAN_DEV_INFO& adapter, std::span<const uint8_t> pattern, std::span<const uint8_t> mask)
{
    assertPassiveLevel(ZEL_HERE);
    WowPattern converted{};
    if (!convert(adapter, pattern, mask, converted))
        return -1;
    return static_cast<int>(devWowPatternRemove(adapter.glue, converted.pattern, converted.mask));
}

} // namespace zel
