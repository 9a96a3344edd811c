#pragma once
// The LEAP client.

namespace zel {

struct WLAN_DEV_INFO;

// Common thread: the LEAP exchange timed out.
void leapTimeout(WLAN_DEV_INFO& adapter);

} // namespace zel
