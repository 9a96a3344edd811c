#pragma once
// What the device can do while the host sleeps: wake-on-wireless. PASSIVE_LEVEL.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;

// NDIS's thread, at initialise. Records whether the device can wake on wireless
// (activeConfig.wowCapable); 0, or -1 without a device to ask.
int powerWowCapsInit(WLAN_DEV_INFO& adapter);

// Under the power lock, on the way into and out of the off mode. Entering arms
// wake-on-wireless: 0, or -1 when no wake event is configured, the medium is not
// connected, the station runs an independent BSS or the device refuses. Leaving
// lets the device wake under the same conditions; the device's answer, or 0.
int powerWowEnter(WLAN_DEV_INFO& adapter);
uint32_t powerWowLeave(WLAN_DEV_INFO& adapter);

} // namespace zel
