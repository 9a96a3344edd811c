#pragma once
#include <cstdint>
// Transmit completion of the hardware queues.

namespace zel {

struct ZelDevice;

// Common thread. Runs the completion of every set-up queue the HAL reports.
void zel_tx_done_service(ZelDevice* device);

// Device operations of the operations table.
void zel_tx_flush(ZelDevice* device);

} // namespace zel
