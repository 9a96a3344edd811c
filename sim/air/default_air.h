#pragma once
// The air the main job scans: three access points on 2.4 and 5 GHz channels, one
// with WPA2-PSK and HT, one open 11g network, one with WPA-PSK and HT at 40 MHz.

#include <vector>

#include "sim/air/access_point.h"

namespace zelsim::air {

inline std::vector<AccessPointConfig> defaultAccessPoints()
{
    return {
        {.bssid = {0x02, 0x5a, 0x00, 0x00, 0x00, 0x06},
         .ssid = "home",
         .channel = {2437},
         .ht = true,
         .wmm = true,
         .country = "US",
         .security = Security::Wpa2Psk,
         .signal = -48,
         .tsfStart = 1'000'003},
        {.bssid = {0x02, 0x5a, 0x00, 0x00, 0x00, 0x01},
         .ssid = "cafe",
         .channel = {2412},
         .security = Security::Open,
         .signal = -67,
         .tsfStart = 7'000'011},
        {.bssid = {0x02, 0x5a, 0x00, 0x00, 0x00, 0x24},
         .ssid = "office",
         .channel = {5180, width40, true},
         .ht = true,
         .streams = 2,
         .wmm = true,
         .country = "US",
         .security = Security::WpaPsk,
         .signal = -59,
         .tsfStart = 3'000'029},
    };
}

} // namespace zelsim::air
