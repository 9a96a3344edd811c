#pragma once
// The station's receive entry. Receive tasklet of the common thread; one frame at
// a time.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;
struct SIB;

// First check of a received frame: 0 accepts, non-zero drops (the caller frees).
int rxFrameFilter(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);
// The receive path proper for a frame whose node is already stored; owns the frame.
int rxProcessFrame(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);
// The transmitter's node (none: no node); non-zero drops the frame (the caller frees).
int rxGetSourceSib(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, SIB** node);

} // namespace zel
