// The device's own receive ring: set-up, cleanup, linking and the return of
// buffers. The completion loop lives in rx_done.

#include "common/lmac/device/core/descdma.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/rx/htc_rx.h"
#include "common/lmac/device/rx/rx_deliver.h"
#include "common/lmac/device/rx/rx_ring.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"

namespace zel {

namespace {
constexpr uint32_t descriptorsPerBuffer = 1;
constexpr uint32_t noInterrupt = 0;
constexpr uint32_t mapToDevice = 0;
} // namespace

uint32_t zel_rx_init(ZelDevice* device, uint32_t count)
{
    ZelRxRing& ring = device->rxRing;
    ring.listLock.init();
    device->rx.flushing = 0;
    device->rx.bufferSize = rxBufferSize;
    const NDIS_STATUS made = zel_descdma_setup(device, ring.area, ring.buffers, "rx", count, descriptorsPerBuffer);
    if (made != NDIS_STATUS_SUCCESS) {
        zel_rx_cleanup(device);
        return made;
    }
    for (zel_buf* b = ring.buffers.first; b != nullptr; b = b->next) {
        NBUF_DESC* frame = zel_rx_nbuf_get(device, rxBufferSize);
        if (frame == nullptr) {
            zel_rx_cleanup(device);
            return NDIS_STATUS_RESOURCES;
        }
        b->frame = frame;
        osl_nbuf_map(device->os, frame, mapToDevice, 0);
        *osl_nbuf_cb(frame) = b;  // back to the ring buffer when the frame returns
    }
    ring.link = nullptr;
    return 0;
}

void zel_rx_cleanup(ZelDevice* device)
{
    ZelRxRing& ring = device->rxRing;
    if (ring.area.block != nullptr) {
        for (zel_buf* b = ring.buffers.first; b != nullptr; b = b->next) {
            if (b->frame != nullptr) {
                osl_nbuf_free(b->frame);
                b->frame = nullptr;
            }
        }
        zel_descdma_cleanup(device, ring.area, ring.buffers);
    }
    ring.link = nullptr;
    // The host-target road keeps its receive descriptors apart; they go too.
    zel_htc_rx_cleanup(device);
}

void zel_rx_buf_link(ZelDevice* device, zel_buf* buffer)
{
    ZelRxRing& ring = device->rxRing;
    HalState* hal = device->hal;
    buffer->filled = 0;
    auto* words = reinterpret_cast<uint32_t*>(buffer->desc);
    words[0] = 0;  // end of the chain
    words[1] = buffer->frame != nullptr ? buffer->frame->busData : 0;
    halSetupRxDesc(hal, buffer->desc, device->rx.bufferSize, noInterrupt);
    if (ring.link != nullptr)
        *ring.link = static_cast<uint32_t>(buffer->descAddress);
    else
        halSetRxDP(hal, static_cast<uint32_t>(buffer->descAddress));
    ring.link = &words[0];
    halEnableReceive(hal);
}

void zel_rx_buf_return(ZelDevice* device, NBUF_DESC* frame)
{
    if (frame == nullptr)
        return;
    auto* buffer = static_cast<zel_buf*>(*osl_nbuf_cb(frame));
    if (buffer == nullptr)
        return;
    ZelRxRing& ring = device->rxRing;
    const SpinLockGuard hold{ring.listLock};
    if (buffer->filled & rxbuf::Holding) {
        buffer->filled |= rxbuf::Returned;
        return;
    }
    zel_buf_list_append(ring.buffers, *buffer);
    zel_rx_buf_link(device, buffer);
}

uint8_t zel_rx_chainmask_eval(ZelDevice* device, const uint8_t (&rssi)[3])
{
    const ZelRxRing& ring = device->rxRing;
    const RxChainEval& eval = ring.chainEval[ring.chainEvalWanted ? 1 : 0];
    return rxChainMaskEvaluate(eval, rssi, device->radio.rxChainMask);
}

} // namespace zel
