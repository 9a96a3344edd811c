#pragma once
// Bluetooth coexistence. PASSIVE_LEVEL.

#include <cstdint>

namespace zel {

struct ZelDevice;

// Events of the device's own life the coexistence logic follows.
inline constexpr uint32_t btCoexEventResetStart = 2;
inline constexpr uint32_t btCoexEventResetEnd = 3;

uint32_t zel_bt_coex_attach(ZelDevice* device);
void zel_bt_coex_detach(ZelDevice* device);
uint32_t zel_bt_coex_event(ZelDevice* device, uint32_t code, void* argument);
// True when coexistence uses the GPIO interrupt.
bool zel_bt_coex_uses_gpio_intr(const ZelDevice* device);
void zel_bt_coex_gpio_intr(ZelDevice* device);
// True while the coexistence state holds back the interface-up event.
bool zel_bt_coex_vap_up_suppressed(const ZelDevice* device);
// True while the Bluetooth side is not idle; the station's beacon-miss threshold
// is then raised.
bool zel_bt_coex_connected(const ZelDevice* device);

// Device operations of the operations table.
uint32_t zel_bt_coex_request(ZelDevice* device, uint32_t code);
uint32_t zel_bt_coex_state_get(ZelDevice* device, uint32_t which);

} // namespace zel
