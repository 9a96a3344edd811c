#pragma once
// The device's direct transmit path: one frame and its control record become a
// chain of transmit buffers with hardware descriptors, put on a hardware queue, on
// an interface's multicast queue, or handed to the aggregation code.
//
// Send thread, PASSIVE_LEVEL or DISPATCH_LEVEL, inside the wake bracket of the
// caller. The pool's free list and each queue have their own spin locks; the path
// never holds both at once, and every append to a hardware queue runs under that
// queue's lock.

#include <cstdint>

#include "common/lmac/device/core/descdma.h"
#include "common/lmac/device/tx/tx_control.h"
#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct ZelNode;
struct NBUF_DESC;
struct zel_txq;
struct OS_DEV_INFO;
struct OslNbufFragment;

// Buffer flags of zel_tx_buf_state::flags.
namespace txbuf {
inline constexpr uint32_t Data = 1u << 0;
inline constexpr uint32_t Aggregate = 1u << 1;       // more than one subframe
inline constexpr uint32_t InWindow = 1u << 2;        // sent inside a block-ack window
inline constexpr uint32_t AmpduAllowed = 1u << 3;
inline constexpr uint32_t Retransmit = 1u << 4;      // software retransmission
inline constexpr uint32_t FailedRetries = 1u << 5;   // failed after the software retry limit
inline constexpr uint32_t ShortPreamble = 1u << 6;
inline constexpr uint32_t ResumeTid = 1u << 7;
inline constexpr uint32_t NoDurationUpdate = 1u << 8;
inline constexpr uint32_t BurstMember = 1u << 9;
inline constexpr uint32_t ReadAirtime = 1u << 10;
} // namespace txbuf

// zel_buf::txStatusBits.
namespace txbufstatus {
// The descriptor has completed but the hardware's link still points at it.
inline constexpr uint32_t Holding = 1u << 1;
} // namespace txbufstatus

// Counters of the aggregation side that the path and its completion keep.
struct ZelAggrStats {
    uint32_t aggregatesCompleted;
    uint32_t subframeRetransmits;
    uint32_t subframesGivenUp;
    uint32_t blockAckRequests;
    uint32_t bitmapAcked;
    uint32_t unacked;
    uint32_t flushedSubframes;
    uint32_t retransmitRounds;
    uint32_t deliveredWithoutBitmap;
    uint32_t freshBufferMissing;   // a retransmission that found no buffer for its last descriptor
};

// The path's settings and state. The rate indices are rows of the current table.
struct ZelTxPath {
    uint8_t mgmtRateIndex;         // rate of management frames without a fixed rate
    uint8_t protectionRateIndex;   // its control rate protects OFDM and HT frames
    uint8_t burstEnabled;
    uint16_t burstLengthThreshold; // bytes: a shorter aggregate is protected in a burst
    uint32_t burstDuration;        // us
    uint8_t amsduInAmpdu;
    uint8_t nonAggrDataSent;
    uint32_t protectedFrames;
    uint64_t lastTxTsf;            // TSF of the last completion pass that saw an acknowledgement
    ZelAggrStats aggr;
};

// Device operation 41 until the host-target attach: fills in the control record
// and queues the frame; 0. A frame that finds no room is completed on the spot.
uint32_t zel_tx_submit(ZelDevice* device, NBUF_DESC* frame, zel_tx_control* control);
void zel_tx_ctl_fill(ZelDevice* device, NBUF_DESC* frame, zel_tx_control* control);
uint32_t zel_tx_submit_frame(OS_DEV_INFO* os, NBUF_DESC* frame, uint32_t ignored, zel_tx_control* control);
// 0, or NDIS_STATUS_RESOURCES when the pool had too few buffers (those taken go back).
NDIS_STATUS zel_tx_frame_dispatch(NBUF_DESC* frame, const OslNbufFragment* segments, uint32_t count,
                                  zel_tx_control* control);

// Under the queue's lock. Appends a list of whole frames and starts the queue.
void zel_tx_txqaddbuf(ZelDevice* device, zel_txq* queue, zel_buf_list& list);
// Under the queue's lock. Appends to an interface's multicast queue; the beacon
// code moves it to the content-after-beacon queue.
void zel_tx_mcastqaddbuf(ZelDevice* device, zel_txq* queue, zel_buf_list& list);
// Rate scenario and protection of the frame or aggregate whose first buffer is given.
void zel_tx_desc_build_queue(ZelDevice* device, zel_buf* first);
// Any IRQL; pure but for the HAL's air-time helper. Microseconds.
uint32_t zel_tx_airtime_calc(const zel_buf* buffer, ZelDevice* device, uint8_t rateIndex, uint32_t width40,
                             uint32_t shortGi, uint32_t shortPreamble);
// Device operation 133.
uint32_t zel_tx_protect_check(ZelDevice* device, ZelNode* node, uint32_t tid);

// Any IRQL; pure. The 802.11n data bits of one OFDM symbol at an MCS (0-15).
uint32_t zel_tx_ht_bits_per_symbol(uint32_t mcs, bool width40);
// Any IRQL; pure. The access category (0 best effort, 1 background, 2 video,
// 3 voice) of a traffic identifier.
uint32_t zel_tx_tid_to_ac(uint32_t tid);

// The pool's free list, under its own lock. Any IRQL up to DISPATCH_LEVEL.
zel_buf* zel_tx_buf_take(ZelDevice* device);
void zel_tx_bufs_free(ZelDevice* device, zel_buf_list& list);
// Moves `first` up to and including `last` from one list to the tail of another.
void zel_buf_list_cut(zel_buf_list& from, zel_buf* first, zel_buf* last, zel_buf_list& to);
// Appends every buffer of `from` to `to`; `from` is left empty.
void zel_buf_list_concat(zel_buf_list& to, zel_buf_list& from);

} // namespace zel
