#pragma once
// Periodic calibration. Common thread.

namespace zel {

// The calibration timer's callback; the argument is the device.
void zel_calibrate(void* device);

} // namespace zel
