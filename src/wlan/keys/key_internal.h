#pragma once
// What the key table's files share. Under the key lock unless said otherwise.

#include <cstdint>

#include "ndis/adapter.h"
#include "wlan/node/sib.h"

namespace zel {

struct KEY_ENTRY;

// No lock. True while the station itself is the access point of a started BSS.
bool keyOwnNodeIsAccessPoint(const WLAN_DEV_INFO& adapter);

// Has the device allocate a slot (the requested one, or any for keySlotAny) for
// the node and installs the entry there; keySlotAny when none could be had.
uint16_t keyCacheSlotSet(WLAN_DEV_INFO& adapter, uint16_t slot, SIB* node, const uint8_t* mac, KEY_ENTRY* entry);

// Frees every slot that holds the entry but those of `keep`, unbinds every other
// node from it and zeroes it, flags included.
void keyEntryRemoveLocked(WLAN_DEV_INFO& adapter, KEY_ENTRY& entry, SIB* keep);

// Every node of the adapter's node table that is allocated.
template <typename Visit>
void keyForEachNode(WLAN_DEV_INFO& adapter, Visit visit)
{
    if (!adapter.pSibBlock || !adapter.pSibBlock->pool)
        return;
    for (uint32_t i = 0; i < adapter.sibPoolCount; ++i) {
        SIB& node = adapter.pSibBlock->pool[i];
        if (node.state & sibstate::Allocated)
            visit(node);
    }
}

} // namespace zel
