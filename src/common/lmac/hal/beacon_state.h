#pragma once
// The station beacon state the device layer hands to method slot 111.

#include <cstdint>

namespace zel {

struct HalBeaconState {
    uint32_t nextTbtt;        // TU
    uint32_t nextDtim;        // TU
    uint32_t interval;        // TU; the low 16 bits are the period
    uint32_t dtimPeriod;      // TU
    uint16_t cfpPeriod;
    uint16_t cfpMaxDuration;
    uint32_t cfpNext;
    uint16_t timOffset;       // byte offset of the TIM element
    uint16_t beaconMissThreshold;  // beacons
    uint32_t sleepDuration;   // TU
};

// Flags that ride in the period of slot 110.
namespace halbeacon {
inline constexpr uint32_t Enable = 0x800000;
inline constexpr uint32_t ResetTsf = 0x1000000;
} // namespace halbeacon

} // namespace zel
