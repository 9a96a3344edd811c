#pragma once
// The country heard in the scan's Country elements. Common thread; no lock.

namespace zel {

struct WLAN_DEV_INFO;

// Adopts the country the scan heard; true when the country changed, and the
// BSSs that carried it are kept in the connection-services context by BSSID.
bool cservCountryFromScan(WLAN_DEV_INFO& adapter);
// Removes the entries the new country does not allow from both scan lists.
void cservScanListPrune(WLAN_DEV_INFO& adapter);

} // namespace zel
