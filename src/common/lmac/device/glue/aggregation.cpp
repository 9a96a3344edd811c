// Aggregation and block-ack sessions: the station's exchanges and the device's sessions.

#include "common/lmac/device/glue/aggregation.h"
#include "common/lmac/device/glue/calldown.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/wrapper.h"
#include "ndis/adapter.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"

namespace zel {

using namespace calldown;

uint32_t devTxAggrMayStart(DevGlueHandle* glue, SIB* node, uint32_t tid, uint32_t bufferSize)
{
    ZelNode* devNode = glueDevNode(node);
    if (!node || !devNode || state(glue).radioDisabled || !wlanHtAggrAllowed(*glue->adapter, node))
        return 0;
    if (ops(glue).zel_tx_aggr_may_start(dev(glue), devNode, tid) == 0)
        return 0;
    wlanSendAddbaRequest(*glue->adapter, node, tid, bufferSize);
    return 1;
}

void devTxAddbaParamsSet(DevGlueHandle* glue, SIB* node)
{
    if (ZelNode* devNode = glueDevNode(node)) {
        const SibBaParams params = wlanSibBaParams(*node);
        ops(glue).zel_tx_addba_params_set(dev(glue), devNode, params.bufferSize, params.timeout);
    }
}

uint32_t devTxAggrDensity(DevGlueHandle* glue, SIB* node, uint8_t density)
{
    ZelNode* devNode = glueDevNode(node);
    return devNode ? ops(glue).zel_tx_aggr_density_get(dev(glue), devNode, density) : 0;
}

void devAddbaReqBuild(DevGlueHandle* glue, SIB* node, uint32_t tid, uint8_t* paramSet, uint8_t* timeout,
                      uint8_t* startSeq, uint32_t value)
{
    if (ZelNode* devNode = glueDevNode(node))
        ops(glue).zel_addba_req_build(dev(glue), devNode, tid, paramSet, timeout, startSeq, value);
}

void devAddbaRespParamsGet(DevGlueHandle* glue, SIB* node, uint32_t tid, uint8_t* token, uint8_t* status,
                           uint8_t* paramSet, uint8_t* timeout)
{
    if (ZelNode* devNode = glueDevNode(node))
        ops(glue).zel_addba_resp_params_get(dev(glue), devNode, tid, token, status, paramSet, timeout);
}

int devAddbaRequestProcess(DevGlueHandle* glue, SIB* node, uint8_t token, const uint8_t* paramSet,
                           uint16_t timeout, uint16_t startSeqCtl)
{
    ZelNode* devNode = glueDevNode(node);
    if (!devNode)
        return -1;
    return zeroOrFail(ops(glue).zel_addba_requestprocess(dev(glue), devNode, token, paramSet, timeout, startSeqCtl));
}

void devAddbaRespRxHandle(DevGlueHandle* glue, SIB* node, uint16_t status, const uint8_t* paramSet,
                          uint16_t timeout)
{
    if (ZelNode* devNode = glueDevNode(node))
        ops(glue).zel_addba_resp_rx_handle(dev(glue), devNode, status, paramSet, timeout);
}

void devAddbaRespStatusSet(DevGlueHandle* glue, SIB* node, uint32_t tid, uint16_t status)
{
    if (ZelNode* devNode = glueDevNode(node))
        ops(glue).zel_addba_resp_status_set(dev(glue), devNode, tid, status);
}

void devAddbaRespReset(DevGlueHandle* glue, SIB* node)
{
    if (ZelNode* devNode = glueDevNode(node)) {
        ops(glue).zel_tx_node_aggr_reset(dev(glue), devNode);
        ops(glue).zel_addba_resp_status_clear(dev(glue), devNode);
    }
}

void devDelbaDispatch(DevGlueHandle* glue, SIB* node, const uint8_t* paramSet, uint16_t reason)
{
    if (ZelNode* devNode = glueDevNode(node))
        ops(glue).zel_delba_dispatch(dev(glue), devNode, paramSet, reason);
}

int devAggrStop(DevGlueHandle* glue, SIB* node, uint32_t tid, uint32_t direction, uint16_t reason)
{
    if (ZelNode* devNode = glueDevNode(node))
        ops(glue).zel_aggr_stop_by_dir(dev(glue), devNode, tid, direction != 0 ? 1 : 0);
    return wlanSendDelba(*glue->adapter, node, tid, direction, reason);
}

void devTxTidStartSeq(DevGlueHandle* glue, SIB* node, uint32_t tid, uint16_t* out)
{
    ZelNode* devNode = glueDevNode(node);
    *out = devNode ? ops(glue).zel_tx_tid_start_seq(dev(glue), devNode, tid) : 0;
}

} // namespace zel
