#pragma once
// The two parameter blocks of the attach. On the initialising thread.

namespace zel {

struct WLAN_CONFIG;
struct ZelDevAttachParams;
struct HalParams;

// Zero-fills and fills the device block from the working configuration. Rewrites
// wModeSelect and NetBand there first, so that each HT40 mode brings its HT20 mode.
void glueAttachParamsFill(WLAN_CONFIG& config, ZelDevAttachParams& params);
// Zero-fills and fills the HAL block; an automatic serialisation mode is settled
// by the processor count.
void glueAttachHalParamsFill(const WLAN_CONFIG& config, HalParams& params);

} // namespace zel
