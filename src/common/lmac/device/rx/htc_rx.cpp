// The host-target receive road: descriptors, the receive entry and the receive
// tasklet.

#include "base/rules.h"
#include "common/lmac/device/antenna.h"
#include "common/lmac/device/core/descdma.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/led.h"
#include "common/lmac/device/pktlog/pktlog.h"
#include "common/lmac/device/rx/htc_rx.h"
#include "common/lmac/device/os_shim.h"
#include "common/lmac/device/rx/rx_deliver.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "ndis/adapter.h"

namespace zel {

namespace {

constexpr uint8_t frameTypeMask = 0x0C;
constexpr uint8_t frameTypeControl = 0x04;
constexpr uint8_t frameSubtypeMask = 0xF0;
constexpr uint8_t nullDataFc0 = 0x40;
constexpr uint8_t qosNullDataFc0 = 0xC0;
// What the receive upcall's mapped result is for a data frame the station took.
constexpr uint32_t deliveredData = 8;
// HAL capability of the antenna-combining statistics.
constexpr uint16_t pktlogRxFlags = 0;

void listAppend(HtcRxState& rx, HtcRxDesc& d)
{
    d.next = nullptr;
    d.prev = rx.tail;
    if (rx.tail != nullptr)
        rx.tail->next = &d;
    else
        rx.head = &d;
    rx.tail = &d;
}

void listRemove(HtcRxState& rx, HtcRxDesc& d)
{
    (d.prev != nullptr ? d.prev->next : rx.head) = d.next;
    (d.next != nullptr ? d.next->prev : rx.tail) = d.prev;
    d.next = d.prev = nullptr;
}

// The packet log's receive record of a frame, before any status is judged: the
// descriptor it arrived on (its frame, and the frame's data in the status word)
// and a HAL receive status made from the target's header.
void pktlogRx(ZelDevice* device, const HtcRxDesc& d)
{
    const PktlogWriterTable* writers = pktlogWriters();
    if (writers == nullptr || writers->logRx == nullptr)
        return;
    zel_buf buffer{};
    buffer.frame = d.frame;
    buffer.status = const_cast<uint8_t*>(d.data);
    const HalRxStatus status = htcRxPktlogStatus(d.header);
    const PktlogRxRequest request{&buffer, &status};
    writers->logRx(device, &request, pktlogRxFlags);
}

bool halHasCapability(HalState* hal, HalCap id)
{
    uint32_t value = 0;
    return hal != nullptr && halGetCapability(hal, id, 0, &value) == HAL_OK;
}

} // namespace

uint32_t zel_htc_rx_init(ZelDevice* device, uint32_t count)
{
    assertPassiveLevel(ZEL_HERE);
    HtcRxState& rx = device->rx;
    rx.bufferSize = rxBufferSize;
    rx.pending = 0;
    rx.stopped = 0;
    rx.flushing = 0;
    rx.lock.init();
    rx.head = rx.tail = nullptr;
    rx.descs = static_cast<HtcRxDesc*>(zel_zalloc(sizeof(HtcRxDesc) * count));
    if (rx.descs == nullptr) {
        zel_htc_rx_cleanup(device);
        return NDIS_STATUS_RESOURCES;
    }
    rx.count = count;
    for (uint32_t i = 0; i < count; ++i)
        listAppend(rx, rx.descs[i]);
    return 0;
}

void zel_htc_rx_cleanup(ZelDevice* device)
{
    assertPassiveLevel(ZEL_HERE);
    HtcRxState& rx = device->rx;
    if (rx.descs == nullptr)
        return;
    for (uint32_t i = 0; i < rx.count; ++i)
        if (rx.descs[i].frame != nullptr)
            osl_nbuf_free(rx.descs[i].frame);
    zel_free(rx.descs);
    rx.descs = nullptr;
    rx.head = rx.tail = nullptr;
    rx.count = 0;
}

void zel_htc_wmi_event(ZelDevice* device, NBUF_DESC* frame)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    HtcRxState& rx = device->rx;
    const uint16_t length = osl_nbuf_len(frame);
    if (rx.descs == nullptr || length <= htcRxHeaderLength) {
        osl_nbuf_free(frame);
        return;
    }
    const auto header = htcRxHeaderParse({frame->data, length});
    if (!header || header->length != length - htcRxHeaderLength) {
        osl_nbuf_free(frame);
        return;
    }

    rx.lock.acquire();
    HtcRxDesc* free = rx.head;
    while (free != nullptr && free->filled)
        free = free->next;
    if (free == nullptr) {
        rx.lock.release();
        osl_nbuf_free(frame);
        return;
    }
    free->header = *header;
    osl_nbuf_pull_head(frame, htcRxHeaderLength);
    osl_nbuf_set_pktlen(frame, header->length);
    free->frame = frame;
    free->data = frame->data;
    free->filled = 1;
    rx.pending = 1;
    rx.lock.release();

    zel_tasklet_schedule(rx.tasklet);
}

void zel_htc_rx_process(ZelDevice* device, uint32_t flush)
{
    assertPassiveLevel(ZEL_HERE);
    HtcRxState& rx = device->rx;
    for (;;) {
        // A normal run gives way to a flush at its next frame.
        if (!flush && (rx.stopped || rx.flushing))
            return;
        rx.lock.acquire();
        HtcRxDesc* d = rx.head;
        if (d == nullptr || !d->filled || d->frame == nullptr) {
            if (d == nullptr || !d->filled)
                rx.pending = 0;
            rx.lock.release();
            return;
        }
        listRemove(rx, *d);
        rx.lock.release();

        NBUF_DESC* frame = d->frame;
        if (flush) {
            osl_nbuf_free(frame);
        } else {
            pktlogRx(device, *d);
            const uint8_t fc0 = osl_nbuf_len(frame) > 0 ? frame->data[0] : 0;
            const RxRate rate{device->radio.rateMap[d->header.rateCode].kbps,
                              device->radio.rateMap[d->header.rateCode].hwRate};
            ZelRxStatus status;
            const bool keep =
                htcRxStatusBuild(d->header, (fc0 & frameTypeMask) == frameTypeControl,
                                 device->radio.opMode == HalOpMode::Monitor, rate, rx.lastRssi, rx.counters, status);
            if (!keep) {
                osl_nbuf_free(frame);
            } else {
                rx.counters.bytes += osl_nbuf_total_len(frame);
                if (halHasCapability(device->hal, HalCap::AntComb))
                    zel_ant_comb_rx(&device->antComb, &d->header);
                // The station may free the frame before the call returns: what the
                // LED report needs is taken first.
                const uint16_t length = osl_nbuf_len(frame);
                const uint8_t subtype = fc0 & frameSubtypeMask;
                if (zel_rx_deliver_up(device, frame, &status, d->header.keyIndex) == deliveredData &&
                    subtype != nullDataFc0 && subtype != qosNullDataFc0)
                    zel_led_report_data_flow(device, length);
            }
        }

        rx.lock.acquire();
        d->filled = 0;
        d->frame = nullptr;
        d->data = nullptr;
        listAppend(rx, *d);
        rx.lock.release();
    }
}

void zel_htc_rx_tasklet(void* device)
{
    zel_htc_rx_process(static_cast<ZelDevice*>(device), 0);
}

} // namespace zel
