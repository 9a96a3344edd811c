#pragma once
// Status indications of the station towards NDIS.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;

// Common thread. Indicates the first `count` entries of the adapter's PMKID
// candidate list.
void osIndicateWpa2PreauthList(WLAN_DEV_INFO& adapter, uint32_t count);

} // namespace zel
