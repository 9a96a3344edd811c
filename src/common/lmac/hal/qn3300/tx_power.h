#pragma once
// Methods of the qn3300 family: transmit power.
//
// PASSIVE_LEVEL, under the device lock, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 9.
uint32_t qn3300SetTxPowerLimit(HalState*, uint32_t limit, uint32_t unused);
// Extension method: rewrites the rate power registers for the beacon signal.
void qn3300SetTxPowerRegs(HalState*, int32_t beaconSignal);

} // namespace zel
