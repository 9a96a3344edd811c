// Scan channel orders: the plain order of the channel list, 2.4 GHz before 5 GHz,
// and orders of one channel.

#include <cstring>

#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_list.h"
#include "wlan/scan/scan.h"
#include "wlan/scan/scan_table.h"

namespace zel {

SCAN_CHAN_ORDER* wlanScanChanOrderAlloc(uint16_t capacity)
{
    auto* order = static_cast<SCAN_CHAN_ORDER*>(osMemAlloc(scanChanOrderBytes(capacity)));
    if (order == nullptr)
        return nullptr;
    order->count = 0;
    order->capacity = capacity;
    order->channels = reinterpret_cast<WLAN_CHANNEL**>(order + 1);
    return order;
}

int32_t wlanInitScanList(WLAN_DEV_INFO& adapter, WLAN_CHANNEL_LIST* channels, SCAN_CHAN_ORDER*& out, bool seenOnly)
{
    if (channels == nullptr)
        return scanOrderNoChannel;
    SCAN_CHAN_ORDER* order = wlanScanChanOrderAlloc(channels->count);
    if (order == nullptr)
        return scanOrderNoMemory;
    const auto append = [order](WLAN_CHANNEL& channel) { order->channels[order->count++] = &channel; };
    if (!adapter.activeConfig.clistParsed && !wlanIsDebugCountry(adapter)) {
        for (const uint32_t band : {chan::Band2GHz, chan::Band5GHz})
            for (uint16_t i = 0; i < channels->count; ++i) {
                WLAN_CHANNEL& channel = channels->channels[i];
                if ((channel.flags & band) && !(channel.flags & chan::Excluded) && (!seenOnly || channel.seen))
                    append(channel);
            }
    } else {
        for (uint16_t i = 0; i < channels->count; ++i)
            append(channels->channels[i]);
    }
    out = order;
    return scanOrderDone;
}

int32_t wlanScanChanListOne(WLAN_CHANNEL* channel, SCAN_CHAN_ORDER*& out)
{
    SCAN_CHAN_ORDER* order = wlanScanChanOrderAlloc(1);
    if (order == nullptr)
        return scanOrderNoMemory;
    out = order;
    if (channel == nullptr)
        return scanOrderNoChannel;
    order->channels[order->count++] = channel;
    return scanOrderDone;
}

} // namespace zel
