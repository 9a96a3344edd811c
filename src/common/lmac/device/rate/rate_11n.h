#pragma once
// The 11n rate-control algorithm of the qn3300 family. Per node a list of valid rows,
// sorted by rate, filtered by the node's streams, width, guard interval and
// space-time block coding; four retry series step down that list from the row of
// best expected throughput, and above a per-node ceiling one row at a time is probed.
// Same calling rules as rate_ctrl.h.

#include <cstdint>

#include "common/lmac/device/rate/rate_ctrl.h"

namespace zel {

// The retry counts' packet-error rates, percent, by retries (more count as the last).
inline constexpr uint8_t rcRetryPerTable11n[] = {0, 25, 50, 75, 80, 83, 85, 87, 88, 90};

// Keeps the node's capability word and stream flags, then sets up its rates.
uint32_t rcNewAssoc11n(const ZelDevice& device, RateCtrlNode& node, const Rc11nTable& table, uint32_t newNode,
                       uint32_t capabilities, const uint8_t* legacyRates, const uint8_t* mcsRates);
void rcRateSetInit11n(RateCtrlNode& node, const Rc11nTable& table, const uint8_t* legacyRates,
                      const uint8_t* mcsRates);
// The chosen row; `probe` says whether it is a probe.
uint8_t rcRateFind11n(ZelDevice& device, RateCtrlNode& node, const Rc11nTable& table, uint32_t priorityClass,
                      bool probeAllowed, uint32_t& probe, bool lowest);
void rcRateFindSeries11n(ZelDevice& device, RateCtrlNode& node, const Rc11nTable& table, uint32_t priorityClass,
                         uint32_t totalTries, uint32_t seriesCount, uint32_t findFlags,
                         zel_rate_series (&series)[rcSeriesMax], uint32_t& probe, bool lowest);
void rcTxComplete11n(ZelDevice& device, RateCtrlNode& node, const Rc11nTable& table, const RateTxStatus& status,
                     const zel_rate_series (&series)[rcSeriesMax], uint32_t priorityClass, uint32_t frameCount,
                     uint32_t unackedCount);
void rcUpdate11n(ZelDevice& device, RateCtrlNode& node, const Rc11nTable& table, uint32_t priorityClass,
                 int32_t row, RcUpdate status, uint32_t tries, int8_t ackRssi, uint32_t frameCount,
                 uint32_t unackedCount);

} // namespace zel
