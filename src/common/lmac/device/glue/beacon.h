#pragma once
// Beacon timing and the joined BSS's beacon signal.

#include <cstdint>

namespace zel {

struct DevGlueHandle;

void devBeaconSync(DevGlueHandle* glue);
// Common thread. Also indicates a crossing of the adapter's RSSI trigger to NDIS.
void devBeaconRssiUpdate(DevGlueHandle* glue);
void devGetTsf64(DevGlueHandle* glue, uint64_t* out);

} // namespace zel
