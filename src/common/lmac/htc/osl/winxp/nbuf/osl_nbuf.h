#pragma once
// Network buffers as the host-target layers see them. Whoever sits in that part of
// the driver (HIF, HTC, WMI, the USB bus layer, the device layer's host-target
// side) allocates, frees and reshapes driver buffers through these routines alone,
// never through the pools.
//
// Any IRQL up to DISPATCH_LEVEL; the pools take their own spin locks. A buffer is
// owned by one party at a time, so the reshaping routines need no lock.

#include <cstdint>

#include "ndis/os/nbuf.h"

namespace zel {

struct OS_DEV_INFO;

// Pool kinds of osl_nbuf_alloc.
enum class OslNbufPool : uint32_t {
    Receive = 3,  // the receive list; the length does not choose the buffer
    Control = 7,  // control buffers: HTC control messages, WMI commands, message-in
    General = 9,  // small or large buffers with 100 bytes of headroom
};

// A descriptor from the pool of that kind; null if that pool or the control pool
// has run dry, or if the kind is not one we know.
NBUF_DESC* osl_nbuf_alloc(OS_DEV_INFO& os, uint32_t kind, uint16_t length);
inline NBUF_DESC* osl_nbuf_alloc(OS_DEV_INFO& os, OslNbufPool kind, uint16_t length)
{
    return osl_nbuf_alloc(os, static_cast<uint32_t>(kind), length);
}

// A control buffer goes back to the control list; any other buffer is released
// with its whole chain.
void osl_nbuf_free(NBUF_DESC* buffer);
// Frees every descriptor of a list linked through next.
void osl_nbuf_free_list(OS_DEV_INFO& os, uint32_t unused, NBUF_DESC* first);

uint16_t osl_nbuf_len(const NBUF_DESC* buffer);
uint16_t osl_nbuf_total_len(const NBUF_DESC* buffer);
void osl_nbuf_set_pktlen(NBUF_DESC* buffer, uint16_t length);
// The frame's traffic identifier: the priority kept in bits 4-7 of the class byte.
uint8_t osl_nbuf_get_tid(const NBUF_DESC* buffer);
// Where the device layer keeps a pointer to its own record of the buffer.
void** osl_nbuf_cb(NBUF_DESC* buffer);
uint16_t osl_nbuf_headroom(const NBUF_DESC* buffer);

// Move the start of the data. Null, with nothing changed, when the headroom (push)
// or the segment (pull) is shorter than n, or when a push would make the segment
// longer than its 14-bit length can say.
uint8_t* osl_nbuf_push_head(NBUF_DESC* buffer, uint16_t n);
uint8_t* osl_nbuf_pull_head(NBUF_DESC* buffer, uint16_t n);
// Shortens the segment by n; nothing when it holds fewer.
void osl_nbuf_trim_tail(NBUF_DESC* buffer, uint16_t n);

inline constexpr uint32_t oslNbufMaxFragments = 64;
struct OslNbufFragment {
    uint32_t busAddress;
    uint32_t length;
};
// One pair per descriptor of the chain; the count, or 0 for an empty chain or one
// of more than 64 descriptors.
uint32_t osl_nbuf_frag_list(OS_DEV_INFO* os, NBUF_DESC* chain, OslNbufFragment (&out)[oslNbufMaxFragments]);
// The descriptor's bus address word; nothing is ever mapped on this bus.
uint32_t osl_nbuf_map(OS_DEV_INFO* os, NBUF_DESC* buffer, uint32_t direction, uint32_t unused);

// The data of a buffer, for the host-target layers' readers and writers.
inline uint8_t* oslNbufData(NBUF_DESC* buffer) { return buffer->data; }

} // namespace zel
