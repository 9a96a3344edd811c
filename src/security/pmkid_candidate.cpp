// The PMKID candidate list.

#include "security/pmkid_candidate.h"

#include <algorithm>
#include <cstring>

#include "ndis/adapter.h"
#include "ndis/indication.h"
#include "ndis/os/os_memory.h"
#include "security/ie/security_ie.h"
#include "wlan/cserv/cserv.h"
#include "wlan/node/sib.h"

namespace zel {

namespace {

constexpr size_t bssidLength = 6;

const uint8_t* baseBssid(const BSSDESCR& bss) { return bss.qzPair ? bss.qzBaseBssid : bss.bssid; }

bool sameSsid(const BSSDESCR& a, const BSSDESCR& b)
{
    return a.ssid.id == b.ssid.id && a.ssid.length == b.ssid.length &&
           std::memcmp(a.ssid.ssid, b.ssid.ssid, std::min<size_t>(a.ssid.length, ssidMaxLength)) == 0;
}

// A copy of a descriptor for the list, named by its base BSSID. The copy shares
// nothing with the scan list, which may drop the original at any time.
PMKID_CANDIDATE* candidateOf(const BSSDESCR& bss)
{
    auto* candidate = static_cast<PMKID_CANDIDATE*>(osMemAlloc(sizeof(PMKID_CANDIDATE)));
    if (!candidate)
        return nullptr;
    candidate->next = nullptr;
    std::memcpy(static_cast<void*>(&candidate->bss), &bss, sizeof bss);
    std::memmove(candidate->bss.bssid, baseBssid(bss), bssidLength);
    candidate->bss.savedIes = nullptr;
    candidate->bss.savedIesLength = 0;
    return candidate;
}

void candidateFree(PMKID_CANDIDATE* candidate) { osMemFree(candidate, sizeof(PMKID_CANDIDATE)); }

} // namespace

void pmkidCandidateListFree(WLAN_DEV_INFO& adapter)
{
    PMKID_CANDIDATE* next = adapter.pmkidCandidates.head;
    adapter.pmkidCandidates.head = nullptr;
    while (PMKID_CANDIDATE* candidate = next) {
        next = candidate->next;
        candidateFree(candidate);
    }
}

void pmkidCandidateInsert(WLAN_DEV_INFO& adapter, PMKID_CANDIDATE* candidate)
{
    if (!candidate)
        return;
    for (const PMKID_CANDIDATE* c = adapter.pmkidCandidates.head; c; c = c->next)
        if (std::memcmp(c->bss.bssid, candidate->bss.bssid, bssidLength) == 0) {
            candidateFree(candidate);
            return;
        }
    PMKID_CANDIDATE** link = &adapter.pmkidCandidates.head;
    while (*link && (*link)->bss.rssi > candidate->bss.rssi)
        link = &(*link)->next;
    candidate->next = *link;
    *link = candidate;
}

uint32_t pmkidCandidateTrim(WLAN_DEV_INFO& adapter)
{
    const uint32_t limit = adapter.activeConfig.wpa2PreauthThres;
    uint32_t kept = 0;
    PMKID_CANDIDATE** link = &adapter.pmkidCandidates.head;
    while (*link && kept < limit) {
        link = &(*link)->next;
        ++kept;
    }
    PMKID_CANDIDATE* rest = *link;
    *link = nullptr;
    while (rest) {
        PMKID_CANDIDATE* next = rest->next;
        candidateFree(rest);
        rest = next;
    }
    return kept;
}

void pmkidCandidateScanCb(WLAN_DEV_INFO& adapter, BSSDESCR& entry)
{
    const BSSDESCR* current = wlanCurrentBss(adapter);
    if (!current || wlanBssType(*current) != BssType::Infrastructure || entry.penalty || !sameSsid(entry, *current))
        return;
    if (adapter.activeConfig.wpa2Enabled && !rsnIeUsable(entry.rsn))
        return;
    if (std::memcmp(baseBssid(entry), baseBssid(*current), bssidLength) == 0)
        return;  // the current BSS leads the list on its own
    pmkidCandidateInsert(adapter, candidateOf(entry));
}

void pmkidCandidateRefresh(WLAN_DEV_INFO& adapter)
{
    if (!adapter.activeConfig.wpa2Enabled)
        return;
    SIB* own = adapter.pOwnSib;
    if (!own)
        return;
    if (!own->flags.all(NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined)) {
        own->security.pmkidRefreshPending = 0;
        return;
    }
    if (!own->security.pmkidRefreshPending)
        return;

    pmkidCandidateListFree(adapter);
    BSSDESCR* current = wlanCurrentBss(adapter);
    if (!current)
        return;
    SSID_LIST ssids{};
    ssids.count = 1;
    ssids.ssids[0] = current->ssid;
    cservSelectBss(adapter, cservScanList(adapter), static_cast<uint32_t>(wlanBssType(*current)), &ssids, nullptr,
                   pmkidCandidateScanCb);

    PMKID_CANDIDATE* lead = candidateOf(*current);
    if (!lead)
        return;
    lead->next = adapter.pmkidCandidates.head;
    adapter.pmkidCandidates.head = lead;
    if (const uint32_t kept = pmkidCandidateTrim(adapter))
        osIndicateWpa2PreauthList(adapter, kept);
}

} // namespace zel
