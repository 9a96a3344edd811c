#pragma once
// The radio switch and the link quality the LED and the OIDs report. The switch
// routines themselves are declared with the stop paths (teardown.h).

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;

// Any thread. 1 while the radio runs, 0 while it is switched off.
uint8_t zelDrvRadioIsOn(const WLAN_DEV_INFO& adapter);

// The quality the link reports while connected: 0..100.
inline constexpr int32_t signalQualityNotConnected = 111;
// Pure. The quality of an averaged RSSI (in 1/128 dB above the noise) over a noise
// floor in dBm (a floor that is not negative means unmeasured: -96 is taken).
int32_t signalQualityFrom(int32_t noiseFloorDbm, int32_t rssiTimes128);
// Any thread. 0..100, or signalQualityNotConnected while the media is disconnected.
int32_t computeSignalQuality(WLAN_DEV_INFO* adapter);
// Any thread. 1 with the quality in `out` while connected; 0 with
// signalQualityNotConnected in `out` when not; -1 for a missing adapter or `out`.
int getSignalQuality(WLAN_DEV_INFO* adapter, int32_t* out);

} // namespace zel
