#pragma once
// How the radio uses its antennas on receive.
//
// Slow diversity, on station interfaces: once associated, it follows the access
// point's beacons. If the weakest chain drops under a threshold, the other antenna
// configuration of the board gets a trial for a settle time, and whichever the
// per-chain RSSI favours is kept.
//
// Combining, on chips with a main and an alternate LNA setting: the per-frame RSSI
// statistics steer both settings and the fast-diversity bias now and then.
//
// Both live on the common thread inside the receive tasklets. The interface
// operations start and stop them; the receive side shares nothing with them but
// the running byte, so neither takes a lock.

#include <cstdint>
#include <span>

namespace zel {

struct ZelDevice;
struct HalRxStatus;
struct HtcRxHeader;

inline constexpr unsigned antDivChains = 3;
inline constexpr unsigned antDivConfigsMax = 2;
inline constexpr unsigned lnaConfigs = 4;
inline constexpr unsigned antCombQuickSteps = 3;

enum class AntDivPhase : uint32_t { Dwell = 0, Probe = 1 };

struct ZelSlowAntDiv {
    ZelDevice* device;
    uint8_t running;              // 1 between start and stop
    AntDivPhase phase;
    uint8_t count;                // antenna configurations, at most antDivConfigsMax
    uint8_t current;              // configuration now programmed
    uint8_t origin;               // in use when probing began; after a choice, the chosen one
    int8_t threshold;             // RSSI below which probing begins
    uint32_t minDwellUs;
    uint32_t settleUs;
    int8_t samples[antDivChains][antDivConfigsMax];  // last beacon RSSI of each chain under each configuration
    uint64_t sampleTsf[antDivConfigsMax];
    uint64_t phaseStart;          // TSF
    uint8_t bssid[6];
};

struct ZelAntComb {
    ZelDevice* device;
    uint16_t evaluations;         // since the last scan decision
    uint16_t frames;              // counted since the last evaluation
    uint8_t scanning;             // a scan over the LNA configurations runs
    uint8_t quickScan;            // the three-step quick scan runs
    int32_t mainSum;
    int32_t altSum;
    int32_t altCount;             // frames received on another configuration than the main one
    int32_t mainCount;
    int8_t configRssi[lnaConfigs];  // averages recorded during scans, by LNA configuration
    int8_t quickMainAverage;
    int8_t firstProbeAltAverage;
    int8_t secondProbeAltAverage;
    uint8_t altGood;              // at the last scan decision, more than 30 percent went to the alternate
    uint32_t lastEvaluationMs;    // system up-time
    int8_t quickStep;
    uint8_t quickConfigs[antCombQuickSteps];  // main, first alternate, second alternate
    uint8_t firstProbeGood;
    uint8_t secondProbeGood;
};

// PASSIVE_LEVEL, device attach. Slow diversity only when the configuration enables
// it; antenna combining always.
void zel_slow_ant_div_init(ZelSlowAntDiv* state, ZelDevice* device, uint8_t threshold, uint32_t minDwellMs,
                           uint32_t settleMs);
void zel_ant_comb_init(ZelAntComb* state, ZelDevice* device);

// PASSIVE_LEVEL, from the station interface's up (with `count` antenna
// configurations, above 1) and down or listen.
void zel_slow_ant_div_start(ZelSlowAntDiv* state, uint32_t count, const uint8_t* bssid);
void zel_slow_ant_div_stop(ZelSlowAntDiv* state);

// Common thread. A received beacon with a valid RSSI: `frame` is the 802.11 frame.
void zel_slow_ant_div(ZelSlowAntDiv* state, std::span<const uint8_t> frame, const HalRxStatus* status);
// Any IRQL; pure. The index of the largest value (the first of equal ones) and the
// sum of every value's distance below it; nothing for an empty array.
void zel_slow_ant_div_best(const int8_t* values, uint32_t count, uint8_t* index, uint16_t* spread);

// Common thread. A frame of the host-target receive road, by its receive header,
// on a chip that combines antennas.
void zel_ant_comb_rx(ZelAntComb* state, const HtcRxHeader* header);

} // namespace zel
