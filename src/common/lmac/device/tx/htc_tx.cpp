// The host-target transmit road: target headers, endpoints and the IP fragment
// guard.

#include <cstring>

#include "base/rules.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/led.h"
#include "common/lmac/device/tx/aggr.h"
#include "common/lmac/device/tx/htc_tx.h"
#include "common/lmac/hal/tx_queue.h"
#include "common/lmac/htc/htc/htc.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "common/lmac/device/glue/htc_client.h"

namespace zel {

namespace {

// Frames whose first byte, masked, is one of these are null-data frames: the LED
// shows traffic, not keep-alives.
constexpr uint8_t frameSubtypeMask = 0xF0;
constexpr uint8_t nullDataFc0 = 0x40;
constexpr uint8_t qosNullDataFc0 = 0xC0;

DevEndpoint endpointOfService(uint16_t service)
{
    switch (static_cast<HtcService>(service)) {
    case HtcService::DataVoice: return DevEndpoint::Voice;
    case HtcService::DataVideo: return DevEndpoint::Video;
    case HtcService::DataBestEffort: return DevEndpoint::BestEffort;
    default: return DevEndpoint::Background;
    }
}

uint8_t endpointId(const ZelDevice& device, DevEndpoint which)
{
    return static_cast<uint8_t>(device.htc.endpoints[static_cast<size_t>(which)]);
}

// Gives a frame the headroom the target header needs, by a copy when it has less.
// The copy keeps every data-path field of the frame, so its completion is the
// original's.
NBUF_DESC* withHeadroom(ZelDevice& device, NBUF_DESC* frame, uint16_t needed)
{
    if (osl_nbuf_headroom(frame) >= needed)
        return frame;
    const uint16_t length = osl_nbuf_len(frame);
    NBUF_DESC* copy = osl_nbuf_alloc(*device.os, OslNbufPool::General, length);
    if (copy == nullptr)
        return nullptr;
    if (osl_nbuf_headroom(copy) < needed) {
        osl_nbuf_free(copy);
        return nullptr;
    }
    std::memcpy(copy->data, frame->data, length);
    copy->destNode = frame->destNode;
    copy->srcNode = frame->srcNode;
    copy->bssContext = frame->bssContext;
    copy->key = frame->key;
    copy->keyCacheIndex = frame->keyCacheIndex;
    copy->pathFlags = frame->pathFlags;
    copy->pathFlags2 = frame->pathFlags2;
    copy->classWord = frame->classWord;
    copy->completion = frame->completion;
    copy->completionArg = frame->completionArg;
    copy->timeStampMs = frame->timeStampMs;
    copy->clearText = frame->clearText;
    copy->frameLen = frame->frameLen;
    osl_nbuf_free(frame);
    ++device.htcTx.copiedForHeadroom;
    return copy;
}

// A frame that will not be sent still goes up through the transmit-complete
// upcall, so that the station's count of frames in the device falls again.
void completeUnsent(ZelDevice& device, NBUF_DESC* frame)
{
    DevTxCompletion completion{};
    completion.flags = txdone::NotDelivered;
    if (device.upcalls != nullptr && device.upcalls->txComplete != nullptr)
        device.upcalls->txComplete(frame, &completion);
    else
        osl_nbuf_free(frame);
}

uint8_t nodeIndexOf(const zel_tx_control& control)
{
    return control.node != nullptr ? static_cast<uint8_t>(control.node->targetIndex) : 0;
}

} // namespace

uint32_t zel_htc_tx_start(ZelDevice* device, NBUF_DESC* frame, zel_tx_control* control)
{
    assertPassiveLevel(ZEL_HERE);
    HtcTarget* target = device->htc.target;
    const bool data = (control->frameFlags & txflag::Data) != 0;

    if (!data) {
        NBUF_DESC* original = frame;
        frame = withHeadroom(*device, frame, htcMgmtHeadroom);
        if (frame == nullptr) {
            completeUnsent(*device, original);
            return 0;
        }
        uint8_t* header = osl_nbuf_push_head(frame, htcMgmtHeaderLength);
        htcMgmtHeaderWrite(std::span<uint8_t, htcMgmtHeaderLength>{header, htcMgmtHeaderLength}, *control,
                           nodeIndexOf(*control));
        HTCSend(target, nullptr, frame, endpointId(*device, DevEndpoint::Management));
        return 0;
    }

    NBUF_DESC* original = frame;
    frame = withHeadroom(*device, frame, htcDataHeadroom);
    if (frame == nullptr) {
        completeUnsent(*device, original);
        return 0;
    }

    const uint16_t service = htcDataService(control->queue);
    const uint8_t endpoint = endpointId(*device, endpointOfService(service));
    const uint32_t fragmentQueue = htcFragmentQueue(control->queue);

    const std::span<const uint8_t> bytes{frame->data, osl_nbuf_len(frame)};
    const uint16_t fragmentField = htcIpFragmentField(bytes, *control);
    const bool busy = fragmentField != 0 && HTC_busy(target, endpoint, htcFragmentBusyThreshold);
    if (!htcFragmentPasses(device->htcTx.fragmentDrop[fragmentQueue], fragmentField, busy)) {
        ++device->htcTx.fragmentsDropped[fragmentQueue];
        completeUnsent(*device, frame);
        return 0;
    }

    // Read before the frame is handed on: HTC may complete and free it at once.
    const uint8_t fc0 = bytes.empty() ? 0 : bytes[0];
    const uint16_t length = static_cast<uint16_t>(bytes.size());

    const HtcDataHeaderFields fields{
        .aggregation = zel_tx_tid_aggr_on(device, control->node, osl_nbuf_get_tid(frame)),
        .nodeIndex = nodeIndexOf(*control),
        .classNibble = osl_nbuf_get_tid(frame),
        .protectionMode = device->htcTx.protectionMode,
    };
    uint8_t* header = osl_nbuf_push_head(frame, htcDataHeaderLength);
    htcDataHeaderWrite(std::span<uint8_t, htcDataHeaderLength>{header, htcDataHeaderLength}, *control, fields);

    const uint8_t subtype = fc0 & frameSubtypeMask;
    if (subtype != nullDataFc0 && subtype != qosNullDataFc0)
        zel_led_report_data_flow(device, length);

    HTCSend(target, nullptr, frame, endpoint);
    return 0;
}

void zel_htc_txq_update(ZelDevice* device, uint32_t queue, const HalTxQueueInfo* info)
{
    assertPassiveLevel(ZEL_HERE);
    uint8_t endpoint = 0;
    if (info == nullptr || !zel_htc_txq_endpoint_find(device, queue, &endpoint))
        return;
    HTCSetEpWmmParams(device->htc.target, endpoint, info->aifs, info->cwMin, info->cwMax);
}

uint32_t zel_htc_txq_endpoint_find(ZelDevice* device, uint32_t queue, uint8_t* endpoint)
{
    // The access categories in the HAL's order: background, best effort, video, voice.
    constexpr DevEndpoint byCategory[devAccessCategories] = {DevEndpoint::Background, DevEndpoint::BestEffort,
                                                             DevEndpoint::Video, DevEndpoint::Voice};
    for (uint32_t ac = 0; ac < devAccessCategories; ++ac) {
        if (device->queues.acMap[ac] >= 0 && static_cast<uint32_t>(device->queues.acMap[ac]) == queue) {
            *endpoint = endpointId(*device, byCategory[ac]);
            return 1;
        }
    }
    return 0;
}

void zel_htc_tx_pause(ZelDevice* device)
{
    assertPassiveLevel(ZEL_HERE);
    if (device->glue != nullptr && device->upcalls != nullptr && device->upcalls->pause != nullptr)
        device->upcalls->pause(device->glue);
}

void zel_htc_tx_resume(ZelDevice* device)
{
    assertPassiveLevel(ZEL_HERE);
    if (device->glue != nullptr && device->upcalls != nullptr && device->upcalls->resume != nullptr)
        device->upcalls->resume(device->glue);
}

void zel_htc_txstatus_tasklet(ZelDevice* device, uint32_t flags)
{
    assertPassiveLevel(ZEL_HERE);
    htcTxStatusDrain(device->os);
}

} // namespace zel
