#pragma once
// Block-ack reordering, receive side. While a peer holds a block-ack session with us
// as recipient, the QoS data of that traffic identifier passes a reorder window of
// up to 64 frames (a ring of 128 slots) before the station sees it: frames ahead of
// a gap wait, duplicates and old frames are dropped, a BlockAckReq moves the window
// and a frame that waited 40 ms is let go.
//
// Locks. Each traffic identifier's lock (a UsbLock: PASSIVE_LEVEL) serialises
// everything that touches its record. A wait that times out after 20 seconds prints
// the waiter and gives up what it came to do: a frame is dropped, a request goes
// unanswered, a teardown leaves the ring to the holder; nothing changes unlocked. The
// reorder timer takes the device lock before it; nothing else here
// takes the device lock. Frames are handed upward with the lock held, in order.

#include <cstdint>

#include "base/lock.h"
#include "common/lmac/device/core/timer.h"
#include "common/lmac/device/rx/rx_status.h"
#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct ZelNode;
struct NBUF_DESC;

inline constexpr unsigned rxTidCount = 16;
inline constexpr unsigned rxReorderSlots = 128;
inline constexpr uint16_t rxReorderWindowMax = 64;
inline constexpr uint32_t rxReorderTimeoutMs = 40;

// ADDBA status codes this side answers with.
inline constexpr uint16_t addbaStatusSuccess = 0;
inline constexpr uint16_t addbaStatusDeclined = 37;

// Results of the frame input: the frame was kept or dropped here (8), a
// BlockAckReq was handled (4), or the frame was freed as malformed (-1). A frame
// passed straight up returns the receive-subframe upcall's answer.
inline constexpr int rxReorderTaken = 8;
inline constexpr int rxReorderBarDone = 4;
inline constexpr int rxReorderFreed = -1;

struct zel_rx_reorder_slot {
    NBUF_DESC* frame;     // null when the slot is empty
    uint32_t spare;
    uint64_t arrivalMs;   // millisecond up-time
    ZelRxStatus status;   // the frame's own, handed up with it
};

struct zel_rx_tid {
    ZelNode* node;
    uint16_t nextSeq;     // the window start, 12 bits
    uint16_t windowSize;  // lowered by ADDBA requests, never raised
    uint32_t head;        // slots head up to (not including) tail are the held part
    uint32_t tail;
    uint32_t restart;     // 1: the next frame's sequence becomes the window start
    uint32_t spare;
    zel_timer timer;
    zel_rx_reorder_slot* ring;  // rxReorderSlots records, allocated at the first accepted request
    UsbLock lock;
    uint8_t respToken;
    uint16_t respStatus;
    uint16_t respParamSet;
    uint16_t respTimeout;
    uint16_t forcedStatus;  // nonzero: every request is answered with it
    uint32_t sessionActive;
    uint32_t spare2;
};

// What the reordering counts, in the device's aggregation statistics.
struct ZelRxReorderStats {
    uint32_t offered;
    uint32_t badVersion;
    uint32_t barReceived;
    uint32_t passedThrough;
    uint32_t windowRestarts;
    uint32_t oldDropped;
    uint32_t windowMoves;
    uint32_t movedReleased;
    uint32_t duplicates;
    uint32_t tailMoves;
    uint32_t inOrderReleased;
    uint32_t barStale;
    uint32_t barReleasedTo;
    uint32_t barReleasedAfter;
    uint32_t holesSkipped;
    uint32_t timeoutReleased;
    uint32_t timerArms;
    uint32_t timerStops;
    uint32_t timerRuns;
    uint32_t timerRearms;
};

// Device operations of the operations table. Common thread, PASSIVE_LEVEL; each takes
// the traffic identifier's lock itself.
// A consumed frame (kept set to 1) belongs to the reordering from then on.
int zel_ampdu_input_op(ZelDevice* device, ZelNode* node, uint32_t aggregate, NBUF_DESC* frame, ZelRxStatus* status, uint32_t* kept);
// The 16-bit fields go out low byte first.
void zel_addba_resp_params_get(ZelDevice* device, ZelNode* node, uint32_t tid, uint8_t* token, uint8_t* status, uint8_t* paramSet, uint8_t* timeout);
// The parameter set is read low byte first. NDIS_STATUS_SUCCESS with the answer
// stored, or NDIS_STATUS_FAILURE (nothing to answer) when the lock wait timed out.
NDIS_STATUS zel_addba_requestprocess(ZelDevice* device, ZelNode* node, uint8_t token, const uint8_t* paramSet, uint16_t timeout, uint16_t startSeqCtl);
void zel_delba_dispatch(ZelDevice* device, ZelNode* node, const uint8_t* paramSet, uint16_t reason);
void zel_addba_resp_status_set(ZelDevice* device, ZelNode* node, uint32_t tid, uint16_t status);
void zel_addba_resp_status_clear(ZelDevice* device, ZelNode* node);

// The receive side of a node's life. PASSIVE_LEVEL, no lock held.
void zel_rx_node_prepare(ZelDevice* device, ZelNode* node);
void zel_rx_node_release(ZelDevice* device, ZelNode* node);
void zel_rx_node_cleanup(ZelDevice* device, ZelNode* node);
// Ends receive aggregation of one traffic identifier, handing the held frames up.
void zel_rx_aggr_teardown(ZelDevice* device, ZelNode* node, uint32_t tid);

// Under the traffic identifier's lock. Empties the window from head to tail, freeing
// the held frames (drop) or handing them up in order.
void zel_rx_ring_flush(zel_rx_tid& rxTid, ZelDevice* device, bool drop);
// The reorder timer's handler (common thread): 0 while frames stay held.
uint32_t zel_rx_timer(void* rxTid);

} // namespace zel
