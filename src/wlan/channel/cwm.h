#pragma once
// Channel-width management (20/40 MHz).

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;
struct SIB;

// PASSIVE_LEVEL. 0 on success.
int cwm_attach(WLAN_DEV_INFO& adapter);
void cwm_detach(WLAN_DEV_INFO& adapter);
// The station's state changed (6: stop).
void zel_cwm_newstate(WLAN_DEV_INFO& adapter, uint32_t state);
// Applies the configured channel-width mode; once the HAL is attached.
void zel_cwm_reset(WLAN_DEV_INFO& adapter);

// Any driver thread. The four words of the channel-width hardware state; left
// untouched when the adapter has none. Word 0: 1 while 40 MHz is set up; word 2:
// cwmExtAbove or cwmExtBelow.
inline constexpr uint32_t cwmExtAbove = 1;
inline constexpr uint32_t cwmExtBelow = 0xff;
void cwm_gethwstate(WLAN_DEV_INFO& adapter, uint32_t (&state)[4]);
// 1 while 40 MHz operation is in use locally.
uint32_t zel_cwm_getlocalchwidth(WLAN_DEV_INFO& adapter);
// The extension-channel offset: 1 above, 255 below, 0 none.
uint8_t zel_cwm_getextoff(WLAN_DEV_INFO& adapter);
// A peer announced a new channel width.
void zel_cwm_newchwidth(SIB& node);

} // namespace zel
