// The device's node for each station node, and the rates the device may send it.

#include <algorithm>

#include "common/lmac/device/glue/calldown.h"
#include "common/lmac/device/glue/channel_map.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/node.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/glue/wrapper.h"
#include "common/lmac/device/os_shim.h"
#include "ndis/adapter.h"
#include "wlan/node/sib.h"

namespace zel {

using namespace calldown;

ZelNode* glueDevNode(SIB* node)
{
    if (!node)
        return nullptr;
    return node->devNode ? node->devNode->node : nullptr;
}

DevNodeHandle* devNodeAttach(DevGlueHandle* glue, uint32_t index, SIB* node)
{
    auto handle = HostBlock<DevNodeHandle>::allocateZeroed();
    if (!handle)
        return nullptr;
    handle->node = ops(glue).zel_node_attach(dev(glue), index, node);
    if (!handle->node)
        return nullptr;
    return handle.release();  // devNodeDetach frees it
}

void devNodeDetach(DevGlueHandle* glue, DevNodeHandle* handle)
{
    if (!handle)
        return;
    ops(glue).zel_node_cleanup(dev(glue), handle->node);
    ops(glue).zel_node_free(dev(glue), handle->node);
    NdisFreeMemory(handle, 0, 0);
}

void devNodeCleanup(DevGlueHandle* glue, DevNodeHandle* handle)
{
    if (handle)
        ops(glue).zel_node_cleanup(dev(glue), handle->node);
}

void devNodeUpdate(DevGlueHandle* glue, SIB* node, uint8_t associated)
{
    devCbNodeRateInfo(glue, node, 1);
    if (ZelNode* devNode = glueDevNode(node))
        ops(glue).zel_node_tid_cleanup(dev(glue), devNode, associated ? 1 : 0, 0);
}

void glueNodeRatesFill(DevNodeHandle& handle, const RATE_SET& legacy, const McsSet& mcs, bool htChannel)
{
    handle.legacyCount = static_cast<uint8_t>(std::min<size_t>(legacy.count, devNodeLegacyRates));
    std::copy_n(legacy.rates, handle.legacyCount, handle.legacyRates);
    uint32_t count = 0;
    if (htChannel) {
        constexpr uint32_t mcsIndices = mcsSetBytes * 8;
        for (uint32_t index = 0; index < mcsIndices && count < devNodeHtRates; ++index)
            if (mcs.has(index))
                handle.htRates[count++] = static_cast<uint8_t>(index);
    }
    handle.htCount = static_cast<uint8_t>(count);
}

void devNodeRateSetUpdate(DevGlueHandle* glue, SIB* node)
{
    DevNodeHandle* handle = node ? node->devNode : nullptr;
    if (!handle)
        return;
    glueNodeRatesFill(*handle, node->rateSet, node->htMcs, staChanIsHt(currentChannelFlags(glue)));
    devCbNodeRateInfo(glue, node, 1);
}

uint8_t devRateGetPer(DevGlueHandle* glue, SIB* node, uint32_t rateKbps)
{
    ZelNode* devNode = glueDevNode(node);
    return devNode ? ops(glue).zel_rate_get_per(dev(glue), devNode, rateKbps) : 0;
}

} // namespace zel
