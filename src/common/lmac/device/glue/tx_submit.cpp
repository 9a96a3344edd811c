// The glue's transmit entry and control fill.

#include "base/byte_reader.h"
#include "base/rules.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/tx_submit.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "ndis/adapter.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/data/tx_data.h"
#include "wlan/keys/key_entry.h"
#include "wlan/mlme/mlme.h"
#include "base/atomic.h"
#include "wlan/node/own_node.h"
#include "wlan/node/sib.h"

namespace zel {

namespace {
constexpr uint16_t addbaBufferSize = 64;
} // namespace

int devTxControlFill(DevGlueHandle* glue, zel_tx_control* control, NBUF_DESC* frame, TX_QUEUE* queue,
                     uint16_t nextFragmentLength)
{
    WLAN_DEV_INFO& adapter = *glue->adapter;
    SIB* bss = wlanBssSib(adapter);
    SIB* node = frame->destNode != nullptr ? frame->destNode : bss;
    DevNodeHandle* handle = node != nullptr ? node->devNode : nullptr;
    *control = {};
    control->node = handle != nullptr ? handle->node : nullptr;

    const bool bssShort = bss != nullptr && wlanBarkerPreamble(adapter) == 0 &&
                          (bss->capability & sibCapShortPreamble) != 0;
    const TxFillFacts facts{
        .pathFlags = frame->pathFlags,
        .totalLength = frame->totalLen,
        .queue = queue != nullptr ? wlanTxQueueHwNumber(*queue) : 0,
        .keySlot = static_cast<uint16_t>(frame->keyCacheIndex),
        .hasKey = frame->key != nullptr,
        .cipher = frame->key != nullptr ? frame->key->cipher : CipherId::Wep,
        .hasNode = frame->destNode != nullptr,
        .aggrAllowed = frame->destNode != nullptr && wlanHtAggrAllowed(adapter, frame->destNode) != 0,
        .shortPreambleBss = bssShort,
        .btCoexActive = devBtCoexActive(glue) == 1,
        .rtsThreshold = adapter.activeConfig.RTSThreshold,
        .nextFragmentLength = nextFragmentLength,
    };
    bool accessCategoryOne = false;
    const int result = txControlFill({frame->data, osl_nbuf_len(frame)}, facts, *control, accessCategoryOne);
    if (accessCategoryOne) {
        constexpr uint16_t accessCategoryMask = 0x000F;
        frame->classWord = static_cast<uint16_t>((frame->classWord & ~accessCategoryMask) | 1);
    }
    return result;
}

Status devTxStart(DevGlueHandle* glue, TX_QUEUE* queue, NBUF_DESC* chain)
{
    assertPassiveLevel(ZEL_HERE);
    WLAN_DEV_INFO& adapter = *glue->adapter;
    SIB* node = chain->destNode;
    if ((chain->pathFlags & txpath::AggrCandidate) && node != nullptr && wlanHtAggrAllowed(adapter, node) &&
        adapter.activeConfig.aggrAddbaAuto == 1) {
        DevNodeHandle* handle = node->devNode;
        const uint8_t tid = osl_nbuf_get_tid(chain);
        if (handle != nullptr && glue->ops->zel_tx_aggr_may_start(glue->device, handle->node, tid) != 0)
            wlanSendAddbaRequest(adapter, node, tid, addbaBufferSize);
    }

    NBUF_DESC* fragment = chain;
    while (fragment != nullptr) {
        // Fragments are linked through the next pointer of their last segment.
        NBUF_DESC* last = fragment->lastSeg != nullptr ? fragment->lastSeg : fragment;
        NBUF_DESC* next = last->next;
        zel_tx_control control;
        if (devTxControlFill(glue, &control, fragment, queue,
                             next != nullptr ? static_cast<uint16_t>(next->totalLen) : uint16_t{0}) != 0) {
            // This fragment and every one after it: they are still linked.
            osNbufSegmentsFree(adapter, fragment);
            return Status::Failed;
        }
        last->next = nullptr;
        // Counted before it goes down: the device may complete it at once, and the
        // completion lowers the count again.
        if (fragment->destNode != nullptr)
            atomicIncrement(fragment->destNode->txPending[0]);
        const uint32_t status = glue->ops->zel_tx_submit(glue->device, fragment, &control);
        if (status != 0) {
            // What the device took stays with it; the refused fragment and the
            // ones after it go.
            if (fragment->destNode != nullptr)
                atomicDecrement(fragment->destNode->txPending[0]);
            osNbufChainFree(adapter, fragment);
            if (next != nullptr)
                osNbufSegmentsFree(adapter, next);
            return status == static_cast<uint32_t>(NDIS_STATUS_RESOURCES) ? Status::NoMemory : Status::Failed;
        }
        fragment = next;
    }
    return Status::Done;
}

} // namespace zel
