#pragma once
// The link speed NDIS is told, in units of 100 bit/s.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;

// Common thread. Works the speed out from the link, or from the configured bands
// when there is none; the first answer after start-up is capped at 54 Mbit/s.
// Keeps the answer in lastLinkSpeed.
uint32_t linkSpeed(WLAN_DEV_INFO& adapter);

} // namespace zel
