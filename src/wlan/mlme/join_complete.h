#pragma once
// What a Beacon or Probe Response of a BSS the station joined, or is joining,
// tells it. Common thread; no lock.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;
struct INFO_ELEMENT_SET;

// Finishes a join waiting for a frame of the BSS: 0 when the join completed, -1
// when the frame is not the BSS's or the join failed.
int wlanJoinComplete(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, const INFO_ELEMENT_SET& elements);
// The protection mode and Barker-preamble flag from the BSS's ERP element, whole;
// nothing changes without one.
void wlanErpParse(WLAN_DEV_INFO& adapter, const uint8_t* erpElement);

} // namespace zel
