// The key table: creating and freeing it, adding, removing and clearing entries.

#include "base/rules.h"
#include "wlan/keys/key_table.h"

#include <algorithm>
#include <cstring>

#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/key_cache.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "wlan/data/crypto.h"
#include "wlan/keys/key_internal.h"
#include "wlan/node/sib.h"

namespace zel {

namespace {

constexpr uint16_t defaultEntries = 4;
constexpr uint32_t bitsPerByte = 8;
// The longest key an add takes: 16 key bytes and 16 MIC bytes.
constexpr uint32_t keyMaxBits = (keyMaterialLength + keyMaterialLength) * bitsPerByte;

// Receive and transmit state for a fresh key. A station expects its peer's
// counters from zero; an access point has sent nothing under the key yet.
void sequenceStateReset(KEY_ENTRY& entry, bool accessPoint)
{
    const uint64_t received = accessPoint ? 0 : keySeqNone;
    const uint32_t sent = accessPoint ? ~uint32_t{0} : 0;
    for (uint32_t i = 0; i < keySeqCount; ++i) {
        entry.rxSeq[i] = received;
        entry.rxMicSeq[i] = received;  // what a previous key verified says nothing of this one
        entry.candidatePn[i] = 0;
        entry.candidateCount[i] = 0;
        entry.acceptFlag[i] = 0;
    }
    entry.lastPn = 0;
    entry.txIv = sent;
    entry.txIvHigh = sent;
}

uint16_t addedFlags(const KEY_TABLE& table, uint16_t requested)
{
    uint16_t flags = KeyFlag::InUse;
    flags |= requested < keyDefaultKeys ? static_cast<uint16_t>(requested & KeyFlag::KeyIdMask)
                                        : static_cast<uint16_t>(KeyFlag::Pairwise);
    if (requested >= table.staticCount)
        flags |= KeyFlag::Dynamic;
    return flags;
}

KEY_ENTRY* slotFor(KEY_TABLE& table, uint16_t requested)
{
    if (requested == keyIndexAnyDynamic) {
        for (uint16_t i = table.staticCount; i < table.entryCount; ++i)
            if (keyEntryIsEmpty(table.entries[i]))
                return &table.entries[i];
        return nullptr;
    }
    return requested < table.entryCount ? &table.entries[requested] : nullptr;
}

} // namespace

bool keyOwnNodeIsAccessPoint(const WLAN_DEV_INFO& adapter)
{
    return adapter.pOwnSib && wlanSibPeerRole(*adapter.pOwnSib) == 1;
}

void keyMaskBytes(const uint8_t* source, uint8_t* destination, uint8_t mask, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        destination[i] = static_cast<uint8_t>(source[i] ^ mask);
}

Status keyTableInit(WLAN_DEV_INFO& adapter, uint16_t staticEntries, uint16_t dynamicEntries)
{
    assertPassiveLevel(ZEL_HERE);
    KEY_TABLE& table = adapter.keyTable;
    if (table.initialised)
        keyTableFree(adapter);  // a restart builds the table again

    uint16_t count = static_cast<uint16_t>(staticEntries + dynamicEntries);
    if (count == 0)
        count = defaultEntries;
    auto entries = OsBlock<KEY_ENTRY>::allocateZeroed(count);
    if (!entries)
        return Status::NoMemory;

    table.lock.init();
    table.entries = std::move(entries);
    table.entryCount = count;
    table.staticCount = staticEntries;
    table.slotCount = std::min<uint32_t>(devKeyCacheSize(adapter.glue), keyCacheMapSlots);
    std::fill(std::begin(table.owner), std::end(table.owner), nullptr);
    std::fill(std::begin(table.key), std::end(table.key), nullptr);
    table.defaultCipher = CipherId::Wep;
    table.mask = keyMaskByte;
    table.initialised = 1;
    devKeyCacheClearAll(adapter.glue);
    return Status::Done;
}

void keyTableFree(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    KEY_TABLE& table = adapter.keyTable;
    if (!table.initialised)
        return;
    for (uint16_t i = 0; i < table.entryCount; ++i)
        wlanKeyTableRemoveDynamic(adapter, table.entries[i]);
    table.entries.reset();
    table.entryCount = 0;
    table.staticCount = 0;
    table.slotCount = 0;
    table.initialised = 0;
    std::fill(std::begin(table.owner), std::end(table.owner), nullptr);
    std::fill(std::begin(table.key), std::end(table.key), nullptr);
}

KEY_TABLE* wlanKeyCacheMaps(WLAN_DEV_INFO& adapter)
{
    return adapter.keyTable.initialised ? &adapter.keyTable : nullptr;
}

uint16_t keyTxSlot(const WLAN_DEV_INFO& adapter) { return adapter.activeConfig.defaultKeyInUse; }

KEY_ENTRY* keyTableEntry(WLAN_DEV_INFO& adapter, uint32_t index)
{
    KEY_TABLE& table = adapter.keyTable;
    return table.initialised && index < table.entryCount ? &table.entries[index] : nullptr;
}

KEY_ENTRY* keyTableTxEntry(WLAN_DEV_INFO& adapter) { return keyTableEntry(adapter, keyTxSlot(adapter)); }

bool keyTableTxKeyInstalled(const WLAN_DEV_INFO& adapter)
{
    const KEY_ENTRY* entry = keyTableTxEntry(const_cast<WLAN_DEV_INFO&>(adapter));
    return entry && !keyEntryIsEmpty(*entry) && entry->keyLength != 0;
}

uint32_t keyTableSlotCount(const WLAN_DEV_INFO& adapter)
{
    return adapter.keyTable.initialised ? adapter.keyTable.slotCount : 0;
}

bool keyTableSlotHasKey(const WLAN_DEV_INFO& adapter, uint32_t slot)
{
    return slot < keyTableSlotCount(adapter) && adapter.keyTable.key[slot] != nullptr;
}

bool keyEntryIsEmpty(const KEY_ENTRY& entry) { return (entry.flags & KeyFlag::InUse) == 0; }

void keyEntryClear(KEY_ENTRY& entry)
{
    keyCipherContextFree(entry);
    const uint16_t flags = entry.flags;
    std::memset(static_cast<void*>(&entry), 0, sizeof entry);
    entry.flags = flags;
}

KEY_ENTRY* wlanKeyTableAdd(WLAN_DEV_INFO& adapter, uint16_t index, CipherId cipher, uint16_t keyLength,
                           const uint8_t* maskedKey)
{
    assertPassiveLevel(ZEL_HERE);
    KEY_TABLE& table = adapter.keyTable;
    if (!table.initialised || keyLength == 0 || keyLength > keyMaxBits || !maskedKey)
        return nullptr;

    const UsbLockGuard guard{table.lock, ZEL_HERE};
    KEY_ENTRY* entry = slotFor(table, index);
    if (!entry)
        return nullptr;
    rxDefragInvalidate(adapter.rx);  // no fragment joins across a rekey

    // A CKIP or CMIC key (added as WEP or CKIP) keeps its context across the
    // re-keying, so that the outgoing MMH key stays in it as the previous one;
    // any other change of key drops the old cipher's state.
    const bool keepCkip = keyHoldsCkipContext(*entry) && (cipher == CipherId::Wep || cipher == CipherId::Ckip);
    if (!keepCkip)
        keyCipherContextFree(*entry);
    std::memset(entry->key, 0, sizeof entry->key);
    std::memset(entry->micKey, 0, sizeof entry->micKey);
    std::memset(entry->aesKey, 0, sizeof entry->aesKey);
    std::memset(entry->txMicKey, 0, sizeof entry->txMicKey);
    std::memset(entry->rxMicKey, 0, sizeof entry->rxMicKey);
    entry->aesKeyLength = 0;
    entry->keyLength = keyLength;
    entry->cipher = cipher;
    entry->txIv = 0;
    entry->txIvHigh = 0;
    // A key longer than the key field brings its MIC key bytes with it.
    const uint32_t bytes = keyLength / bitsPerByte;
    const uint32_t keyBytes = std::min(bytes, keyMaterialLength);
    std::memcpy(entry->key, maskedKey, keyBytes);
    if (bytes > keyBytes)
        std::memcpy(entry->micKey, maskedKey + keyBytes, bytes - keyBytes);
    // The cipher state is derived from the key itself; the table keeps it masked.
    keyMaskBytes(entry->key, entry->key, table.mask, keyBytes);
    keyCipherStateReset(*entry);
    keyMaskBytes(entry->key, entry->key, table.mask, keyBytes);
    sequenceStateReset(*entry, keyOwnNodeIsAccessPoint(adapter));
    entry->flags = addedFlags(table, index);

    const bool pairwise = (entry->flags & KeyFlag::Pairwise) != 0;
    for (uint16_t slot = keyDefaultKeys; slot < table.slotCount; ++slot) {
        SIB* owner = table.owner[slot];
        if (table.key[slot] == entry && owner)
            keyCacheSlotSet(adapter, slot, owner, pairwise ? owner->mac : nullptr, entry);
    }
    return entry;
}

void wlanKeyTableRemoveDynamic(WLAN_DEV_INFO& adapter, KEY_ENTRY& entry)
{
    assertPassiveLevel(ZEL_HERE);
    KEY_TABLE& table = adapter.keyTable;
    if (!table.initialised)
        return;
    const UsbLockGuard guard{table.lock, ZEL_HERE};
    keyEntryRemoveLocked(adapter, entry, nullptr);
}

void keyTableRemove(WLAN_DEV_INFO& adapter, uint32_t index)
{
    assertPassiveLevel(ZEL_HERE);
    if (KEY_ENTRY* entry = keyTableEntry(adapter, index))
        wlanKeyTableRemoveDynamic(adapter, *entry);
}

void keyTableRemoveAll(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    KEY_TABLE& table = adapter.keyTable;
    if (!table.initialised)
        return;
    for (uint16_t i = 0; i < table.entryCount; ++i)
        if (!keyEntryIsEmpty(table.entries[i]))
            wlanKeyTableRemoveDynamic(adapter, table.entries[i]);
}

void keyEntryRemoveLocked(WLAN_DEV_INFO& adapter, KEY_ENTRY& entry, SIB* keep)
{
    KEY_TABLE& table = adapter.keyTable;
    assertHeld(table.lock, ZEL_HERE);
    // Slots owned by a node: freed, and their owners lose the key.
    for (uint16_t slot = 0; slot < table.slotCount; ++slot) {
        SIB* owner = table.owner[slot];
        if (table.key[slot] != &entry || (keep && owner == keep))
            continue;
        devKeyFree(adapter.glue, slot);
        table.key[slot] = nullptr;
        if (owner && owner->keySlots[0] == slot)
            owner->keySlots[0] = keySlotNone;  // the slot is gone, whatever the node held in it
    }
    keyForEachNode(adapter, [&](SIB& node) {
        if (node.keys.key == &entry && &node != keep)
            node.keys.key = nullptr;
    });
    keyCipherContextFree(entry);
    std::memset(static_cast<void*>(&entry), 0, sizeof entry);
}

} // namespace zel
