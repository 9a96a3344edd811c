#pragma once
// The station side's handle on one device object, and the call-down wrappers
// through which the station layer and the adapter core reach the device: one
// header for each concern, all included here.
//
// A wrapper takes the glue handle, replaces it by the device handle, turns station
// values (nodes, capability and cipher ids, channels, booleans) into the device's
// and calls one slot of zelDevOps. Unless a routine says otherwise it runs at
// PASSIVE_LEVEL on a driver thread (send, common or recovery thread, or the thread
// that initialises or halts the adapter) and may wait: most operations talk to the
// target. No wrapper takes a lock; the device serialises itself.

#include <cstdint>
#include <span>

#include "platform/ndis.h"

#include "common/lmac/device/glue/aggregation.h"
#include "common/lmac/device/glue/beacon.h"
#include "common/lmac/device/glue/btcoex.h"
#include "common/lmac/device/glue/channel.h"
#include "common/lmac/device/glue/country.h"
#include "common/lmac/device/glue/diagnostics.h"
#include "common/lmac/device/glue/identity.h"
#include "common/lmac/device/glue/led.h"
#include "common/lmac/device/glue/node.h"
#include "common/lmac/device/glue/power.h"
#include "common/lmac/device/glue/rx_filter.h"
#include "common/lmac/device/glue/stats.h"
#include "common/lmac/device/glue/tx_queue.h"
#include "wlan/channel/channel.h"
#include "common/lmac/device/glue/vap.h"
#include "common/lmac/device/glue/wow.h"

namespace zel {

struct WLAN_DEV_INFO;
struct OS_DEV_INFO;
struct WLAN_CHANNEL;
struct NBUF_DESC;
struct SIB;
struct ZelDevice;
struct ZelDevOps;
struct ZelNode;
struct ZelTargetStats;
struct ZelMibCycleCounts;
struct GlueChannelList;
enum class CipherId : uint16_t;
enum class ChannelWidth : uint32_t;

// One adapter's binding to its device object. Allocated zeroed by glueAttach and
// freed by devDetach; it has no lock of its own: attach and detach run before and
// after every other user, and the channel-list fields change only while the device
// rebuilds its channel list under its own lock.
struct DevGlueHandle {
    ZelDevice* device;  // set by the device attach; null after detach
    const ZelDevOps* ops;  // likewise
    WLAN_DEV_INFO* adapter;
    GlueChannelList* savedChannels;    // the first list the device reported
    GlueChannelList* currentChannels;  // the list of the current regulatory setting
    WlanModes wirelessModes;           // the station's modes of every current channel
    WlanModes activeWirelessModes;     // the same over the channels' active modes
    uint8_t dfs5GHz;
    uint8_t dfs2GHz;
    uint8_t active5GHz;
    uint8_t active2GHz;
    uint16_t low2GHz;   // MHz; glueNoLowEdge when the band is empty
    uint16_t high2GHz;  // MHz; 0 when empty
    uint16_t low5GHz;
    uint16_t high5GHz;
};

inline constexpr uint16_t glueNoLowEdge = 9999;

// Attach and detach: on the thread that initialises or halts the adapter.
// Creates the glue handle, attaches the device object and the HAL and connects
// the host-target services; null when any step fails, with nothing left behind.
DevGlueHandle* glueAttach(uint16_t devId, uint32_t registerBase, WLAN_DEV_INFO* adapter, OS_DEV_INFO* osInfo);
// Detaches and frees the device object and the glue handle. Accepts null and a
// handle whose device attach failed.
void devDetach(DevGlueHandle* glue);
// The unions of the station mode bits of the device's channels, and of their
// active modes (the channel-list accessors are in channel_list.h). Any thread.
WlanModes glueWirelessModesGet(DevGlueHandle* glue);
WlanModes glueWirelessModes2Get(DevGlueHandle* glue);
// Stops the WMI channel: no further command reaches the target.
int devHostTargetStop(DevGlueHandle* glue);

} // namespace zel
