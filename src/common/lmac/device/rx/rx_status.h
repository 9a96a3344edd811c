#pragma once
// The receive status that goes up with every received frame to the receive
// indication of the glue. Both receive roads fill it: the host-target receive
// tasklet from the target's receive header, and the device's own receive ring
// from the hardware descriptor. Internal; its layout is the compiler's.

#include <cstdint>

namespace zel {

// Bits of ZelRxStatus::flags.
namespace rxflag {
inline constexpr uint32_t CrcError = 1u << 0;
inline constexpr uint32_t MicError = 1u << 1;
inline constexpr uint32_t DecryptError = 1u << 2;
inline constexpr uint32_t RssiValid = 1u << 3;
inline constexpr uint32_t ChainRssiValid = 1u << 4;
inline constexpr uint32_t ExtChainRssiValid = 1u << 5;
inline constexpr uint32_t Width40 = 1u << 6;
inline constexpr uint32_t ShortGi = 1u << 7;
inline constexpr uint32_t HalFlag80 = 1u << 8;
} // namespace rxflag

// The combined RSSI less this is the signal the station sees.
inline constexpr uint8_t rxSignalOffset = 95;

struct ZelRxStatus {
    uint64_t tsf;
    uint8_t rssi;        // combined
    uint8_t rssiCtl[3];  // control-channel chains
    uint8_t rssiExt[3];  // extension-channel chains
    uint8_t signal;      // combined RSSI less rxSignalOffset
    uint8_t rateIndex;   // the hardware rate byte of the device's rate map
    uint8_t rateCode;
    uint32_t rateKbps;
    uint32_t flags;      // rxflag
    uint32_t reserved;
};

} // namespace zel
