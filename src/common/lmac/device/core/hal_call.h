#pragma once
// Short forms of the HAL methods the device object calls most. Same IRQL and lock
// rules as the methods themselves (PASSIVE_LEVEL, the HAL's register access waits).

#include <cstdint>

#include "common/lmac/device/core/device.h"
#include "common/lmac/hal/hal.h"

namespace zel {

// True when the HAL answers the capability with status 0; its value, when asked.
inline bool halHasCap(const ZelDevice& device, HalCap id, uint32_t subId = 0, uint32_t* value = nullptr)
{
    HalState* hal = device.hal;
    if (hal == nullptr || hal->methods.getCapability == nullptr)
        return false;
    uint32_t scratch = 0;
    return halGetCapability(hal, id, subId, value != nullptr ? value : &scratch) == HAL_OK;
}

inline void halSetCap(const ZelDevice& device, HalCap id, uint32_t subId, uint32_t value)
{
    HalState* hal = device.hal;
    uint32_t status = 0;
    halSetCapability(hal, id, subId, value, &status);
}

inline void halSetInterrupts(const ZelDevice& device, uint32_t mask)
{
    halSetInterrupts(device.hal, mask);
}

} // namespace zel
