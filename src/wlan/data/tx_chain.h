#pragma once
// What the transmit path does to a frame chain: push and pull bytes at the head,
// trim the tail, make headroom; and the lengths of the 802.11 and cipher headers
// the data paths share. Any IRQL up to DISPATCH_LEVEL; the chain is the caller's.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;
struct KEY_ENTRY;

// Moves the head segment's data back `n` bytes and counts them in the segment and
// the total; the new start. The caller has made sure of the headroom.
uint8_t* osNbufChainPush(NBUF_DESC* chain, uint32_t n);
// Takes `n` bytes off the total and, when the first segment holding data has at
// least `n`, off its front: the old start. Null (the total already lowered) when
// that segment is shorter or there is none.
uint8_t* osNbufChainPull(NBUF_DESC* chain, uint32_t n);
// The start of the first segment holding data when it has at least `n` bytes.
uint8_t* osNbufChainPeek(NBUF_DESC* chain, uint32_t n);
// The first segment holding data, or none.
NBUF_DESC* osNbufFirstData(NBUF_DESC* chain);
// The sum of the segment lengths.
uint32_t osNbufChainLen(const NBUF_DESC* chain);
// Headroom of the head segment; none without a bound buffer.
uint32_t osNbufHeadroom(const NBUF_DESC& head);
// Bytes behind the segment's data that its buffer still holds, so that a trailer
// written there stays inside it; none for a segment that borrows another's
// buffer or holds no buffer of the pool, which a caller copies before appending.
uint32_t osNbufTailroom(const WLAN_DEV_INFO& adapter, const NBUF_DESC& segment);
// Gives the head at least `n` bytes of headroom, with a new head buffer in front
// when it has less. 0, or 2 when no buffer was available (the chain unchanged).
int osNbufEnsureHeadroom(WLAN_DEV_INFO& adapter, NBUF_DESC*& chain, uint32_t n);
// Shortens the frame by `n` bytes from its end, freeing the segments behind the
// new end; when nothing would be left the chain is freed and null returned.
NBUF_DESC* osNbufChainTrim(WLAN_DEV_INFO& adapter, NBUF_DESC* chain, uint32_t n);
// Copies every data-path field of `from` that a new segment of the same frame
// carries: nodes, completion, BSS context, key, key-cache index, time, class,
// clear-text mark and the flags that describe the frame.
void osNbufCopyFrameFields(NBUF_DESC& to, const NBUF_DESC& from);

// The 802.11 header length of the frame in the first segment, padded to four
// bytes: 24 management, 12 CTS and ACK, 16 other control, 24 data, 28 QoS data,
// 32 four-address data.
uint32_t ieee80211HdrLen(const uint8_t* header);
// The cipher header behind it: 0 unprotected, 8 with an extended IV, else 4.
uint32_t cryptoIvLen(const uint8_t* header, const KEY_ENTRY* key);
// The Cisco SNAP header AA AA 03 00 40 96 00 00 starts the 8 bytes.
bool isCcxSnapHeader(const uint8_t* bytes);

} // namespace zel
