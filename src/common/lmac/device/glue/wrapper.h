#pragma once
// What every call-down wrapper starts from: the device and the operations table
// behind a glue handle, the adapter's settings and device state, and the channel
// argument of the channel operations. For the wrappers' own files only.

#include <cstdint>

#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "platform/ndis.h"

namespace zel {

struct HalChannelSummary;

namespace calldown {

inline ZelDevice* dev(DevGlueHandle* glue) { return glue->device; }
inline const ZelDevOps& ops(DevGlueHandle* glue) { return *glue->ops; }
inline WLAN_CONFIG& config(DevGlueHandle* glue) { return glue->adapter->activeConfig; }
inline DevAdapterState& state(DevGlueHandle* glue) { return glue->adapter->devState; }

inline int zeroOrFail(NDIS_STATUS status) { return status == NDIS_STATUS_SUCCESS ? 0 : -1; }

// The station's current channel flags; 0 before the station has a channel.
Flags<ChanFlag> currentChannelFlags(DevGlueHandle* glue);

// The channel argument of open, set-channel and the PHY query: frequency and HAL
// flags only.
HalChannelSummary channelArgument(DevGlueHandle* glue, const WLAN_CHANNEL* channel);

} // namespace calldown
} // namespace zel
