#pragma once
// The station's key table.

namespace zel {

struct WLAN_DEV_INFO;

// Any thread. True when the default transmit key is set and installed.
bool keyTableTxKeyInstalled(const WLAN_DEV_INFO& adapter);

} // namespace zel
