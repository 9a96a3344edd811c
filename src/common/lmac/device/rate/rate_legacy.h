#pragma once
// The legacy rate-control algorithm of the older chip family: per row an RSSI
// threshold and a packet-error rate, the choice among the rows the recent ACK RSSI
// reaches, and the retry series from the row's schedule. Same calling rules as
// rate_ctrl.h.

#include <cstdint>

#include "common/lmac/device/rate/rate_ctrl.h"

namespace zel {

// Resets the node's rate state for a new association in `mode`.
void rcRateSetInit(RateCtrlDevice& rate, RateCtrlNode& node, const uint8_t* legacyRates, DevMode mode);
// Fills the series of one frame, from the fixed row when one is set.
void rcSeriesFind(ZelDevice& device, RateCtrlNode& node, uint32_t shortPreamble, uint32_t frameLength,
                  zel_rate_series (&series)[rcSeriesMax], bool lowest);
void rcTxComplete(ZelDevice& device, RateCtrlNode& node, const RateTxStatus& status,
                  const zel_rate_series (&series)[rcSeriesMax]);
// The node's PER at a rate; 100 when the mode has no table.
uint8_t rcPerLookup(ZelDevice& device, RateCtrlNode* node, uint32_t kbps);

} // namespace zel
