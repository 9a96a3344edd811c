#pragma once
// What the device can do while the host sleeps. PASSIVE_LEVEL.

namespace zel {

struct WLAN_DEV_INFO;

// Records whether the device can wake on wireless; -1 on failure.
int powerWowCapsInit(WLAN_DEV_INFO& adapter);

} // namespace zel
