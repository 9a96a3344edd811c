#pragma once
// The station's MAC management.

namespace zel {

struct WLAN_DEV_INFO;

// Common thread: the MLME timer's callback.
void wlanMlmeTimeout(WLAN_DEV_INFO& adapter);

} // namespace zel
