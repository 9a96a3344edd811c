#pragma once
// Channel change and chip reset of the station. PASSIVE_LEVEL; waits for the
// hardware.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;

// Resets the chip on the current channel.
void wlanChipReset(WLAN_DEV_INFO& adapter, uint32_t flags, uint32_t reason);

struct BSS_CONTEXT;
// Attaches a BSS context to the device: the virtual interface and the device open
// on the home channel for the main context. 0, or the failing step's status.
int wlanBssContextAttach(BSS_CONTEXT& bss, uint32_t keepWmmDefaults, uint32_t operatingMode);
// Takes the virtual interface down and stops the device, where a device exists.
void wlanHalStop(WLAN_DEV_INFO& adapter);
// Clears the transmit state of the BSS.
void wlanBssTxStateClear(WLAN_DEV_INFO& adapter);
// Clears the bits of the feature mask `fenix` whose capability the device lacks.
void wlanHalCapsReset(WLAN_DEV_INFO& adapter, uint32_t unused);

} // namespace zel
