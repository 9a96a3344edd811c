#pragma once
// Methods of the older chip family: attach and detach.
//
// PASSIVE_LEVEL, under the device lock, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// The state or null; on failure the code goes to *status when it is not null.
HalState* qn2200Attach(uint16_t deviceId, void* osDevice, ZelDevice* softc, uint32_t bus0, uint32_t bus1,
                       uint32_t bus2, const HalParams* params, uint32_t* status);

// Slot 1.
void qn2200Detach(HalState*);
// Slot 5.
void qn2200ConfigPcieSerdes(HalState*, uint32_t restore);

} // namespace zel
