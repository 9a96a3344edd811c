#pragma once
// The HAL's operating modes: what a reset is asked to run the chip as. The device
// layer keeps its mode in the same numbering; the HAL state stores the mode of the
// last full reset as its number.

#include <cstdint>

namespace zel {

enum class HalOpMode : uint32_t {
    Adhoc = 0,
    Station = 1,
    AccessPoint = 6,
    Monitor = 8,
};

} // namespace zel
