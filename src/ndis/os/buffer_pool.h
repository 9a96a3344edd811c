#pragma once
// The adapter's driver buffers. Every descriptor and buffer is made once, at
// initialise, and kept on per-adapter lists; the per-frame paths only pop and
// append list entries, so nothing is allocated on the data path.

#include <cstdint>

#include "ndis/os/nbuf.h"
#include "ndis/os/os_memory.h"
#include "platform/ndis.h"
#include "wlan/data/nbuf_queue.h"

namespace zel {

// The five descriptor arrays.
enum class DescArray : uint32_t { Small = 0, Large = 1, Wrap = 2, Receive = 3, Control = 4 };
inline constexpr uint32_t descArrayCount = 5;

inline constexpr uint32_t smallBufferCount = 129;
inline constexpr uint32_t smallBufferSize = 256;
inline constexpr uint32_t largeDescCount = 2049;
inline constexpr uint32_t largeBufferCount = largeDescCount + 2;  // two kept for the receive path
inline constexpr uint32_t largeBufferSize = 4196;
inline constexpr uint32_t largeBufferSizeMonitor = 4252;
inline constexpr uint32_t receiveDescCount = 256;
inline constexpr uint32_t controlBufferCount = 64;
inline constexpr uint32_t controlBufferSize = 600;
// Headroom of a data buffer for the 802.11 header and cipher fields.
inline constexpr uint32_t frameHeadroom = 100;
// Room for a capture header in front of a received frame in monitor mode.
inline constexpr uint32_t monitorHeadroom = 56;
inline constexpr uint32_t receiveSegLen = 4095;
// Largest frame a large buffer holds behind its headroom.
inline constexpr uint32_t largeBufferUsable = largeBufferSize - frameHeadroom;
// Control buffers one driver may have out at once.
inline constexpr uint32_t controlBuffersMax = 63;
inline constexpr uint32_t controlKind = 4;

struct BufferPair {
    uint8_t* buffer;
    uint32_t busWord;
};

struct DRIVER_BUFFERS {
    NBUF_DESC** descArrays[descArrayCount];
    uint32_t descCounts[descArrayCount];
    OsBlock<uint8_t> descBlocks[descArrayCount];  // each array's descriptors, then its pointers to them

    OsBlock<uint8_t> controlArea;
    OsBlock<uint8_t> smallArea;
    OsBlock<uint8_t> largeArea;        // every large buffer, in one block
    OsBlock<BufferPair> largeBuffers;  // largeBufferCount pairs; the last two are the receive path's scratch
    uint32_t largeSize;        // size of each large buffer

    NBUF_QUEUE freeDescList;  // descriptors without a buffer
    NBUF_QUEUE smallList;
    NBUF_QUEUE largeList;
    NBUF_QUEUE controlList;   // its count is the number on the list
    NBUF_QUEUE receiveList;

    uint32_t oversizeDrops;   // send packets too long for an Ethernet frame
};

// PASSIVE_LEVEL, initialise. 0 or 2; on failure all five arrays are freed.
int hwAllocateDescMemory(WLAN_DEV_INFO& adapter);
void hwFreeDescMemory(WLAN_DEV_INFO& adapter);
// PASSIVE_LEVEL, initialise. Control, small and large buffers bound to
// descriptors; 0 or 2. What was built is freed by freeNdisPools.
int hwAllocateBufMemory(WLAN_DEV_INFO& adapter);
// PASSIVE_LEVEL, initialise. The NDIS packet and buffer pools and the receive list.
NDIS_STATUS osAllocPacketPools(WLAN_DEV_INFO& adapter);
// PASSIVE_LEVEL, halt. Frees whatever of the above was built.
void freeNdisPools(WLAN_DEV_INFO& adapter);

// Any IRQL up to DISPATCH_LEVEL. A descriptor with a buffer for a frame of
// `length` bytes behind the headroom; 0, or 2 when none is left or the frame
// does not fit a large buffer.
int osNbufAlloc(WLAN_DEV_INFO& adapter, uint32_t length, NBUF_DESC*& out);
// A control buffer (kind 4 only); 0, or 2 when none may be had.
int osCtrlNbufAlloc(WLAN_DEV_INFO& adapter, uint32_t length, uint32_t kind, NBUF_DESC*& out);
void osCtrlNbufFree(WLAN_DEV_INFO& adapter, NBUF_DESC* descriptor);
// Drops one reference of a receive descriptor; the last returns it to the list.
void osRxNbufRelease(NBUF_DESC* descriptor, WLAN_DEV_INFO& adapter);
// Returns one descriptor to its list.
void osNbufFree(WLAN_DEV_INFO& adapter, NBUF_DESC* descriptor);
// The firmware download starts the control-buffer accounting afresh.
void osCtrlNbufExhaustedClear();
// Driver-wide control buffers out, for diagnostics.
uint32_t osCtrlNbufOutstanding();

} // namespace zel
