#pragma once
// Methods of the qn3300 family: attach and detach.
//
// PASSIVE_LEVEL, under the device lock, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// The state or null; on failure the code goes to *status when it is not null.
HalState* qn3300Attach(uint16_t deviceId, void* osDevice, ZelDevice* softc, uint32_t bus0, uint32_t bus1,
                       uint32_t bus2, const HalParams* params, uint32_t* status);

// Slot 1.
void qn3300Detach(HalState*);
// Slot 5.
void qn3300ConfigPcieSerdes(HalState*, uint32_t restore);
// Slot 137.
uint32_t qn3300GetChipResetFlag(HalState*);

} // namespace zel
