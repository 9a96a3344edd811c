#pragma once
// Periodic calibration and the noise-immunity poll. The timer's callback runs on
// the common thread at PASSIVE_LEVEL; it opens a wake bracket only when something
// is due.

#include <cstdint>

namespace zel {

struct ZelDevice;

inline constexpr uint32_t calLongIntervalMs = 30'000;
inline constexpr uint32_t calShortIntervalMs = 1'000;
inline constexpr uint32_t calAniIntervalMs = 100;
inline constexpr uint32_t calValidityIntervalMs = 1'200'000;

// The calibration timer's callback; the argument is the device.
void zel_calibrate(void* device);
// Any IRQL; pure. The timer's period for the device's state: the noise-immunity
// poll's when it runs, else the long calibration's, never longer than the short
// calibration's while the calibration is not done.
uint32_t zel_calibrate_period(const ZelDevice& device);
// Common thread. Stamps the long, short and poll times with now and arms the timer.
void zel_calibrate_start(ZelDevice* device);

} // namespace zel
