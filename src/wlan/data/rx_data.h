#pragma once
// The station's receive entry and data path. Receive tasklet of the common
// thread; one frame at a time, so the reassembly table, the nodes' partial paired
// frames and the indication batch need no lock.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;
struct SIB;

// First check of a received frame: 0 accepts, non-zero drops (the caller frees).
int rxFrameFilter(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);
// The receive path proper for a frame whose node is already stored; owns the
// frame. The frame's 802.11 type (0 management, 1 control, 2 data).
int rxProcessFrame(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);
// The transmitter's node (none: no node); non-zero drops the frame (the caller frees).
int rxGetSourceSib(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, SIB** node);

// The key of a protected frame, stored in the frame: 0 found; 10 for a frame that
// is not protected or has no node; -1 no usable key (counted).
int rxKeyLookup(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);
// Reassembly. The frame to go on with, or none when it is held or dropped.
NBUF_DESC* rxDefragment(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);
// Frees every frame being reassembled.
void rxDefragFlush(WLAN_DEV_INFO& adapter);
// Common thread, a node being freed: drops what the receive path held for it.
void rxNodeRelease(WLAN_DEV_INFO& adapter, SIB& node);
// A data frame without its frame check sequence: segment lengths from the
// received lengths, then rxDataFrameHandle. Owns the chain.
int rxDataFrame(WLAN_DEV_INFO& adapter, NBUF_DESC* chain);
// 0 once the frame went up or was used here; any other result (-1, 9, 19, or
// what the replay check said) means the chain has been freed.
int rxDataFrameHandle(WLAN_DEV_INFO& adapter, NBUF_DESC* chain);
// One 802.3 frame to NDIS, as Ethernet II where its SNAP header allows; 19 for a
// frame too short to carry anything (freed).
int rxDeliver(WLAN_DEV_INFO& adapter, NBUF_DESC* chain);
// 9 for an unprotected frame other than EAPOL while the station has a key; else 0.
int rxClearTextCheck(WLAN_DEV_INFO& adapter, NBUF_DESC* chain, uint16_t ethertype, bool protectedFrame);
// True when the head segment, at the LLC header, holds an EAP Request/Identity.
bool isEapRequestIdentity(const NBUF_DESC* chain);

} // namespace zel
