#pragma once
// The query side of the 802.11 OIDs and of the private values that stand for them:
// what a supplicant reads back: the BSS and its signal, the settings, the keys and
// security state, the counters and the scan list.

#include <cstdint>
#include <span>

#include "ndis/request/oid_request.h"
#include "wlan/channel/channel.h"

namespace zel {

struct BSSDESCR;
struct SIB;

// Common thread, no lock held.
NDIS_STATUS dot11QueryInformation(OidQuery& request);

// The scratch room of one BSSID-list entry.
inline constexpr uint32_t bssidEntryCapacity = 2048;
// Common thread. One NDIS_WLAN_BSSID_EX entry of the descriptor into `scratch`
// (cleared by the caller): its length, rounded up to 4, or 0 when it does not fit.
uint32_t fillBssidListEntry(WLAN_DEV_INFO& adapter, const BSSDESCR& descr, std::span<uint8_t> scratch);
// The last (re)association request and response a node exchanged, whole frames
// as they went over the air; none before the first.
struct AssocFrames {
    const uint8_t* request;
    uint32_t requestLength;
    bool reassociation;
    const uint8_t* response;
    uint32_t responseLength;
};
// Common thread. What the node keeps of its association exchange.
AssocFrames wlanNodeAssocFrames(const SIB& node);

// NDIS_802_11_ASSOCIATION_INFORMATION without the elements that follow it.
inline constexpr size_t assocInfoHeaderLength = 40;
// Common thread. The association information of the access point's node into a
// buffer of the length its stored frames need (request + response + 40).
NDIS_STATUS getAssociationInfo(WLAN_DEV_INFO& adapter, std::span<uint8_t> buffer, const SIB& ap);
// Any thread. The association information of the frames into `buffer`, cleared
// first; with qzBase, the reassociation's current AP is that address. Element
// lengths of frames shorter than their fixed fields are 0.
void assocInfoFill(std::span<uint8_t> buffer, const AssocFrames& frames, const uint8_t* qzBase);
// Common thread. The channel-mode flags the station runs with: the current
// channel's when connected (without OFDM on 2 GHz for a BSS with no OFDM rates,
// without 40 MHz when the BSS cannot), else the home channel's.
Flags<ChanFlag> currentChannelFlags(WLAN_DEV_INFO& adapter);
// Common thread. The EncryptionAlg value of the key the station sends with.
uint32_t currentCipherAlg(WLAN_DEV_INFO& adapter);

} // namespace zel
