#pragma once
// The Bluetooth coexistence records the device layer hands to HAL methods 152 and
// 153: the board's coexistence wiring and settings, and one row of the scheme table.

#include <cstdint>

namespace zel {

// The coexistence mode of the wiring: off, or the three-wire scheme; every other
// nonzero value is a two-wire scheme.
inline constexpr uint8_t halBtCoexOff = 0;
inline constexpr uint8_t halBtCoexThreeWire = 4;

struct HalBtCoexInfo {
    uint32_t module;            // which scheme row the board uses
    uint8_t mode;
    uint8_t btActivePin;
    uint8_t btPriorityPin;
    uint8_t wlanActivePin;
    uint8_t polarity;
    uint32_t singleAntenna;     // 1: Bluetooth and WLAN share one antenna
    uint8_t isolation;          // dB between the two antennas
    uint32_t spare;
    uint8_t dutyCycle;
    uint8_t period;
};

// Eight words of one scheme row; only their low bits reach the chip.
inline constexpr unsigned halBtCoexConfigWords = 8;
struct HalBtCoexConfig {
    uint32_t word[halBtCoexConfigWords];
};

} // namespace zel
