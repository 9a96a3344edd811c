#pragma once
// The power-management OIDs: device power transitions and wake-on-wireless.
// Cases run on the common thread with no lock held.

#include <cstdint>

#include "ndis/request/oid_request.h"

namespace zel {

// NDIS device power states.
enum class DevicePowerState : uint32_t { D0 = 1, D1 = 2, D2 = 3, D3 = 4 };

// OS_DEV_INFO::resumeMarker while a D0 transition runs; the surprise-removal
// handling waits while it holds this value.
inline constexpr uint32_t resumeInProgressMarker = 0x12345678;

NDIS_STATUS setPnpSetPower(OidSet& request);
NDIS_STATUS setAddWakeUpPattern(OidSet& request);
NDIS_STATUS setRemoveWakeUpPattern(OidSet& request);
NDIS_STATUS setEnableWakeUp(OidSet& request);

NDIS_STATUS queryPnpCapabilities(OidQuery& request);
NDIS_STATUS queryPnpQueryPower(OidQuery& request);
NDIS_STATUS queryEnableWakeUp(OidQuery& request);
NDIS_STATUS queryWakeUpOk(OidQuery& request);
NDIS_STATUS queryWakeUpError(OidQuery& request);
NDIS_STATUS queryWakeReason(OidQuery& request);

} // namespace zel
