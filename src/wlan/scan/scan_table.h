#pragma once
// The scan lists themselves: up to 1,000 BSS descriptors with the state of the scan
// that fills them. One type serves the MLME's list, a background scan's list and
// the list connection services embed in their context. Changed on the common
// thread only; no lock.

#include <cstddef>
#include <cstdint>

#include "ndis/os/os_memory.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/ssid_list.h"

namespace zel {

struct WLAN_CHANNEL;

inline constexpr uint32_t scanListCapacity = 1000;

// The channels a scan visits, in order: pointers into the channel list, which owns
// the channels. One allocation, header and array together.
struct SCAN_CHAN_ORDER {
    uint16_t count;
    WLAN_CHANNEL** channels;  // points just behind the header
    uint16_t capacity;
};

constexpr uint32_t scanChanOrderBytes(uint16_t capacity)
{
    return static_cast<uint32_t>(sizeof(SCAN_CHAN_ORDER) + size_t{capacity} * sizeof(WLAN_CHANNEL*));
}

// IRQL <= DISPATCH_LEVEL. An empty order with room for `capacity` channels; none
// when memory is short.
SCAN_CHAN_ORDER* wlanScanChanOrderAlloc(uint16_t capacity);
// IRQL <= DISPATCH_LEVEL. Frees an order and clears the pointer; nothing for none.
inline void wlanScanChanListFree(SCAN_CHAN_ORDER*& order)
{
    if (!order)
        return;
    osMemFree(order, scanChanOrderBytes(order->capacity));
    order = nullptr;
}

// Dwell values of a scan, in milliseconds.
enum ScanDwell : uint32_t { ActiveDwell = 0, ActiveTimer = 1, PassiveDwell = 2, PassiveTimer = 3, ScanDwellCount = 4 };

struct SCAN_LIST {
    uint16_t count;  // entries 0..count-1 are valid
    BSSDESCR entries[scanListCapacity];
    SCAN_LIST* mainList;  // for a background list, the list it is merged into
    uint8_t bssidFilter[6];
    SSID_LIST ssids;          // probed for and preferred
    uint32_t bssTypeFilter;   // 1 infrastructure, 2 independent, 3 any
    uint8_t restart;          // the next request starts afresh
    uint32_t scanType;        // 1: every channel passively
    SCAN_CHAN_ORDER* order;   // owned by the list
    uint16_t channelIndex;
    uint32_t dwellStartMs;
    uint32_t referenceMs;     // the aging reference of connection services
    uint32_t dwell[ScanDwellCount];
    uint32_t currentDwell;
    uint32_t currentTimer;
    uint8_t passiveProbed;    // probes went out on the current passive channel
};

// Common thread. Frees what the list owns: its channel order and the saved
// elements of every entry; the entries stay, without their buffers.
inline void wlanScanListReleaseBuffers(SCAN_LIST& list)
{
    wlanScanChanListFree(list.order);
    const uint32_t count = list.count < scanListCapacity ? list.count : scanListCapacity;
    for (uint32_t i = 0; i < count; ++i) {
        BSSDESCR& entry = list.entries[i];
        if (entry.savedIes)
            osMemFree(entry.savedIes, entry.savedIesLength);
        entry.savedIes = nullptr;
        entry.savedIesLength = 0;
    }
}

} // namespace zel
