#pragma once
// Rate control's device object. PASSIVE_LEVEL, at attach and detach.

namespace zel {

struct ZelDevice;
struct RateCtrlDevice;

// Builds the index maps of the rate tables.
void zel_rate_tables_init(ZelDevice* device);
// The rate-control device object, or null.
RateCtrlDevice* zel_rate_attach(ZelDevice* device);
void zel_rate_detach(RateCtrlDevice* rate);

} // namespace zel
