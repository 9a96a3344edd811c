#pragma once
// The method table and private operations of the older chip family; read-only,
// copied into each state.

#include "common/lmac/hal/hal.h"

namespace zel {

extern const HalMethodTable qn2200Methods;
extern const HalPrivateOps qn2200PrivateOps;

} // namespace zel
