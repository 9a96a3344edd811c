#pragma once
// The MAC's statistics counters as the counter methods hand them to the device
// layer. Internal; their layout is the compiler's.

#include <cstdint>

namespace zel {

inline constexpr unsigned halMibCounterCount = 5;

// The accumulated MIB counters, in the order of their registers 0x8090, 0x808c,
// 0x8088, 0x8094 and 0x8098; the hardware meaning of each is its register's.
struct HalMibStats {
    uint32_t counters[halMibCounterCount];
};

// One reading of the cycle counters, with a flag for each of the two frame
// counters that moved while they were read.
struct HalMibCycleCounts {
    uint32_t txFrames;      // 0x80ec
    uint32_t rxFrames;      // 0x80f0
    uint32_t rxClear;       // 0x80f4: cycles the medium was busy
    uint32_t cycles;        // 0x80f8
    uint8_t rxFramesMoved;
    uint8_t txFramesMoved;
};

} // namespace zel
