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

// Device operations of the operations table.
uint32_t zel_tx_aggr_may_start(ZelDevice* device, ZelNode* node, uint32_t tid);
void zel_tx_addba_params_set(ZelDevice* device, ZelNode* node, uint16_t bufferSize, uint32_t timeout);
uint32_t zel_tx_aggr_density_get(ZelDevice* device, ZelNode* node, uint8_t density);
void zel_addba_req_build(ZelDevice* device, ZelNode* node, uint32_t tid, uint8_t* paramSet, uint8_t* timeout, uint8_t* startSeq, uint32_t value);
void zel_addba_resp_rx_handle(ZelDevice* device, ZelNode* node, uint16_t status, const uint8_t* paramSet, uint16_t timeout);
void zel_tx_node_aggr_reset(ZelDevice* device, ZelNode* node);
uint16_t zel_tx_tid_start_seq(ZelDevice* device, ZelNode* node, uint32_t tid);
void zel_aggr_stop_by_dir(ZelDevice* device, ZelNode* node, uint32_t tid, uint32_t direction);

// The transmit side of a node's life. PASSIVE_LEVEL, on the station's threads.
void zel_tx_node_prepare(ZelDevice* device, ZelNode* node);
void zel_tx_node_timers_stop(ZelDevice* device, ZelNode* node);
void zel_tx_node_release(ZelDevice* device, ZelNode* node);
// Holds the node's traffic identifiers, and lets them go again.
void zel_tx_node_hold(ZelDevice* device, ZelNode* node);
void zel_tx_node_release_hold(ZelDevice* device, ZelNode* node);
// Ends transmit aggregation of one traffic identifier.
void zel_tx_aggr_stop(ZelDevice* device, ZelNode* node, uint32_t tid);

} // namespace zel
