#pragma once
// The LEDs, the antennas' amplifiers and the radio switch.

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct DevGlueHandle;

void devLedState(DevGlueHandle* glue, uint32_t state);
void devLedScanStart(DevGlueHandle* glue);
void devLedScanEnd(DevGlueHandle* glue);
NDIS_STATUS devLedConfig(DevGlueHandle* glue, uint32_t led, uint32_t flag, uint16_t first, uint16_t second,
                         uint32_t spare);
NDIS_STATUS devLedPins(DevGlueHandle* glue, uint32_t led, uint32_t* flag, uint16_t* first, uint16_t* second);
NDIS_STATUS devRfkillStateGet(DevGlueHandle* glue, uint32_t* state);
int32_t devGetLnaConfig(DevGlueHandle* glue, uint32_t which);
void devSetLnaConfig(DevGlueHandle* glue, uint32_t which, uint32_t mode);

} // namespace zel
