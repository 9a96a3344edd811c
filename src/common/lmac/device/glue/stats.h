#pragma once
// The device's counters gathered into the station's statistics. Common thread.

#include <cstdint>

namespace zel {

struct DevGlueHandle;
struct WLAN_CHANNEL;
struct ZelTargetStats;
struct ZelMibCycleCounts;

// Refills the joined BSS node's MAC statistics from the device's per-mode blocks.
void macStatsGather(DevGlueHandle* glue);
// Copies the device's counters into the own node's statistics block.
void devStatsCopy(DevGlueHandle* glue);
inline constexpr unsigned devPhyReportWords = 47;
inline constexpr uint32_t devPhyNotAvailable = 65535;
void devPhyStatsReport(DevGlueHandle* glue, uint32_t (&report)[devPhyReportWords]);
void devTargetStatsGet(DevGlueHandle* glue, ZelTargetStats* out);
uint32_t devUpdateMibMacStats(DevGlueHandle* glue);
void devMibCycleCountsGet(DevGlueHandle* glue, ZelMibCycleCounts* out);
void devClearMibCounters(DevGlueHandle* glue);
// On success the clock rate, noise floor (dBm) and CCA reading; else `out` is left.
struct DevChanPhyInfo {
    uint8_t clockRate;
    int32_t noiseFloor;
    uint8_t cca;
};
void devChanPhyInfoGet(DevGlueHandle* glue, WLAN_CHANNEL* channel, DevChanPhyInfo* out);
uint32_t devPhyObservationGet(DevGlueHandle* glue);

} // namespace zel
