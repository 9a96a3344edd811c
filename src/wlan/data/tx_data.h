#pragma once
// The 802.11 transmit data path.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;
struct TX_QUEUE;

// Send thread. Records the current BSS context in the frame, applies the
// destination rewrite and the power-save mark, and stores the frame's node.
void wlanTxFrameAttach(WLAN_DEV_INFO& adapter, NBUF_DESC& frame);
// Send thread. 0 once the frame has gone down or is held back; any other value
// means the chain is already freed (2: out of buffers, or the device queue is full).
int txDataFrame(WLAN_DEV_INFO& adapter, NBUF_DESC* chain);

// Common thread, before the station stops transmitting for a while: sends or
// frees one frame the transmit path held back.
void txReleaseHeld(WLAN_DEV_INFO& adapter);

// Completion of one sent frame; frees it.
void txFrameDone(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);

// Any thread. The device's hardware queue number of a station transmit queue.
uint32_t wlanTxQueueHwNumber(const TX_QUEUE& queue);

} // namespace zel
