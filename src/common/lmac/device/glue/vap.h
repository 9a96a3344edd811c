#pragma once
// The station's interface on the device: create, configure, bring up and take down.
// 0 or -1.

#include <cstdint>

#include "common/lmac/hal/op_mode.h"

namespace zel {

struct DevGlueHandle;

// Interfaces. The station has one interface, index 0.
int devVapCreate(DevGlueHandle* glue, uint32_t index, HalOpMode mode);
int devVapDelete(DevGlueHandle* glue, uint32_t index);
int devVapConfig(DevGlueHandle* glue, uint32_t index, const uint32_t (&words)[2]);
int devVapDown(DevGlueHandle* glue, uint32_t index, uint32_t flags);
int devVapListen(DevGlueHandle* glue, uint32_t index);
int devVapJoin(DevGlueHandle* glue, uint32_t index, const uint8_t* bssid, uint32_t flags);
int devVapUp(DevGlueHandle* glue, uint32_t index, const uint8_t* bssid, uint16_t assocId, uint32_t flags);

} // namespace zel
