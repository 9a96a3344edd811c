#pragma once
// Connection services.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;
struct SCAN_LIST;
struct SSID_LIST;

// Common thread: the station poll, every 100 ms.
void cservPollTimer(WLAN_DEV_INFO& adapter);
// PASSIVE_LEVEL. Drops the connection and indicates media disconnect.
void cservLinkDown(WLAN_DEV_INFO& adapter, uint32_t reason, uint32_t flags, uint32_t indicate);
// Common thread. Beacon loss: the station counts consecutive missed beacons, sends
// probes to the access point, and finally gives the connection up as lost.
void cservBmissNotify(WLAN_DEV_INFO& adapter);
// Any thread: records the time of the latest data activity.
void cservStampActivity(WLAN_DEV_INFO& adapter);
// Common thread. The connection-services scan list; none before the station starts.
SCAN_LIST* cservScanList(WLAN_DEV_INFO& adapter);
// Common thread. Keeps a copy of the profile, to connect with it again after a
// resume.
void cservProfileSave(WLAN_DEV_INFO& adapter, const SSID_LIST& profile);

struct BSSDESCR;
// Called for every entry of a selection walk.
using CservEntryCallback = void (*)(WLAN_DEV_INFO& adapter, BSSDESCR& entry);
inline constexpr int16_t cservNoSelection = -1;
inline constexpr int16_t cservWalked = -100;
// Common thread. Chooses the best entry of the list for the BSS type (1
// infrastructure, 2 independent, 3 any), the SSIDs and the BSSID filter (none for
// any); with a callback only walks the qualifying entries: cservWalked.
int16_t cservSelectBss(WLAN_DEV_INFO& adapter, SCAN_LIST* list, uint32_t bssType, const SSID_LIST* ssids,
                       const uint8_t* bssid, CservEntryCallback callback);

// Common thread. A beacon was missed: probe the access point, or give the link up.
void cservBmissNotify(WLAN_DEV_INFO& adapter);

// The wireless-mode bit of an ad hoc band number (0 11b, 2 Kelvo A, 3 11g, 4 Kelvo
// G, 5 none, anything else 11a). Any thread.
uint32_t cservModeToBit(uint32_t mode);
// Common thread. Stops any scan of connection services and of the MLME, and
// restores the power state a background scan changed.
void cservScanAbort(WLAN_DEV_INFO& adapter);

// The SME callbacks connection services register with the MLME. Common thread.
void staSmeAuthCallback(WLAN_DEV_INFO& adapter, const uint8_t* peer, uint16_t algorithm, uint16_t status,
                        uint8_t timedOut);
void staSmeDeauthIndCallback(WLAN_DEV_INFO& adapter, const uint8_t* peer, uint16_t reason);
void staSmeAssocCallback(WLAN_DEV_INFO& adapter, uint16_t status, uint8_t timedOut);
void staSmeReassocCallback(WLAN_DEV_INFO& adapter, uint16_t status, uint8_t timedOut);
void staSmeDisassocCallback(WLAN_DEV_INFO& adapter, const uint8_t* peer, uint16_t reason);
void staSmeDisassocIndCallback(WLAN_DEV_INFO& adapter, const uint8_t* peer, uint16_t reason);
void staSmePowerMgtCallback(WLAN_DEV_INFO& adapter, int status, uint32_t value);
void staSmeScanCallback(WLAN_DEV_INFO& adapter, SCAN_LIST* list, uint32_t status, uint32_t aborted, uint32_t merged);
void staSmeJoinCallback(WLAN_DEV_INFO& adapter, uint32_t status);
void staSmeStartCallback(WLAN_DEV_INFO& adapter, uint32_t status);
void staSmeRssiCallback(WLAN_DEV_INFO& adapter, uint8_t rssi);

} // namespace zel
