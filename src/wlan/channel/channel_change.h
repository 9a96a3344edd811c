#pragma once
// Channel change and chip reset of the station. PASSIVE_LEVEL; waits for the
// hardware.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;

// Resets the chip on the current channel.
void wlanChipReset(WLAN_DEV_INFO& adapter, uint32_t flags, uint32_t reason);

} // namespace zel
