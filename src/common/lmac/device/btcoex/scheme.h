#pragma once
// Three schemes for sharing the air with Bluetooth, kept as objects in the
// coexistence state's scheme storage. Scheme 1 ties a generic timer to the
// Bluetooth activity pulse and, between pulses, asks the access point for
// frames; scheme 2 cuts each period into a WLAN window and a Bluetooth window,
// both on generic timers; scheme 3 lets the target do the dividing.
//
// Handlers run at PASSIVE_LEVEL on whichever thread delivers the coexistence
// event; timer callbacks and pulse handling come from the device's interrupt work.

#include <cstdint>

namespace zel {

struct ZelDevice;

inline constexpr uint32_t btCoexSchemeNone = 0;
inline constexpr uint32_t btCoexSchemeSync = 1;
inline constexpr uint32_t btCoexSchemeTdm = 2;
inline constexpr uint32_t btCoexSchemeTarget = 3;

// Bits of the schemes' own flags.
namespace btsync {
inline constexpr uint8_t PulseHigh = 0x1;
inline constexpr uint8_t Searching = 0x2;
inline constexpr uint8_t Reset = 0x4;
} // namespace btsync
namespace bttdm {
inline constexpr uint8_t RequestPending = 0x1;
inline constexpr uint8_t Active = 0x2;
} // namespace bttdm

// 0 with the object in force, or NDIS_STATUS_RESOURCES (unknown scheme, no timer).
uint32_t zel_bt_coex_scheme_install(ZelDevice* device, uint32_t scheme);
// Runs the scheme's request handling; the caller has checked that a scheme exists.
void zel_bt_coex_scheme_request(ZelDevice* device, uint32_t code);
// The GPIO interrupt in the three-wire mode.
void zel_bt_coex_sync_pulse(ZelDevice* device);
// The weights of a stomp type, then the arbiter.
void zel_bt_coex_stomp(ZelDevice* device, uint32_t type);

} // namespace zel
