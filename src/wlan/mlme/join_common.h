#pragma once
// What the join, the beacon path and the start of a BSS share. Common thread.

#include "wlan/rates/rate_set.h"

namespace zel {

struct WLAN_DEV_INFO;
struct BSSDESCR;

// The current descriptor, allocated on first use; false when memory is short.
bool joinCurrentBssEnsure(WLAN_DEV_INFO& adapter);
// The Supported MCS Set of the descriptor's HT Capabilities and the Basic MCS Set
// of its HT Information; empty sets for elements it does not hold.
void joinMcsSetsOf(const BSSDESCR& bss, McsSet& supported, McsSet& basic);

} // namespace zel
