#pragma once
// The three ways of sharing the medium with the Bluetooth radio, as objects in the
// coexistence state's scheme storage: scheme 1 locks a generic timer to the
// Bluetooth-active pulse and polls the access point between pulses, scheme 2
// divides a period into a WLAN and a Bluetooth window on generic timers, scheme 3
// leaves the division to the target.
//
// The handlers run on the threads of the coexistence events (PASSIVE_LEVEL); the
// timer callbacks and the pulse handling run from the device's interrupt handling.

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
