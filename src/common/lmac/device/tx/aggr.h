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

// What the device's own transmit path and its completion ask of a traffic
// identifier. Any IRQL up to DISPATCH_LEVEL.
struct zel_txq;
struct zel_buf;
struct zel_buf_list;
// True while the identifier has a block-ack session or an ADDBA request pending.
bool zel_tx_tid_owns_frames(ZelDevice* device, ZelNode* node, uint32_t tid);
// True while its session is active and the peer takes A-MSDUs inside A-MPDUs.
bool zel_tx_tid_amsdu_allowed(ZelDevice* device, ZelNode* node, uint32_t tid);
// The identifier's next sequence number, which then moves on (modulo 4,096); and
// the step back for a frame that never left.
uint16_t zel_tx_tid_seq_next(ZelDevice* device, ZelNode* node, uint32_t tid);
void zel_tx_tid_seq_return(ZelDevice* device, ZelNode* node, uint32_t tid);
// True while a stopped session still has subframes in its window.
bool zel_tx_tid_teardown_pending(ZelDevice* device, ZelNode* node, uint32_t tid);
// Resume; pause and ask the station for a BlockAckReq at the window start.
void zel_tx_tid_release_hold(ZelDevice* device, ZelNode* node, uint32_t tid);
void zel_tx_tid_hold(ZelDevice* device, ZelNode* node, uint32_t tid);

// Under the lock of the identifier's hardware queue.
// A frame of the identifier leaves unaggregated: the window start moves on by one.
void zel_tx_tid_window_step(ZelDevice* device, ZelNode* node, uint32_t tid);
// A new frame whose first buffer is given, for an identifier that owns its frames.
void zel_tx_aggr_tid_send(ZelDevice* device, zel_txq* queue, zel_buf* first);
// Releases a completed subframe from the window.
void zel_tx_window_release(ZelDevice* device, ZelNode* node, uint32_t tid, uint16_t sequence);
// With teardown pending: ends the session once the window is empty; true when it did.
bool zel_tx_tid_teardown_finish(ZelDevice* device, ZelNode* node, uint32_t tid);
// Puts subframes to retransmit back at the head of the identifier's queue, in
// order, and schedules the identifier.
void zel_tx_tid_requeue(ZelDevice* device, ZelNode* node, uint32_t tid, zel_buf_list& frames);
// Takes every access category and identifier off the queue and empties each.
void zel_hwq_empty_tids(ZelDevice* device, zel_txq* queue);

} // namespace zel
