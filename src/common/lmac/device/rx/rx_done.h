#pragma once
// Receive completion of the device's receive descriptors.

#include <cstdint>

namespace zel {

struct ZelDevice;

// Common thread. The receive loop; with flush set every frame is freed.
void zel_rx_done_service(ZelDevice* device, uint32_t flush);

// The receive completion entry of the interrupt path.
void zel_rx_done_entry(ZelDevice* device);

} // namespace zel
