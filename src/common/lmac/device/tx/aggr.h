#pragma once
// Transmit aggregation state of a node's traffic identifiers, as the transmit
// road reads it.

#include <cstdint>

namespace zel {

struct ZelDevice;
struct ZelNode;

// Any IRQL up to DISPATCH_LEVEL. True when the traffic identifier of the node has
// aggregation on at the target.
bool zel_tx_tid_aggr_on(ZelDevice* device, ZelNode* node, uint8_t tid);

} // namespace zel
