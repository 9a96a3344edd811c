#pragma once
// The station's own node as the send path sees it.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;

// Up to DISPATCH_LEVEL. True when the own node exists and the link holds: in an
// infrastructure BSS authenticated, associated and joined, in an independent BSS
// joined.
bool wlanOwnNodeConnected(const WLAN_DEV_INFO& adapter);
// Up to DISPATCH_LEVEL. Counts one packet handed down by NDIS on the own node;
// false (nothing counted) when there is no own node.
bool wlanOwnNodeCountSent(WLAN_DEV_INFO& adapter, uint32_t& sentCount);

// Any thread. The Barker-preamble flag the station takes from the BSS's ERP
// element: set, only long preambles may be used.
uint8_t wlanBarkerPreamble(const WLAN_DEV_INFO& adapter);

} // namespace zel
