#pragma once
// The link statistics the device hands the noise-immunity code: five words, the
// first three the averaged signal values (scaled by 128; 295 when there is none).

#include <cstdint>

namespace zel {

inline constexpr unsigned halNodeStatsWords = 5;
inline constexpr unsigned halNodeStatsSignals = 3;
inline constexpr uint32_t halSignalNone = 295;

struct HalNodeStats {
    uint32_t words[halNodeStatsWords];
};

} // namespace zel
