// The hardware key cache as the key table uses it: programming slots and binding
// nodes to keys and slots.

#include <cstring>

#include "base/rules.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/key_cache.h"
#include "wlan/data/tx_queue.h"
#include "wlan/keys/key_internal.h"
#include "wlan/keys/key_table.h"

namespace zel {

namespace {

// Puts key-table entries into the device's key slots and keeps three records in step: the device's
// slot, table.key[slot], and the node's keys.key with its keySlots. Slots are allocated in
// keyCacheSlotSet, which needs the table lock held; wlanKeyCacheSet takes the lock for callers
// without it, and wlanKeyEnable and keySecondSlotRefresh take it themselves. Slots are given back
// through slotRelease, which leaves the node's side to its caller. A node's own slot is
// keySlots[0]; keySlots[1] is its second one and may equal the first.
constexpr uint32_t secondSlotRequest = 1;

// Only a pairwise entry is tied to a peer's address; a default key, or no entry at all, gives
// null.
const uint8_t* addressFor(SIB& node, const KEY_ENTRY* entry)
{
    return entry && (entry->flags & KeyFlag::Pairwise) ? node.mac : nullptr;
}

// The key map is shorter than the range a slot number can take, hence the bound before the pointer
// is cleared. Callers must reset the node's keySlots themselves, or the node keeps naming a freed
// slot.
void slotRelease(WLAN_DEV_INFO& adapter, uint16_t slot)
{
    devKeyFree(adapter.glue, slot);
    if (slot < keyCacheMapSlots)
        adapter.keyTable.key[slot] = nullptr;
}

} // namespace

uint16_t keyCacheSlotSet(WLAN_DEV_INFO& adapter, uint16_t slot, SIB* node, const uint8_t* mac, KEY_ENTRY* entry)
{
    KEY_TABLE& table = adapter.keyTable;
    assertHeld(table.lock, ZEL_HERE);
    // keySlotAny is let past the range check because it asks the device to choose.
    if (slot != keySlotAny && slot >= table.slotCount)
        return keySlotAny;
    const CipherId cipher = entry ? entry->cipher : CipherId::NoKey;
    uint8_t companions = 0;
    const uint16_t granted = devKeySlotAlloc(adapter.glue, slot, node, cipher, &companions);
    // The granted slot is checked again, since it indexes table.key below and need not be the one
    // requested.
    if (granted == keySlotAny || granted >= table.slotCount)
        return keySlotAny;

    // Without its MIC companions, or on a device without TKIP, the host does TKIP.
    if (entry && entry->cipher == CipherId::Tkip &&
        (!companions || !devHasCipher(adapter.glue, CipherId::Tkip))) {
        // The cipher changes before devKeySet, so the device sees the entry as software TKIP. The
        // change stays in the entry, which is why callers read entry.cipher after an install and
        // not before.
        entry->cipher = CipherId::TkipSoftware;
        if (node)
            node->keys.swEncrypt = 1;
    }
    table.key[granted] = entry;
    devKeySet(adapter.glue, granted, mac, entry, table.maskInUse);

    // Only a call with both a node and an address gets here, so programming a default key with a
    // null address leaves keySlots[1] alone.
    if (node && mac && (wlanSibMakerCaps(*node) & makerCapSecondSlot)) {
        node->keySlots[1] = devLimitNoneGet(adapter.glue, granted, entry, secondSlotRequest);
        if (node->bssContext)
            txqParamsSetData(adapter, *node->bssContext);
    }
    return granted;
}

// Must be called without the lock, because the guard below takes it. An uninitialised table yields
// keySlotAny, the same answer as a refused allocation.
uint16_t wlanKeyCacheSet(WLAN_DEV_INFO& adapter, uint16_t slot, SIB* node, const uint8_t* mac, KEY_ENTRY* entry)
{
    assertPassiveLevel(ZEL_HERE);
    KEY_TABLE& table = adapter.keyTable;
    assertNotHeld(table.lock, ZEL_HERE);
    if (!table.initialised)
        return keySlotAny;
    const UsbLockGuard guard{table.lock, ZEL_HERE};
    return keyCacheSlotSet(adapter, slot, node, mac, entry);
}

// Gives back the first slot only: the node's binding in keys.key and its second slot stay. A
// second call does nothing, because the slot is then keySlotNone.
void wlanKeyCacheFree(WLAN_DEV_INFO& adapter, SIB& node)
{
    assertPassiveLevel(ZEL_HERE);
    KEY_TABLE& table = adapter.keyTable;
    if (!table.initialised || node.keySlots[0] == keySlotNone)
        return;
    const UsbLockGuard guard{table.lock, ZEL_HERE};
    slotRelease(adapter, node.keySlots[0]);
    node.keySlots[0] = keySlotNone;
}

void keyNodeRelease(WLAN_DEV_INFO& adapter, SIB* node)
{
    assertPassiveLevel(ZEL_HERE);
    if (!node)
        return;
    // A dynamic entry is removed from the table along with its node; a static one stays for others
    // and only the node's slot is freed.
    KEY_ENTRY* key = node->keys.key;
    if (key && (key->flags & KeyFlag::Dynamic))
        wlanKeyTableRemoveDynamic(adapter, *key);
    else
        wlanKeyCacheFree(adapter, *node);
    // The record goes back to the pool: its next user must not inherit the key.
    node->keys.key = nullptr;
}

void wlanKeyEnable(WLAN_DEV_INFO& adapter, SIB& node, uint16_t index)
{
    assertPassiveLevel(ZEL_HERE);
    KEY_TABLE& table = adapter.keyTable;
    if (!table.initialised)
        return;
    const UsbLockGuard guard{table.lock, ZEL_HERE};
    KEY_ENTRY* next = keyTableEntry(adapter, index);
    KEY_ENTRY* previous = node.keys.key;
    // A dynamic entry belongs to the node that used it: it goes free with the
    // binding. The node's own slot stays, to take the new key.
    if (previous && previous != next && (previous->flags & KeyFlag::Dynamic))
        keyEntryRemoveLocked(adapter, *previous, &node);
    // The binding is recorded even when the node has no slot yet; keyCacheEnsureSlot later
    // allocates one from keys.key. A null entry unbinds the node, and an existing slot is then set
    // up with NoKey and no address.
    node.keys.key = next;
    if (node.keySlots[0] != keySlotNone)
        keyCacheSlotSet(adapter, node.keySlots[0], &node, addressFor(node, next), next);
}

uint16_t keyCacheEnsureSlot(WLAN_DEV_INFO& adapter, SIB& node, uint32_t* allocated)
{
    assertPassiveLevel(ZEL_HERE);
    if (allocated)
        *allocated = 0;
    if (node.keySlots[0] != keySlotNone)
        return node.keySlots[0];
    KEY_ENTRY* key = node.keys.key;
    // Unlike addressFor, this gives a node without a key its own address; only a default key gets
    // null.
    const uint8_t* mac = key && !(key->flags & KeyFlag::Pairwise) ? nullptr : node.mac;
    const uint16_t slot = wlanKeyCacheSet(adapter, keySlotAny, &node, mac, key);
    node.keySlots[0] = slot;
    if (allocated && slot != keySlotNone)
        *allocated = 1;
    return slot;
}

// Sets the slots again with no address but does not free them, so table.key still points at the
// entry afterwards.
void keyCacheClearByKey(WLAN_DEV_INFO& adapter, const KEY_ENTRY& entry)
{
    KEY_TABLE& table = adapter.keyTable;
    for (uint16_t slot = 0; slot < table.slotCount; ++slot)
        if (table.key[slot] == &entry)
            devKeySet(adapter.glue, slot, nullptr, &entry, table.maskInUse);
}

void keyCacheUnbindKey(WLAN_DEV_INFO& adapter, const KEY_ENTRY& entry)
{
    assertPassiveLevel(ZEL_HERE);
    KEY_TABLE& table = adapter.keyTable;
    for (uint16_t slot = 0; slot < table.slotCount; ++slot) {
        SIB* owner = table.owner[slot];
        if (!owner || table.key[slot] != &entry)
            continue;
        slotRelease(adapter, slot);
        // The owner may have been bound to another key meanwhile; its binding and slot number are
        // then left as they are.
        if (owner->keys.key == &entry) {
            owner->keys.key = nullptr;
            owner->keySlots[0] = keySlotNone;
        }
    }
}

// Picks slots by what their owner is bound to, not by what the slot holds, which is where it
// differs from keyCacheUnbindKey.
void keyCacheFreeByOwner(WLAN_DEV_INFO& adapter, KEY_ENTRY& entry)
{
    assertPassiveLevel(ZEL_HERE);
    KEY_TABLE& table = adapter.keyTable;
    for (uint16_t slot = 0; slot < table.slotCount; ++slot) {
        SIB* owner = table.owner[slot];
        if (!owner || owner->keys.key != &entry)
            continue;
        // Read before slotRelease, which clears this very pointer.
        KEY_ENTRY* held = table.key[slot];
        slotRelease(adapter, slot);
        owner->keys.key = nullptr;
        owner->keySlots[0] = keySlotNone;
        // An entry in one of the default slots outlives its node, so it goes back to being a plain
        // default key without an address.
        if (slot < keyDefaultKeys && held)
            held->flags &= static_cast<uint16_t>(~KeyFlag::Pairwise);
    }
}

void keySecondSlotRefresh(WLAN_DEV_INFO& adapter, SIB& node, uint32_t set)
{
    assertPassiveLevel(ZEL_HERE);
    KEY_TABLE& table = adapter.keyTable;
    if (!table.initialised)
        return;
    const UsbLockGuard guard{table.lock, ZEL_HERE};
    uint16_t& own = node.keySlots[0];
    uint16_t& second = node.keySlots[1];
    if (!set) {
        // When both numbers are equal there is one slot in use, so it is set up anew and not
        // freed; freeing it would take the node's first slot away.
        if (second == own && own != keySlotNone) {
            keyCacheSlotSet(adapter, own, &node, node.mac, node.keys.key);
            // Must follow the call above, which may itself store a value in keySlots[1]; this one,
            // asked for with 0, replaces it.
            second = devLimitNoneGet(adapter.glue, own, node.keys.key, 0);
        } else if (second != keySlotNone) {
            slotRelease(adapter, second);
            second = keySlotNone;
        }
        return;
    }
    // A separate second slot goes back before a new one is requested; one shared with the first is
    // kept.
    if (second != keySlotNone && second != own) {
        slotRelease(adapter, second);
        second = keySlotNone;
    }
    // A second key other than the transmit key needs a slot of its own. With transmit slot 0 and
    // secondKeyIndex 1, entry 1 goes to any free slot; with both 0, the node's own slot is set
    // again and serves as both.
    if (node.keys.secondKeyIndex != keyTxSlot(adapter))
        second = keyCacheSlotSet(adapter, keySlotAny, &node, node.mac,
                                 keyTableEntry(adapter, node.keys.secondKeyIndex));
    else
        second = keyCacheSlotSet(adapter, own, &node, node.mac, node.keys.key);
}

} // namespace zel
