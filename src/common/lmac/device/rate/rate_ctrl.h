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

} // namespace zel
