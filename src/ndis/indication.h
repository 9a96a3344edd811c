#pragma once
// Status indications of the station towards NDIS.

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;

// Common thread. Indicates the first `count` entries of the adapter's PMKID
// candidate list.
void osIndicateWpa2PreauthList(WLAN_DEV_INFO& adapter, uint32_t count);
// Any driver thread. Media connect (1) or disconnect (0), when it changes what
// NDIS was last told.
void osIndicateConnectStatus(WLAN_DEV_INFO& adapter, uint32_t connected);
// Any driver thread. Tells NDIS that sends may resume.
void osIndicateSendResourcesAvailable(WLAN_DEV_INFO& adapter);
// Any driver thread. The 802.11 authentication event of a MIC failure: `flags`
// names the key (pairwise or group) the failure was seen with.
void osIndicateMicFailure(WLAN_DEV_INFO& adapter, uint32_t flags, const uint8_t* bssid);
// Any driver thread. A location response as received, as a vendor indication.
void osIndicateCcxLocationResponse(WLAN_DEV_INFO& adapter, const uint8_t* data, uint32_t length);
// The status code of a refused association, as a vendor indication.
void osIndicateAssocStatusCode(WLAN_DEV_INFO& adapter, uint16_t status);
// The transmit-completion thread, or the thread that drains a transmit queue. The
// adapter's share of a finished frame, before the caller frees it: with the
// no-completion flag set only the location service sees it.
// A frame's own completion callback, which osTxComplete calls: 1 when it took
// the frame over.
using NbufTxCompletion = uint32_t (*)(WLAN_DEV_INFO& adapter, NBUF_DESC* chain);
void osTxComplete(WLAN_DEV_INFO& adapter, NBUF_DESC* chain, NDIS_STATUS status, uint32_t noCompletion);

} // namespace zel
