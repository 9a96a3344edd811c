#pragma once
#include <cstdint>
// Rate control's device object. PASSIVE_LEVEL, at attach and detach.

namespace zel {

struct ZelDevice;
struct RateCtrlDevice;

// Builds the index maps of the rate tables.
void zel_rate_tables_init(ZelDevice* device);
// The rate-control device object, or null.
RateCtrlDevice* zel_rate_attach(ZelDevice* device);
void zel_rate_detach(RateCtrlDevice* rate);

struct ZelNode;

// Device operations of the operations table.
uint8_t zel_rate_get_per(ZelDevice* device, ZelNode* node, uint32_t rateKbps);

// The interface and node objects of rate control. PASSIVE_LEVEL, on the station's
// threads.
struct ZelVap;
struct RateCtrlVap;
struct RateCtrlNode;
// The vap's rate-control object, or null.
RateCtrlVap* zel_rate_create_vap(ZelDevice* device, ZelVap* vap);
void zel_rate_free_vap(ZelDevice* device, RateCtrlVap* rate);
// Rate control follows the interface going up (1) or leaving the BSS (0).
void zel_rate_setup(ZelDevice* device, ZelVap* vap, uint32_t up);
// The node's rate-control state, allocated from the vap's object and initialised; null on failure.
RateCtrlNode* zel_rate_node_alloc(ZelDevice* device, RateCtrlVap* rate, ZelNode* node);
void zel_rate_node_free(ZelDevice* device, RateCtrlNode* rate);
// A node's rates after an association.
void zel_rate_newassoc(ZelDevice* device, ZelNode* node, uint32_t nodeIndex, uint32_t capabilities,
                       const uint8_t* legacyRates, const uint8_t* htRates);
// A peer's spatial-multiplexing power save changed (access-point mode).
void zel_rate_sm_pwrsave(ZelDevice* device, ZelNode* node, uint32_t mode);

} // namespace zel
