#pragma once
// The PMKID candidate list: the access points of the current RSN network the
// supplicant may pre-authenticate with, rebuilt from the scan list and indicated
// to NDIS. The current BSS leads; the others follow in descending signal strength,
// each BSSID once, at most wpa2PreauthThres entries after a rebuild.
//
// Common thread only (OIDs and timer callbacks both run there): no lock.

#include <cstdint>

#include "wlan/scan/bss_descr.h"

namespace zel {

struct WLAN_DEV_INFO;

// One candidate: a copy of the BSS's descriptor whose BSSID is its base BSSID.
struct PMKID_CANDIDATE {
    PMKID_CANDIDATE* next;
    BSSDESCR bss;
};

struct PMKID_CANDIDATE_LIST {
    PMKID_CANDIDATE* head;
};

// Rebuilds the list and indicates it, while the own node's refresh is pending
// and the station is connected to a WPA2 network.
void pmkidCandidateRefresh(WLAN_DEV_INFO& adapter);
// The scan walk's callback: adds a copy of the scan entry when it qualifies.
void pmkidCandidateScanCb(WLAN_DEV_INFO& adapter, BSSDESCR& entry);
// Links a candidate in by signal strength, ahead of equal ones; frees it when its
// BSSID is listed already. Takes ownership.
void pmkidCandidateInsert(WLAN_DEV_INFO& adapter, PMKID_CANDIDATE* candidate);
// Frees the entries past wpa2PreauthThres; the number kept.
uint32_t pmkidCandidateTrim(WLAN_DEV_INFO& adapter);
void pmkidCandidateListFree(WLAN_DEV_INFO& adapter);

} // namespace zel
