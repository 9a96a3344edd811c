// The channel, the scan and the channel width, as the device is told of them; and the
// channel argument every channel operation takes.

#include "common/lmac/device/glue/channel.h"
#include "common/lmac/device/glue/channel_map.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/wrapper.h"
#include "common/lmac/hal/regdomain/channel.h"
#include "ndis/adapter.h"
#include "wlan/channel/channel_list.h"
#include "wlan/channel/cwm.h"

namespace zel {

namespace calldown {

Flags<ChanFlag> currentChannelFlags(DevGlueHandle* glue)
{
    const WLAN_CHANNEL* channel = wlanCurrentChannel(*glue->adapter);
    return channel ? wlanChannelFlags(*channel) : Flags<ChanFlag>{};
}

HalChannelSummary channelArgument(DevGlueHandle* glue, const WLAN_CHANNEL* channel)
{
    HalChannelSummary summary{};
    if (!channel)
        return summary;
    uint32_t cwm[4] = {};
    const Flags<ChanFlag> flags = wlanChannelFlags(*channel);
    if (staChanIsHt(flags))
        cwm_gethwstate(*glue->adapter, cwm);
    summary.frequency = wlanChannelFreq(*channel);
    summary.channelFlags = chanFlagsToHal(flags, static_cast<ExtChannelOffset>(cwm[2]));
    return summary;
}

} // namespace calldown

using namespace calldown;

NDIS_STATUS devSetChannel(DevGlueHandle* glue, WLAN_CHANNEL* channel)
{
    HalChannelSummary summary = channelArgument(glue, channel);
    return ops(glue).zel_set_channel(dev(glue), &summary);
}

namespace {

constexpr uint32_t ppmScanStart = 2;
constexpr uint32_t ppmAssociated = 1;
constexpr uint32_t ppmJoin = 0;

} // namespace

void devScanStart(DevGlueHandle* glue)
{
    ops(glue).zel_scan_start(dev(glue));
    if (config(glue).forcePpm != 0)
        ops(glue).zel_force_ppm_notify_op(dev(glue), ppmScanStart, nullptr);
}

void devScanEnd(DevGlueHandle* glue) { ops(glue).zel_scan_end(dev(glue)); }

void devForcePpmNotify(DevGlueHandle* glue, uint32_t ppmState, const uint8_t* bssid)
{
    if (config(glue).forcePpm == 0)
        return;
    if (ppmState == ppmAssociated && currentChannelFlags(glue).any(ChanFlag::Band5GHz))
        ppmState = ppmJoin;
    ops(glue).zel_force_ppm_notify_op(dev(glue), ppmState, bssid);
}

void devSetMacMode(DevGlueHandle* glue, ChannelWidth width)
{
    ops(glue).zel_set_macmode(dev(glue), width == ChannelWidth::Width2040 ? 1 : 0);
}
uint32_t devExtBusyGet(DevGlueHandle* glue) { return ops(glue).zel_get_ext_busy(dev(glue)); }

} // namespace zel
