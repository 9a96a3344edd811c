#pragma once
// The Cisco client extensions' context. PASSIVE_LEVEL.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;

// Allocates and sets up CCX_INFO; 0, or non-zero on failure.
int ccxAttach(WLAN_DEV_INFO& adapter);
void ccxDetach(WLAN_DEV_INFO& adapter);
// PASSIVE_LEVEL. The extensions' own driver timer: the result of osTimerInit,
// -1 without a context.
int ccxTimerInit(WLAN_DEV_INFO& adapter);
void ccxTimerCancel(WLAN_DEV_INFO& adapter);
int ccxTimerFree(WLAN_DEV_INFO& adapter);
// Common thread. Replaces the preferred access points with the non-zero ones of
// the `count` addresses, in order, at most four.
void ccxPreferredApListSet(WLAN_DEV_INFO& adapter, uint32_t count, const uint8_t (*addresses)[6]);

// Common thread. Tells the host of a flaw in the current BSS's security element:
// one indication for each bit of the mask, with the finding.
void ccxAssocIeIndicateMask(WLAN_DEV_INFO& adapter, uint32_t mask, uint32_t finding);

} // namespace zel
