#pragma once
// The general and 802.3 OIDs: what NDIS asks of every miniport (sizes, addresses,
// the medium and its state, counters) and the receive filter it sets.
// Cases run on the common thread with no lock held.

#include <cstdint>

#include "ndis/request/oid_request.h"

namespace zel {

// A query answered by a fixed 4-byte value.
template <uint32_t value>
NDIS_STATUS answerWord(OidQuery& request)
{
    request.answer(value);
    return NDIS_STATUS_SUCCESS;
}

// Set cases that accept their buffer and change nothing.
NDIS_STATUS setAccepted(OidSet& request);

NDIS_STATUS querySupportedList(OidQuery& request);
NDIS_STATUS querySupportedGuids(OidQuery& request);
NDIS_STATUS queryMedium(OidQuery& request);
NDIS_STATUS queryLinkSpeed(OidQuery& request);
NDIS_STATUS queryVendorId(OidQuery& request);
NDIS_STATUS queryVendorDescription(OidQuery& request);
NDIS_STATUS queryDriverVersion(OidQuery& request);
NDIS_STATUS queryMacOptions(OidQuery& request);
NDIS_STATUS queryMediaConnectStatus(OidQuery& request);
NDIS_STATUS queryXmitOk(OidQuery& request);
NDIS_STATUS queryRcvOk(OidQuery& request);
NDIS_STATUS queryXmitError(OidQuery& request);
NDIS_STATUS queryRcvError(OidQuery& request);
NDIS_STATUS queryPermanentAddress(OidQuery& request);
NDIS_STATUS queryCurrentAddress(OidQuery& request);
NDIS_STATUS queryOneCollision(OidQuery& request);
NDIS_STATUS queryMoreCollisions(OidQuery& request);

NDIS_STATUS setCurrentPacketFilter(OidSet& request);
NDIS_STATUS setNetworkLayerAddresses(OidSet& request);
NDIS_STATUS setMulticastList(OidSet& request);

// Common thread. Takes the filter NDIS asks for; promiscuous requests reach the
// device only while the adapter allows them. An NDIS status.
NDIS_STATUS setPacketFilter(WLAN_DEV_INFO& adapter, uint32_t filter);

enum class MediaState : uint32_t { Connected = 0, Disconnected = 1 };
// Any thread. Connected while the station has a link, is the access point of its
// own BSS, or only monitors.
MediaState getMediaConnectStatus(const WLAN_DEV_INFO& adapter);

} // namespace zel
