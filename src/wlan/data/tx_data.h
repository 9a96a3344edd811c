#pragma once
// The 802.11 transmit data path.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;
struct TX_QUEUE;
struct BSS_CONTEXT;

// What the transmit path keeps in the adapter. Send thread, without a lock.
struct TX_PATH_STATE {
    uint16_t sequence;  // the next sequence number of frames without a per-TID counter
    uint32_t drops;     // frames dropped for want of a key-cache slot, a buffer or a descriptor
};

// Send thread. Records the current BSS context in the frame, applies the
// destination rewrite and the power-save mark, and stores the frame's node.
void wlanTxFrameAttach(WLAN_DEV_INFO& adapter, NBUF_DESC& frame);
// Send thread. 0 once the frame has gone down or is held back; any other value
// means the chain is already freed (2: out of buffers, or the device queue is full).
int txDataFrame(WLAN_DEV_INFO& adapter, NBUF_DESC* chain);

// Send thread. The class word of an 802.3 frame from its VLAN tag, its IP
// precedence and the priority NDIS gave it, the highest winning; a VLAN tag is
// taken out on the way.
uint16_t txClassify(WLAN_DEV_INFO& adapter, NBUF_DESC* chain);

// Common thread, before the station stops transmitting for a while: sends or
// frees one frame the transmit path held back.
void txReleaseHeld(WLAN_DEV_INFO& adapter);

// Send thread, and the power-save frame senders. Device checks, counters,
// fragmentation and key-cache slot of one 802.11 frame, then the hand-down to
// the device: 0 or the device's result; -1 or 2 with the chain freed.
int wlanTxPrepare(WLAN_DEV_INFO& adapter, TX_QUEUE* queue, NBUF_DESC* chain);

// Send thread. The frame in one segment, so that its fragments can be cut from
// one buffer and the device sees it whole, with room behind it for a cipher's
// trailer when it is protected. Null, with the chain freed, when no buffer was had.
NBUF_DESC* txLinearize(WLAN_DEV_INFO& adapter, NBUF_DESC* chain);

// Any thread. The fragmentation threshold of a frame of this BSS context: the
// extended-range mode cuts shorter.
uint32_t txFragThreshold(const WLAN_DEV_INFO& adapter, const BSS_CONTEXT* bss);

// Send thread. Cuts a one-segment frame above the fragmentation threshold into
// fragments linked through their next pointers, the frame itself first; a frame
// that stays whole comes back as it was. Null, with everything freed and the drop
// counted, when a fragment buffer could not be had.
NBUF_DESC* txFragment(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);

// Send thread. The key-cache slot of one fragment, with its IV filled and, where
// the device lacks the cipher, encrypted in software; 0x7fff when the fragment
// must be dropped.
uint32_t wlanTxKeySelect(WLAN_DEV_INFO& adapter, NBUF_DESC& fragment);

// Completion of one sent frame; frees it.
void txFrameDone(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);

// Any thread. The device's hardware queue number of a station transmit queue.
uint32_t wlanTxQueueHwNumber(const TX_QUEUE& queue);

} // namespace zel
