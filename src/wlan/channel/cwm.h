#pragma once
// Channel-width management (20/40 MHz).

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;

// PASSIVE_LEVEL. 0 on success.
int cwm_attach(WLAN_DEV_INFO& adapter);
void cwm_detach(WLAN_DEV_INFO& adapter);
// The station's state changed (6: stop).
void zel_cwm_newstate(WLAN_DEV_INFO& adapter, uint32_t state);

} // namespace zel
