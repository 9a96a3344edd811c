#pragma once
// The set side of the 802.11 OIDs and of the private values that stand for them.

#include "ndis/request/oid_request.h"

namespace zel {

// Common thread, no lock held.
NDIS_STATUS dot11SetInformation(OidSet& request);

} // namespace zel
