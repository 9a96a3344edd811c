#pragma once
// The scan lists of BSS descriptors: inserting and refreshing what a frame told,
// aging, removal, lookups, copies and the merge of a background list.
//
// Changed on the common thread only; no lock. The adapter's scan-list pointer is
// exchanged atomically by the merge, because the receive path reads it.

#include <cstdint>

#include "wlan/channel/channel.h"

namespace zel {

struct WLAN_DEV_INFO;
struct SCAN_LIST;
struct BSSDESCR;
struct SsidElement;

// Inserts a descriptor (copied) into the list or refreshes the entry of its BSS,
// keeping what the entry knew better. A new BSS is dropped while the list is full.
// keepRssi keeps the entry's RSSI (the frame was heard on another channel).
void wlanScanListUpdate(WLAN_DEV_INFO& adapter, BSSDESCR& descr, SCAN_LIST& list, bool keepRssi);
// Keeps a copy of the frame's element bytes with the entry of the descriptor's
// BSS, SSID and flags; nothing without such an entry.
void wlanScanListSaveIes(WLAN_DEV_INFO& adapter, const BSSDESCR& descr, SCAN_LIST& list, const uint8_t* ies,
                         uint32_t length);
// Removes the entries not heard for maxAgeSec seconds before nowMs (system
// up-time); the current BSS, when given, and its Qz partner are kept.
void wlanScanListAge(SCAN_LIST& list, uint32_t maxAgeSec, const uint8_t* currentBssid, uint32_t nowMs);
// Removes the entries of a BSSID and, in turn, of its Qz partners.
void wlanScanListRemove(SCAN_LIST& list, const uint8_t* bssid);

// The entry of the BSSID with an equal SSID element on a channel of the mode of
// `flags`; none without an SSID element.
BSSDESCR* wlanScanListFindBss(SCAN_LIST& list, const uint8_t* bssid, const SsidElement* ssid, Flags<ChanFlag> flags);
// The same, comparing the descriptor's own flags; without an SSID element any SSID
// matches.
BSSDESCR* wlanScanListFindBssFlags(SCAN_LIST& list, const uint8_t* bssid, const SsidElement* ssid,
                                   Flags<ChanFlag> flags);
// The entry of the BSSID in the connection-services list, whatever its SSID.
BSSDESCR* wlanScanListFindBssid(WLAN_DEV_INFO& adapter, const uint8_t* bssid);

// Option of wlanScanListCopy: leave out the Qz sides of pairs.
inline constexpr uint32_t scanCopySkipQz = 0x1;
// Copies every entry, each with its own copy of the saved elements (none when that
// allocation fails).
void wlanScanListCopy(const SCAN_LIST& source, SCAN_LIST& destination, uint32_t options);
// Gives the RSSI to every entry whose base or Qz BSSID is the BSSID.
void wlanScanListPairRssiSet(SCAN_LIST& list, const uint8_t* bssid, int32_t rssi);
bool wlanScanListIsFull(const SCAN_LIST& list);
// Merges a background list into its main list and makes the main list the
// adapter's again; true when there was nothing to merge.
bool wlanBkScanMerge(WLAN_DEV_INFO& adapter, bool restart);

} // namespace zel
