#pragma once
// Descriptor areas: one block of hardware descriptors and an array of buffer
// records, each given its descriptors and linked into a list. The receive,
// transmit and beacon code keep one area each. PASSIVE_LEVEL, on the thread that
// sets the device up or tears it down.

#include <cstdint>

#include "common/lmac/device/tx/tx_control.h"
#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct HalDesc;
struct NBUF_DESC;
struct ZelNode;

inline constexpr uint32_t zelDescSize = 144;

// What the transmit code keeps of a frame in its buffers. Cleared for every new frame.
struct zel_tx_buf_state {
    uint16_t descFlags;      // txdesc
    uint8_t subframes;
    uint16_t aggrLength;
    uint16_t frameLength;
    uint16_t sequence;
    uint8_t tid;
    uint8_t retries;         // software retries; also the status byte passed up at completion
    zel_rate_series_entry series[4];
    uint32_t flags;          // txbuf
    uint32_t keyType;
};

// One buffer of an area. The link and the descriptor belong to the area; the rest
// to the code that uses the area.
struct zel_buf {
    zel_buf* next;
    zel_buf** prevLink;  // the previous element's next (or the list's first)
    HalDesc* desc;
    uintptr_t descAddress;  // as the device sees it
    // Owned by the transmit and receive code.
    NBUF_DESC* frame;
    void* status;
    uint32_t filled;
    // The transmit code's.
    zel_buf* lastBuf;        // on a first buffer: the last buffer of its frame or aggregate
    zel_buf* frameLast;      // the last buffer of this buffer's frame
    zel_buf* nextSubframe;   // first buffer of the aggregate's next subframe
    zel_buf* doneLink;       // the completion's own link
    ZelNode* node;
    uint32_t dataAddress;    // bus address of this buffer's segment
    uint32_t txStatusBits;   // txbufstatus
    zel_tx_buf_state tx;     // cleared for every new frame
};

// A tail queue of buffers.
struct zel_buf_list {
    zel_buf* first;
    zel_buf** last;  // &first while empty
};

void zel_buf_list_init(zel_buf_list& list);
void zel_buf_list_append(zel_buf_list& list, zel_buf& buffer);
void zel_buf_list_remove(zel_buf_list& list, zel_buf& buffer);

struct zel_descdma {
    const char* name;
    uint8_t* block;
    uintptr_t blockAddress;  // as the device sees it: here the block's own address
    uint32_t size;           // bytes
    zel_buf* buffers;
    uint32_t count;          // buffer records
};

// NDIS_STATUS_SUCCESS or NDIS_STATUS_RESOURCES (the area cleared).
NDIS_STATUS zel_descdma_setup(ZelDevice* device, zel_descdma& area, zel_buf_list& list, const char* name,
                              uint32_t count, uint32_t perBuffer);
void zel_descdma_cleanup(ZelDevice* device, zel_descdma& area, zel_buf_list& list);
// The block size for count x perBuffer descriptors; with crossing false the block
// grows by one descriptor per 4 KB page it spans, so that no descriptor need cross a
// page boundary.
uint32_t zel_descdma_size(uint32_t count, uint32_t perBuffer, bool crossing);
// Where in the block the next buffer's descriptors start, given where the previous
// one ended. With crossing false a start past a page's last full descriptor slot
// moves on by whole buffers, but only while the buffers still to place (this one
// included) keep room in the block: a block that does not start on a page can span
// more pages than its size allows for, and its end is never overrun.
uint32_t zel_descdma_place(uintptr_t blockAddress, uint32_t offset, uint32_t stride, uint32_t buffersLeft,
                           uint32_t size, bool crossing);

// Any IRQL.
uint64_t zel_bswap64(uint64_t value);

} // namespace zel
