#pragma once
// The recovery thread: deferred transmit packing, stall checks, throughput figures
// and the reload of a lost target. PASSIVE_LEVEL.

namespace zel {

struct WLAN_DEV_INFO;

// 0, or non-zero when the thread cannot be had.
int usbRecoveryThreadStart(WLAN_DEV_INFO& adapter);
// 0, or non-zero on failure.
int usbRecoveryThreadStop(WLAN_DEV_INFO& adapter);

} // namespace zel
