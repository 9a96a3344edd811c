#pragma once
// The Wi-Fi test commands OID.

#include "ndis/request/oid_request.h"

namespace zel {

// Common thread, no lock held.
NDIS_STATUS wifiTestQuery(OidQuery& request);
NDIS_STATUS wifiTestSet(OidSet& request);

} // namespace zel
