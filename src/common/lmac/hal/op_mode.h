#pragma once
// The operating modes: what a reset is asked to run the chip as. The HAL state,
// the device and each VAP keep their mode in this one type.

#include <cstdint>

namespace zel {

enum class HalOpMode : uint32_t {
    Adhoc = 0,
    Station = 1,
    AccessPoint = 6,
    Monitor = 8,
};

// A mode is a number only where a caller outside the typed layers hands one in;
// such a value counts only when it names one of the four.
constexpr bool halOpModeKnown(HalOpMode mode)
{
    switch (mode) {
    case HalOpMode::Adhoc:
    case HalOpMode::Station:
    case HalOpMode::AccessPoint:
    case HalOpMode::Monitor: return true;
    }
    return false;
}

} // namespace zel
