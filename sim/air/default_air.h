#pragma once
// The air the main job scans: five access points on 2.4 and 5 GHz channels, one
// with WPA2-PSK and HT, one open 11g network, one with WPA-PSK and HT at 40 MHz,
// and two 11g networks with static WEP keys, of 40 and of 104 bits.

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
        {.bssid = {0x02, 0x5a, 0x00, 0x00, 0x00, 0x0b},
         .ssid = "attic",
         .channel = {2412},
         .security = Security::Wep,
         .signal = -72,
         .tsfStart = 5'000'017,
         .wepKeys = {{0x5a, 0x3c, 0x96, 0x0f, 0xe1}}},
        {.bssid = {0x02, 0x5a, 0x00, 0x00, 0x00, 0x0d},
         .ssid = "garage",
         .channel = {2437},
         .security = Security::Wep,
         .signal = -75,
         .tsfStart = 9'000'023,
         .wepKeys = {{0x6b, 0x2e, 0x91, 0x44, 0x0c, 0xd7, 0x38, 0xa5, 0x72, 0x1f, 0xe6, 0x59, 0x83}}},
    };
}

} // namespace zelsim::air
