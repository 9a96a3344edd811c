#pragma once
// The antenna-combining record of HAL methods 165 and 166: the LNA configurations
// (0-3) the chip receives on as main and alternate, and the fast-diversity bias
// between them. Only the low bits of each field reach the chip.

#include <cstdint>

namespace zel {

inline constexpr uint8_t halLnaConfigMask = 0x3;
inline constexpr uint8_t halFastDivBiasMask = 0x3f;

struct HalAntComb {
    uint8_t mainConfig;     // 2 bits
    uint8_t altConfig;      // 2 bits
    uint8_t fastDivBias;    // 6 bits
};

} // namespace zel
