#pragma once
// Transmit completion of the hardware queues, and their draining.
//
// Completion runs on whichever thread serves the device's deferred interrupt work;
// the transmit path can run alongside and the two meet at the queue locks. Upcalls
// run with no queue lock held, except while a drain empties the traffic
// identifiers scheduled on its queue. The drains run at PASSIVE_LEVEL inside the
// caller's wake bracket.

#include <cstdint>

namespace zel {

struct ZelDevice;
struct zel_txq;
struct zel_buf;
struct zel_buf_list;

// Device operation 42. Runs the completion of every set-up queue the HAL reports.
void zel_tx_done_service(ZelDevice* device);
// Device operation 43. Drains every queue under the device lock, with the chip awake.
void zel_tx_flush(ZelDevice* device);

// One queue's finished frames; the number acknowledged. Takes the queue's lock.
uint32_t zel_tx_processq(ZelDevice* device, zel_txq* queue);
// No queue lock held. Completes one frame upward and returns `list` to the pool.
void zel_tx_buf_done(ZelDevice* device, zel_buf* first, zel_buf_list& list, bool delivered);
// No queue lock held. Completes an aggregate or a frame of a block-ack window.
void zel_tx_aggr_done(zel_buf* first, ZelDevice* device, zel_txq* queue, zel_buf_list& list, bool delivered);
// Subframes of the frame or aggregate that the block-ack bitmap leaves unacknowledged.
uint32_t zel_tx_aggr_unacked_count(const zel_buf* first, bool delivered);

// Drain every set-up queue; with keepStatus 0 each frame's status is marked flushed.
void zel_hwq_stop_all(ZelDevice* device, uint32_t keepStatus);

// The transmit completion entry of the interrupt path.
void zel_tx_done_entry(ZelDevice* device);

} // namespace zel
