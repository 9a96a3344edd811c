#pragma once
// The private statistics and diagnostic read-outs, and the set that clears the
// counters.

#include "ndis/request/oid_request.h"

namespace zel {

// Common thread, no lock held.
NDIS_STATUS privateStatsQuery(OidQuery& request);
// Clears the counters after a chip reset; the radio must be on.
NDIS_STATUS privateStatsSet(OidSet& request);

} // namespace zel
