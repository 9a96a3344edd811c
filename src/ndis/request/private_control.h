#pragma once
// The private control and state OIDs.

#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "ndis/request/oid_request.h"

namespace zel {

// Common thread, no lock held.
NDIS_STATUS privateControlQuery(OidQuery& request);
NDIS_STATUS privateControlSet(OidSet& request);

// Any IRQL up to DISPATCH_LEVEL; at halt, or when a set replaces them. Frees the
// extra Probe Request elements a set stored: a 32-bit length, then the bytes.
inline void probeExtraIesFree(WLAN_DEV_INFO& adapter) { adapter.probeExtraIes.reset(); }

} // namespace zel
