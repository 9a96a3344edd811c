#pragma once
// The adapter's rate tables. PASSIVE_LEVEL.

#include "platform/ndis.h"

namespace zel {

struct WLAN_DEV_INFO;

// Builds the rate tables of every wireless mode; an NDIS status.
NDIS_STATUS wlanRateTablesCreate(WLAN_DEV_INFO& adapter);
void wlanRateTablesFree(WLAN_DEV_INFO& adapter);

} // namespace zel
