#pragma once
// The private statistics and diagnostic read-outs (queries only).

#include "ndis/request/oid_request.h"

namespace zel {

// Common thread, no lock held.
NDIS_STATUS privateStatsQuery(OidQuery& request);

} // namespace zel
