#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"

#include "ndis/adapter.h"
#include "ndis/os/buffer_pool.h"
#include "wlan/data/nbuf_queue.h"

namespace zel {

namespace {

inline constexpr uint32_t priorityShift = 4;
inline constexpr uint32_t priorityMask = 0xF;
inline constexpr uintptr_t low16 = 0xFFFF;

} // namespace

NBUF_DESC* osl_nbuf_alloc(OS_DEV_INFO& os, uint32_t kind, uint16_t length)
{
    WLAN_DEV_INFO& adapter = *os.pWlanDevInfo;
    NBUF_DESC* buffer = nullptr;
    switch (static_cast<OslNbufPool>(kind)) {
    case OslNbufPool::Receive:
        return nbufQueuePop(adapter.buffers.receiveList);
    case OslNbufPool::Control:
        return osCtrlNbufAlloc(adapter, length, controlKind, buffer) == 0 ? buffer : nullptr;
    case OslNbufPool::General:
        return osNbufAlloc(adapter, length, buffer) == 0 ? buffer : nullptr;
    }
    return nullptr;
}

void osl_nbuf_free(NBUF_DESC* buffer)
{
    if (buffer == nullptr)
        return;
    WLAN_DEV_INFO& adapter = *buffer->adapter;
    if (buffer->list == &adapter.buffers.controlList)
        osCtrlNbufFree(adapter, buffer);
    else
        osNbufChainFree(adapter, buffer);
}

void osl_nbuf_free_list(OS_DEV_INFO& os, uint32_t, NBUF_DESC* first)
{
    if (first != nullptr)
        osNbufSegmentsFree(*os.pWlanDevInfo, first);
}

uint16_t osl_nbuf_len(const NBUF_DESC* buffer) { return static_cast<uint16_t>(nbuf::segLen(*buffer)); }

uint16_t osl_nbuf_total_len(const NBUF_DESC* buffer) { return static_cast<uint16_t>(buffer->totalLen); }

void osl_nbuf_set_pktlen(NBUF_DESC* buffer, uint16_t length) { buffer->frameLen = length; }

uint8_t osl_nbuf_get_tid(const NBUF_DESC* buffer)
{
    return static_cast<uint8_t>((buffer->classWord >> priorityShift) & priorityMask);
}

void** osl_nbuf_cb(NBUF_DESC* buffer) { return &buffer->deviceWord; }

uint16_t osl_nbuf_headroom(const NBUF_DESC* buffer)
{
    // Buffers never span 64 KB, so the low halves of the two addresses suffice.
    const auto data = reinterpret_cast<uintptr_t>(buffer->data) & low16;
    const auto base = reinterpret_cast<uintptr_t>(buffer->base) & low16;
    return static_cast<uint16_t>(data - base);
}

uint8_t* osl_nbuf_push_head(NBUF_DESC* buffer, uint16_t n)
{
    const uint32_t length = nbuf::segLen(*buffer);
    if (osl_nbuf_headroom(buffer) < n || length + n > nbuf::segLenMask)
        return nullptr;
    buffer->data -= n;
    nbuf::setSegLen(*buffer, length + n);
    return buffer->data;
}

uint8_t* osl_nbuf_pull_head(NBUF_DESC* buffer, uint16_t n)
{
    const uint32_t length = nbuf::segLen(*buffer);
    if (length < n)
        return nullptr;
    buffer->data += n;
    nbuf::setSegLen(*buffer, length - n);
    return buffer->data;
}

void osl_nbuf_trim_tail(NBUF_DESC* buffer, uint16_t n)
{
    const uint32_t length = nbuf::segLen(*buffer);
    if (length >= n)
        nbuf::setSegLen(*buffer, length - n);
}

uint32_t osl_nbuf_frag_list(OS_DEV_INFO*, NBUF_DESC* chain, OslNbufFragment (&out)[oslNbufMaxFragments])
{
    uint32_t count = 0;
    for (NBUF_DESC* d = chain; d != nullptr; d = d->next) {
        if (count == oslNbufMaxFragments)
            return 0;
        out[count++] = {.busAddress = d->busData, .length = nbuf::segLen(*d)};
    }
    return count;
}

uint32_t osl_nbuf_map(OS_DEV_INFO*, NBUF_DESC* buffer, uint32_t, uint32_t) { return buffer->busData; }

} // namespace zel
