#pragma once
// Channel change and chip reset of the station. PASSIVE_LEVEL; waits for the
// hardware.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;

struct WLAN_CHANNEL;

// Any driver thread (common, send-complete or recovery). One channel change or
// chip reset runs at a time: a call that finds another running returns at once
// without touching the radio.
//
// Tunes the radio to the channel and tells NDIS that sends may resume once it is
// back on the home channel. -1 for no channel, else 0.
int wlanSetChannel(WLAN_DEV_INFO& adapter, WLAN_CHANNEL* channel);
// Resets the chip on the home channel; reason 1 does not count the reset. 0 when
// the chip was reset; -1 when another reset or channel change was under way and
// this one did not run, so that a caller that needs the chip to take new settings
// can try again.
int wlanChipReset(WLAN_DEV_INFO& adapter, uint32_t flags, uint32_t reason);
inline constexpr int chipResetSkipped = -1;
inline constexpr uint32_t chipResetUncounted = 1;
// The work of both: reprograms the device on the channel (by set-channel, or by a
// reset with its argument) and reapplies rates, WMM parameters, encryption, slot
// time, power state and transmit power, with reception blocked. Its callers keep it
// from running twice at once. 0.
int wlanChannelChange(WLAN_DEV_INFO& adapter, WLAN_CHANNEL* channel, bool bySetChannel, uint32_t resetArgument);

struct BSS_CONTEXT;
enum class BssType : uint32_t;
// Attaches a BSS context to the device: the virtual interface and the device open
// on the home channel for the main context, the interface ad hoc for an independent
// BSS and a station otherwise. 0, or the failing step's status.
int wlanBssContextAttach(BSS_CONTEXT& bss, uint32_t keepWmmDefaults, BssType type);
// Takes the interface down, clears the transmit state and attaches the main context
// again. The attach's result.
int wlanBssContextReinit(WLAN_DEV_INFO& adapter, uint32_t keepWmmDefaults, BssType type);
// Takes the virtual interface down and stops the device, where a device exists.
void wlanHalStop(WLAN_DEV_INFO& adapter);
// Clears the transmit state of the BSS.
void wlanBssTxStateClear(WLAN_DEV_INFO& adapter);
// Clears the bits of the feature mask `fenix` whose capability the device lacks.
void wlanHalCapsReset(WLAN_DEV_INFO& adapter, uint32_t unused);
// The device's double-rate and related features as feature-mask bits (0x1, 0x4,
// 0x8); 0 for a device that offers 11b only.
uint32_t wlanHalCapsQuery(WLAN_DEV_INFO& adapter);

} // namespace zel
