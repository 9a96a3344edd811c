#pragma once
// The register initialisation arrays of each MAC version and revision, and the
// binding of the 24 descriptors of a state. The data is read-only; the converter
// array of MAC version 0x40, which is patched per channel, is copied into the state.
//
// PASSIVE_LEVEL, from the attach.

#include <cstdint>

#include "common/lmac/hal/qn3300/state.h"

namespace zel {

// Every descriptor except the MAC 0x180 gain arrays (19, 20) and 2.4 GHz band arrays
// (22, 23), which the attach binds at their own steps.
void qn3300BindIniArrays(HalState* hal);
void qn3300BindIniArray(HalState* hal, unsigned index);

// SerDes words of the bus array (index 11) for the state's MAC version and variant;
// null when the version has none.
const HalIniArray* qn3300BusSerdesArray(const HalState* hal);

} // namespace zel
