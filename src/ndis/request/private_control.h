#pragma once
// The private control and state OIDs.

#include "ndis/request/oid_request.h"

namespace zel {

// Common thread, no lock held.
NDIS_STATUS privateControlQuery(OidQuery& request);
NDIS_STATUS privateControlSet(OidSet& request);

// PASSIVE_LEVEL, at halt. Frees the extra Probe Request elements a set stored.
void probeExtraIesFree(WLAN_DEV_INFO& adapter);

} // namespace zel
