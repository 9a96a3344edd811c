#pragma once
// What the interface and node operations see around them: a clock and a timer the
// case reads, memory that counts and can fail, and doubles of rate control, the
// transmit and receive node state, beacons and the WMI commands, each recording
// its calls in order.

#include <cstdint>
#include <string>
#include <vector>

namespace zel::test {

struct VapWorld {
    uint32_t nowMs = 5000;
    bool allocationFails = false;
    bool rateVapFails = false;
    bool rateNodeFails = false;
    uint32_t beaconStatus = 0;
    uint32_t aniWord = 0;           // the HAL's noise-immunity enable
    int32_t live = 0;               // allocations not freed
    uint32_t wakeDepth = 0;
    uint32_t wakeEntries = 0;
    std::vector<uint32_t> timerPeriods;  // arms of the calibration timer
    uint32_t timerCancels = 0;
    std::vector<std::string> calls;      // the doubles' names, in order
    std::vector<uint32_t> configParams;  // ids set
    std::vector<uint16_t> rateUpdates;   // node index of each RC_RATE_UPDATE
};
extern VapWorld vapWorld;

inline bool called(const std::string& name)
{
    for (const std::string& call : vapWorld.calls)
        if (call == name)
            return true;
    return false;
}

} // namespace zel::test
