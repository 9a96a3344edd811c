#pragma once
// Status indications of the station towards NDIS.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;

// Common thread. Indicates the first `count` entries of the adapter's PMKID
// candidate list.
void osIndicateWpa2PreauthList(WLAN_DEV_INFO& adapter, uint32_t count);
// Any driver thread. Media connect (1) or disconnect (0), when it changes what
// NDIS was last told.
void osIndicateConnectStatus(WLAN_DEV_INFO& adapter, uint32_t connected);
// Any driver thread. Tells NDIS that sends may resume.
void osIndicateSendResourcesAvailable(WLAN_DEV_INFO& adapter);

} // namespace zel
