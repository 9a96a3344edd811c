#pragma once
// Bluetooth coexistence requests and events. Any driver thread.

#include <cstdint>

namespace zel {

struct DevGlueHandle;

uint32_t devBtCoexActive(DevGlueHandle* glue);
uint32_t devBtCoexRequest(DevGlueHandle* glue, uint32_t code);
uint32_t devBtCoexEvent(DevGlueHandle* glue, uint32_t event, void* value);

} // namespace zel
