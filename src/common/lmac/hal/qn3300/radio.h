#pragma once
// The qn3300 radio back end: the six radio operations and their work buffers.
//
// PASSIVE_LEVEL, under the device lock, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Installs the radio operations for the MAC version. False on failure, with the
// reason in *status (which may be left 0).
bool qn3300RadioAttach(HalState*, uint32_t* status);

} // namespace zel
