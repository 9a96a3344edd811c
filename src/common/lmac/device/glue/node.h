#pragma once
// The device's node for each station node, and the rates the device may send it.

#include <cstdint>

namespace zel {

struct DevGlueHandle;
struct SIB;
struct ZelNode;

// The station's handle on one device node. Allocated zeroed by devNodeAttach; the
// rate members are filled by devNodeRateSetUpdate and handed to the device with the
// node's rate information.
inline constexpr unsigned devNodeLegacyRates = 30;
inline constexpr unsigned devNodeHtRates = 32;
struct DevNodeHandle {
    ZelNode* node;  // always the first member
    uint8_t legacyCount;
    uint8_t legacyRates[devNodeLegacyRates];  // 802.11 rate values
    uint8_t htCount;
    uint8_t htRates[devNodeHtRates];          // MCS indices, increasing
};

// Device nodes. Common thread.
DevNodeHandle* devNodeAttach(DevGlueHandle* glue, uint32_t index, SIB* node);
void devNodeDetach(DevGlueHandle* glue, DevNodeHandle* handle);
void devNodeCleanup(DevGlueHandle* glue, DevNodeHandle* handle);
void devNodeUpdate(DevGlueHandle* glue, SIB* node, uint8_t associated);
void devNodeRateSetUpdate(DevGlueHandle* glue, SIB* node);
uint8_t devRateGetPer(DevGlueHandle* glue, SIB* node, uint32_t rateKbps);

} // namespace zel
