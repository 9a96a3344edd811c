#pragma once
// The Cisco client extensions' context. PASSIVE_LEVEL.

namespace zel {

struct WLAN_DEV_INFO;

// Allocates and sets up CCX_INFO; 0, or non-zero on failure.
int ccxAttach(WLAN_DEV_INFO& adapter);
void ccxDetach(WLAN_DEV_INFO& adapter);

} // namespace zel
