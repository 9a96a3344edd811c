#pragma once
// The station's short-term RSSI window. Common thread; no lock.

namespace zel {

struct WLAN_DEV_INFO;

// The poll's check of the last window: whether the signal held steady.
void cservRssiStableCheck(WLAN_DEV_INFO& adapter);

} // namespace zel
