#pragma once
// Block-ack reordering, receive side. Receive tasklet of the common thread, under the device lock
// before a traffic identifier's lock.

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct ZelNode;
struct NBUF_DESC;
struct ZelRxStatus;

int zel_ampdu_input_op(ZelDevice* device, ZelNode* node, uint32_t aggregate, NBUF_DESC* frame, ZelRxStatus* status, uint32_t* kept);
void zel_addba_resp_params_get(ZelDevice* device, ZelNode* node, uint32_t tid, uint8_t* token, uint8_t* status, uint8_t* paramSet, uint8_t* timeout);
NDIS_STATUS zel_addba_requestprocess(ZelDevice* device, ZelNode* node, uint8_t token, const uint8_t* paramSet, uint16_t timeout, uint16_t startSeqCtl);
void zel_delba_dispatch(ZelDevice* device, ZelNode* node, const uint8_t* paramSet, uint16_t reason);
void zel_addba_resp_status_set(ZelDevice* device, ZelNode* node, uint32_t tid, uint16_t status);
void zel_addba_resp_status_clear(ZelDevice* device, ZelNode* node);

// The receive side of a node's life.
void zel_rx_node_prepare(ZelDevice* device, ZelNode* node);
void zel_rx_node_release(ZelDevice* device, ZelNode* node);
void zel_rx_node_cleanup(ZelDevice* device, ZelNode* node);
// Ends receive aggregation of one traffic identifier.
void zel_rx_aggr_teardown(ZelDevice* device, ZelNode* node, uint32_t tid);

} // namespace zel
