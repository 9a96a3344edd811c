#pragma once
// Transmit aggregation state of a node's traffic identifiers, as the transmit
// road reads it.

#include <cstdint>

#include "common/lmac/device/core/descdma.h"
#include "common/lmac/device/core/timer.h"

namespace zel {

struct ZelDevice;
struct ZelNode;
struct zel_tx_ac;

inline constexpr unsigned txTidCount = 16;
inline constexpr unsigned txAcCount = 4;
inline constexpr uint32_t txWindowSlots = 128;
inline constexpr uint16_t txSeqModulo = 4096;
inline constexpr uint16_t txWindowDefault = 64;
inline constexpr uint32_t addbaTimeoutMs = 200;
inline constexpr uint32_t addbaAttemptsMax = 10;
inline constexpr uint16_t addbaStatusNone = 1;

// Session flags of zel_tx_tid::sessionFlags.
namespace txsession {
inline constexpr uint32_t Active = 1u << 0;
inline constexpr uint32_t AmsduAllowed = 1u << 1;   // the peer takes A-MSDUs inside A-MPDUs
} // namespace txsession

// One traffic identifier of a node. The lists, the pause count, the window and the
// frame queue are guarded by the lock of the identifier's hardware queue; the
// pending word changes only by compare-and-exchange.
struct zel_tx_tid {
    uint32_t tid;
    uint16_t windowStart;      // 12 bits: the oldest subframe not yet released
    uint16_t nextSeq;          // 12 bits
    uint16_t windowSize;
    uint32_t head;             // window slot indices
    uint32_t tail;
    uint32_t scheduled;        // on its access category's list
    uint32_t paused;           // not served while above 0
    uint32_t teardownPending;  // a stopped session still has subframes out
    zel_buf_list frames;       // runs of buffers, one run a frame
    zel_tx_tid* next;          // on the access category's list
    zel_tx_tid** prevLink;
    ZelNode* node;
    zel_tx_ac* ac;
    zel_buf* window[txWindowSlots];
    uint32_t sessionFlags;     // txsession
    uint32_t addbaPending;
    zel_timer addbaTimer;
    uint32_t addbaAttempts;
    uint16_t addbaStatus;      // addbaStatusNone, or the status of the last response
};

// One access category of a node, scheduled on its hardware queue.
struct zel_tx_ac {
    uint32_t scheduled;        // on the hardware queue's list
    uint32_t hwq;
    uint32_t spare;
    zel_tx_ac* next;
    zel_tx_ac** prevLink;
    zel_tx_tid* tidFirst;
    zel_tx_tid** tidLast;
    uint32_t spare2;
};

// The node's transmit aggregation state.
struct ZelTxNodeAggr {
    zel_tx_tid tids[txTidCount];
    zel_tx_ac acs[txAcCount];
    uint16_t maxAmpduLength;   // the peer's; the device's at node set-up
    uint16_t mpduSpacing;      // the peer's minimum MPDU start spacing, us
    uint8_t density;
};

// The ADDBA response timer's handler (common thread); nonzero, so it does not re-arm.
uint32_t zel_addba_timer(void* tid);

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
// PASSIVE_LEVEL, no queue lock held (it tells the target). With teardown pending:
// ends the session once the window is empty; true when it did.
bool zel_tx_tid_teardown_finish(ZelDevice* device, ZelNode* node, uint32_t tid);

// Under the lock of the identifier's hardware queue.
// A frame of the identifier leaves unaggregated: the window start moves on by one.
void zel_tx_tid_window_step(ZelDevice* device, ZelNode* node, uint32_t tid);
// A new frame whose first buffer is given, for an identifier that owns its frames.
void zel_tx_aggr_tid_send(ZelDevice* device, zel_txq* queue, zel_buf* first);
// Releases a completed subframe from the window.
void zel_tx_window_release(ZelDevice* device, ZelNode* node, uint32_t tid, uint16_t sequence);
// Puts subframes to retransmit back at the head of the identifier's queue, in
// order, and schedules the identifier.
void zel_tx_tid_requeue(ZelDevice* device, ZelNode* node, uint32_t tid, zel_buf_list& frames);
// Any IRQL; pure. Pad delimiters after the subframe `frame` of an aggregate whose
// first subframe (and rate) is `first`: for short frames, for encryption and for
// the peer's minimum MPDU start spacing.
uint32_t zel_tx_aggr_delimiters(const ZelDevice* device, const ZelNode* node, const zel_buf* first,
                                const zel_buf* frame);
// Takes every access category and identifier off the queue and empties each.
void zel_hwq_empty_tids(ZelDevice* device, zel_txq* queue);

} // namespace zel
