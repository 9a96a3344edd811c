#pragma once
// Methods of the older chip family: GPIO, coexistence and antenna methods.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 68.
uint32_t qn2200GpioCfgInput(HalState*, uint32_t pin);
// Slot 69.
uint32_t qn2200GpioCfgOutput(HalState*, uint32_t pin, uint32_t type);
// Slot 70.
uint32_t qn2200GpioGet(HalState*, uint32_t pin);
// Slot 71.
uint32_t qn2200GpioSet(HalState*, uint32_t pin, uint32_t value);
// Slot 72.
uint32_t qn2200GpioSetBits(HalState*, uint32_t mask, uint32_t value);
// Slot 73.
uint32_t qn2200GpioSetIntr(HalState*, uint32_t pin, uint32_t level);

} // namespace zel

namespace zel {

// The GPIO pins the chip has; 6 and 7 would reach the interrupt-pin field of the
// configuration register.
inline constexpr uint32_t qn2200GpioPins = 6;

// From the reset, when radio kill is configured: the switch pin as an input whose
// interrupt fires on the next change. The result of the interrupt set-up.
uint32_t qn2200SetupRfKillGpio(HalState*);

} // namespace zel
