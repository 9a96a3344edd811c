#pragma once
// Slow antenna diversity and antenna combining. PASSIVE_LEVEL.

#include <cstdint>

namespace zel {

struct ZelDevice;

struct ZelSlowAntDiv {
    uint32_t running;
};
struct ZelAntComb {
    uint32_t mode;
};

void zel_slow_ant_div_init(ZelSlowAntDiv* state, ZelDevice* device, uint8_t threshold, uint32_t minDwellMs,
                           uint32_t settleMs);
void zel_ant_comb_init(ZelAntComb* state, ZelDevice* device);
// Slow antenna diversity for the BSS, and its end.
void zel_slow_ant_div_start(ZelSlowAntDiv* state, const uint8_t* bssid);
void zel_slow_ant_div_stop(ZelSlowAntDiv* state);
// Common thread. Gives a received frame's target receive header to the
// antenna-combining statistics.
struct HtcRxHeader;
void zel_ant_comb_rx(ZelDevice* device, const HtcRxHeader* header);
// Common thread. A received beacon with a valid RSSI, for slow antenna diversity.
struct HalRxStatus;
void zel_slow_ant_div(ZelSlowAntDiv* state, const uint8_t* header, const HalRxStatus* status);

} // namespace zel
