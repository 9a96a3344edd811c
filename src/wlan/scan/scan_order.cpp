// Scan channel orders: the plain order of the channel list, 2.4 GHz before 5 GHz,
// and orders of one channel.

#include <cstring>
#include <utility>

#include "base/rules.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan.h"
#include "wlan/scan/scan_table.h"

namespace zel {

// Header and pointer array share one block, so a single free with scanChanOrderBytes(capacity)
// releases both. The slots are not filled here; only the first count of them may be read.
SCAN_CHAN_ORDER* wlanScanChanOrderAlloc(uint16_t capacity)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    auto* order = static_cast<SCAN_CHAN_ORDER*>(osMemAlloc(scanChanOrderBytes(capacity)));
    if (order == nullptr)
        return nullptr;
    order->count = 0;
    order->capacity = capacity;
    order->channels = reinterpret_cast<WLAN_CHANNEL**>(order + 1);
    return order;
}

// The caller owns the order in out, which stays as it was on failure. Done may come with an empty
// order when no channel passes the filter.
Status wlanInitScanList(WLAN_DEV_INFO& adapter, WLAN_CHANNEL_LIST* channels, SCAN_CHAN_ORDER*& out, bool seenOnly)
{
    if (channels == nullptr)
        return Status::Failed;
    SCAN_CHAN_ORDER* order = wlanScanChanOrderAlloc(channels->count);
    if (order == nullptr)
        return Status::NoMemory;
    const auto append = [order](WLAN_CHANNEL& channel) { order->channels[order->count++] = &channel; };
    // A parsed list or a debug country takes the else branch: every channel in list order, with
    // neither Excluded nor seenOnly looked at.
    if (!adapter.activeConfig.clistParsed && !wlanIsDebugCountry(adapter)) {
        // One pass per band puts 2.4 GHz first: channels listed as 36, 1, 40, 6 come out as 1, 6,
        // 36, 40.
        for (const ChanFlag band : {ChanFlag::Band2GHz, ChanFlag::Band5GHz})
            for (uint16_t i = 0; i < channels->count; ++i) {
                WLAN_CHANNEL& channel = channels->channels[i];
                if (channel.flags.any(band) && !channel.flags.any(ChanFlag::Excluded) && (!seenOnly || channel.seen))
                    append(channel);
            }
    } else {
        for (uint16_t i = 0; i < channels->count; ++i)
            append(channels->channels[i]);
    }
    out = order;
    return Status::Done;
}

Status wlanScanChanListOne(WLAN_CHANNEL* channel, SCAN_CHAN_ORDER*& out)
{
    SCAN_CHAN_ORDER* order = wlanScanChanOrderAlloc(1);
    if (order == nullptr)
        return Status::NoMemory;
    // The order is handed over before the null check, so on Failed the caller still holds an empty
    // order to free; on NoMemory out is untouched.
    out = order;
    if (channel == nullptr)
        return Status::Failed;
    order->channels[order->count++] = channel;
    return Status::Done;
}

} // namespace zel

namespace zel {
namespace {

uint32_t orderKey(const BSSDESCR& entry) { return entry.selectionTrace | (entry.ccxMark & ccxKnownBss); }

bool orderHas(const SCAN_CHAN_ORDER& order, const WLAN_CHANNEL& channel)
{
    for (uint16_t i = 0; i < order.count; ++i)
        if (wlanChanIsSame(*order.channels[i], channel))
            return true;
    return false;
}

// Duplicates are found with wlanChanIsSame, so five BSSs on one channel take one slot.
void appendUnlisted(SCAN_CHAN_ORDER& order, WLAN_CHANNEL& channel)
{
    if (channel.flags.any(ChanFlag::Excluded) || channel.frequency == 0 || orderHas(order, channel) ||
        order.count >= order.capacity)
        return;
    order.channels[order.count++] = &channel;
}

} // namespace

// Returns the channel to start on and also replaces cserv->bkChannelOrder: channels of known BSSs
// by descending key, then the others in plain order. Each early return leaves the earlier
// bkChannelOrder in place.
WLAN_CHANNEL* wlanScanMode(WLAN_DEV_INFO& adapter)
{
    WLAN_CHANNEL_LIST* channels = adapter.activeConfig.pClist;
    WLAN_CHANNEL* first = wlanChanListFirst(adapter, channels);
    CSERV_INFO* cserv = adapter.cserv;
    SCAN_LIST* known = cserv ? &cserv->scanList : nullptr;
    if (channels == nullptr || known == nullptr || known->count == 0 || adapter.activeConfig.clistParsed ||
        wlanIsDebugCountry(adapter))
        return first;

    SCAN_CHAN_ORDER* plain = nullptr;
    if (!succeeded(wlanInitScanList(adapter, channels, plain, false)))
        return first;
    const uint32_t count = known->count < scanListCapacity ? known->count : scanListCapacity;
    const auto sorted = OsBlock<BSSDESCR*>::allocate(count);
    SCAN_CHAN_ORDER* order = wlanScanChanOrderAlloc(channels->count);
    if (!sorted || order == nullptr) {
        wlanScanChanListFree(order);
        wlanScanChanListFree(plain);
        return first;
    }
    for (uint32_t i = 0; i < count; ++i)
        sorted[i] = &known->entries[i];
    // Ascending by key; the channels are then taken from the highest key down.
    for (uint32_t pass = 0; pass + 1 < count; ++pass)
        for (uint32_t i = 0; i + 1 < count - pass; ++i)
            if (orderKey(*sorted[i]) > orderKey(*sorted[i + 1]))
                std::swap(sorted[i], sorted[i + 1]);
    // The sort keeps equal keys in list order and the backward walk reverses them: keys 5, 9, 5 at
    // entries 0, 1, 2 are visited as 1, 2, 0.
    for (uint32_t i = count; i-- > 0;)
        if (sorted[i]->channel != nullptr)
            appendUnlisted(*order, *sorted[i]->channel);
    for (uint16_t i = 0; i < plain->count; ++i)
        appendUnlisted(*order, *plain->channels[i]);
    wlanScanChanListFree(plain);

    // The context holds the only pointer to the old order, so it is freed before being
    // overwritten.
    wlanScanChanListFree(cserv->bkChannelOrder);
    cserv->bkChannelOrder = order;
    return order->count != 0 ? order->channels[0] : first;
}

} // namespace zel
