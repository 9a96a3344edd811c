#pragma once
// The configuration profile OID: a whole profile written or read in one request.

#include "ndis/request/oid_request.h"

namespace zel {

// Common thread, no lock held.
NDIS_STATUS configProfileQuery(OidQuery& request);
NDIS_STATUS configProfileSet(OidSet& request);

} // namespace zel
