#pragma once
// The radar detector records of HAL methods 13 to 15: the eight detector
// parameters, one row of a pulse table and the defaults handed out with a table.

#include <cstdint>

namespace zel {

inline constexpr unsigned halRadarParamCount = 8;
// A parameter with this value leaves its field as it is.
inline constexpr uint32_t halRadarKeep = 0xffff;

struct HalRadarParams {
    uint32_t value[halRadarParamCount];
};

// The HAL only hands pulse tables out; the detector logic above reads the columns.
inline constexpr unsigned halRadarPulseColumns = 13;
struct HalRadarPulse {
    uint32_t column[halRadarPulseColumns];
};

struct HalRadarDefaults {
    int32_t value[halRadarParamCount];
};

} // namespace zel
