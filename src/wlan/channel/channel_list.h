#pragma once
// The station's channel list, built from the hardware's channels and the
// regulatory choice. Changed on the common thread only; it has no lock.

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct WLAN_DEV_INFO;
struct WLAN_CONFIG;
struct WLAN_CHANNEL;

// Builds the list of every channel of `wirelessModes` into config.pClist; an NDIS status.
NDIS_STATUS wlanChanListBuild(WLAN_DEV_INFO& adapter, WLAN_CONFIG& config, uint32_t wirelessModes);
// The mode flags of a channel of the list.
uint32_t wlanChannelFlags(const WLAN_CHANNEL& channel);
// The channel the station is on; none before the station started.
WLAN_CHANNEL* wlanCurrentChannel(WLAN_DEV_INFO& adapter);
// Frees config.pClist and clears it.
void wlanChanListFree(WLAN_DEV_INFO& adapter, WLAN_CONFIG& config);

} // namespace zel
