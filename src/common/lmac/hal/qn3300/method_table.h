#pragma once
// The method table of the qn3300 family; read-only, copied into each state.

#include "common/lmac/hal/hal.h"

namespace zel {

extern const HalMethodTable qn3300Methods;

} // namespace zel
