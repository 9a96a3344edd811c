#pragma once
// The part of the adapter a configuration change rebuilds: the HAL view of the
// hardware and the station itself. PASSIVE_LEVEL, on NDIS's thread at initialise
// and on the common thread for a restart.

#include "platform/ndis.h"

namespace zel {

struct WLAN_DEV_INFO;

// Wireless modes, channel list, station address, base-BSS block; an NDIS status.
NDIS_STATUS initializeHal(WLAN_DEV_INFO& adapter);
// Station tables, stored keys, security, power management, connection services,
// station timers and the radio; sets `ready` on success. An NDIS status.
NDIS_STATUS startStation(WLAN_DEV_INFO& adapter);
// The key table and the configured static keys; 0 or NDIS_STATUS_RESOURCES.
NDIS_STATUS securityInitialization(WLAN_DEV_INFO& adapter);
// The station's own node and own BSS descriptor; 0, or -1 when either cannot be had.
int stationInitialize(WLAN_DEV_INFO& adapter);

} // namespace zel
