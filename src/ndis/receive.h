#pragma once
// Receive hand-off to NDIS.

namespace zel {

struct WLAN_DEV_INFO;

// Any thread. While receive is blocked every received frame is dropped: the radio
// is off, the adapter halts, or the chip is being reset.
void rxEnable(WLAN_DEV_INFO& adapter);
void rxDisable(WLAN_DEV_INFO& adapter);

} // namespace zel
