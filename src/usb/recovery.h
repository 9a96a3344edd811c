#pragma once
// The recovery thread: deferred transmit packing, stall checks, throughput figures
// and the reload of a lost target. PASSIVE_LEVEL.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;

// 0, or non-zero when the thread cannot be had.
int usbRecoveryThreadStart(WLAN_DEV_INFO& adapter);
// 0, or non-zero on failure.
int usbRecoveryThreadStop(WLAN_DEV_INFO& adapter);

struct OS_DEV_INFO;
// Any IRQL up to DISPATCH_LEVEL. Marks the target lost; the recovery thread reloads it.
void usbMarkTargetLost(OS_DEV_INFO& os);

// One for the driver. While set, the host-target receive handler reports a target
// restart; the D3 transition clears it before the device goes down and a D0
// resume sets it again.
extern uint8_t targetWatchFlag;

} // namespace zel
