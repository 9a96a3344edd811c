#pragma once
// Short forms of the HAL methods the device object calls most. Same IRQL and lock
// rules as the methods themselves (PASSIVE_LEVEL, the HAL's register access waits).

#include <cstdint>

#include "common/lmac/device/core/device.h"
#include "common/lmac/hal/hal.h"

namespace zel {

// HAL capability ids the device object reads.
namespace halcap {
inline constexpr uint32_t RegDomain = 0;
inline constexpr uint32_t Cipher = 1;
inline constexpr uint32_t CipherSetting = 2;
inline constexpr uint32_t Cap3 = 3;
inline constexpr uint32_t MibInterrupt = 4;
inline constexpr uint32_t Cap5 = 5;
inline constexpr uint32_t Cap9 = 9;
inline constexpr uint32_t Cap13 = 13;
inline constexpr uint32_t Cap14 = 14;
inline constexpr uint32_t Cap15 = 15;
inline constexpr uint32_t Cap16 = 16;
inline constexpr uint32_t BssidMask = 18;
inline constexpr uint32_t Cap19 = 19;
inline constexpr uint32_t Cap20 = 20;
inline constexpr uint32_t Cap21 = 21;
inline constexpr uint32_t Cap22 = 22;
inline constexpr uint32_t RadioKill = 25;
inline constexpr uint32_t Aggregation = 30;
inline constexpr uint32_t Cap31 = 31;
inline constexpr uint32_t TxChainMask = 33;
inline constexpr uint32_t RxChainMask = 34;
inline constexpr uint32_t Wow = 37;
inline constexpr uint32_t MaxAggregation = 40;
inline constexpr uint32_t TxDesc = 42;
inline constexpr uint32_t Cap43 = 43;
inline constexpr uint32_t Tim = 47;
inline constexpr uint32_t SleepNoRxAbort = 48;
inline constexpr uint32_t Cap49 = 49;
inline constexpr uint32_t DescCrossPage = 50;
inline constexpr uint32_t Cap58 = 58;
inline constexpr uint32_t Cap59 = 59;
inline constexpr uint32_t BtCoex = 60;
inline constexpr uint32_t Cap61 = 61;
inline constexpr uint32_t Cap62 = 62;
inline constexpr uint32_t Cap63 = 63;
inline constexpr uint32_t Cap64 = 64;
inline constexpr uint32_t Cap65 = 65;
inline constexpr uint32_t GpioInput = 66;
inline constexpr uint32_t GenTimers = 68;
inline constexpr uint32_t Cap96 = 96;
} // namespace halcap

// True when the HAL answers the capability with status 0; its value, when asked.
inline bool halHasCap(const ZelDevice& device, uint32_t id, uint32_t subId = 0, uint32_t* value = nullptr)
{
    HalState* hal = device.hal;
    if (hal == nullptr || hal->methods.getCapability == nullptr)
        return false;
    uint32_t scratch = 0;
    return halGetCapability(hal, id, subId, value != nullptr ? value : &scratch) == HAL_OK;
}

inline void halSetCap(const ZelDevice& device, uint32_t id, uint32_t subId, uint32_t value)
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
