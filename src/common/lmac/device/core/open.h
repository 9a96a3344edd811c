#pragma once
// Open, stop, suspend and the interrupt operations of the device object. Each runs
// at PASSIVE_LEVEL on a driver thread (common, send or recovery thread); the ones
// that touch the chip open a wake bracket, and chip resets hold the second lock.

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct HalChannelSummary;

// NDIS_STATUS_SUCCESS, or NDIS_STATUS_FAILURE when the HAL's reset failed (the
// device stays invalid).
NDIS_STATUS zel_open(ZelDevice* device, HalChannelSummary* channel);
// Interrupts off, beacons stopped, receive stopped and the PHY off. 0.
int zel_stop_locked(ZelDevice* device);
// Power save left and LEDs off first, then zel_stop_locked. 0.
int zel_stop(ZelDevice* device);
// 0, or NDIS_STATUS_FAILURE for an invalid device (nothing changed).
NDIS_STATUS zel_suspend(ZelDevice* device);
// The next host-target open initialises chip and target again. 0.
int zel_mark_target_reset(ZelDevice* device);

void zel_enable_intr(ZelDevice* device);
void zel_disable_intr(ZelDevice* device);
// What zel_intr made of the interrupt status.
enum class IntrResult : int32_t { Handled = 0, Deferred = 1, NotOurs = 2 };
IntrResult zel_intr(ZelDevice* device);
void zel_handle_intr(ZelDevice* device);

} // namespace zel
