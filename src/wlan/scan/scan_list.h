#pragma once
// The scan lists of BSS descriptors. Changed on the common thread only; no lock.

#include <cstdint>

namespace zel {

struct SCAN_LIST;

// Removes the entries not heard for maxAgeSec seconds before nowMs (system
// up-time); the current BSS, when given, and its Qz partner are kept.
void wlanScanListAge(SCAN_LIST& list, uint32_t maxAgeSec, const uint8_t* currentBssid, uint32_t nowMs);

} // namespace zel
