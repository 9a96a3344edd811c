#pragma once
// Virtual interfaces and device nodes. PASSIVE_LEVEL, common thread; inside the wake bracket.

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct ZelNode;
struct SIB;

NDIS_STATUS zel_vap_attach(ZelDevice* device, uint32_t index, void* owner, uint32_t opMode, uint32_t vapOpMode, uint32_t flag);
NDIS_STATUS zel_vap_detach(ZelDevice* device, uint32_t index);
NDIS_STATUS zel_vap_config(ZelDevice* device, uint32_t index, const uint32_t* words);
NDIS_STATUS zel_vap_down(ZelDevice* device, uint32_t index, uint32_t flags);
NDIS_STATUS zel_vap_listen(ZelDevice* device, uint32_t index);
NDIS_STATUS zel_vap_join(ZelDevice* device, uint32_t index, const uint8_t* bssid, uint32_t flags);
NDIS_STATUS zel_vap_up(ZelDevice* device, uint32_t index, const uint8_t* bssid, uint16_t assocId, uint32_t flags);
ZelNode* zel_node_attach(ZelDevice* device, uint32_t vapIndex, SIB* owner);
void zel_node_free(ZelDevice* device, ZelNode* node);
void zel_node_cleanup(ZelDevice* device, ZelNode* node);
void zel_node_pause(ZelDevice* device, ZelNode* node, uint32_t pause);
void zel_node_tid_cleanup(ZelDevice* device, ZelNode* node, uint32_t keep, uint32_t ignored);
void zel_update_sm_pwrsave(ZelDevice* device, ZelNode* node, uint32_t mode, uint32_t updateRateControl);
void zel_node_wmi_update(ZelDevice* device, ZelNode* node, uint32_t newNode, uint32_t capabilities, const uint8_t* legacyRates, const uint8_t* htRates);

} // namespace zel
