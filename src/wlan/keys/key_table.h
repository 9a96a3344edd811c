#pragma once
// The station's key table: every key the station knows, and which hardware
// key-cache slot holds it for which node.
//
// Entries 0-3 are the default (shared or group) keys and live in key-cache slots
// 0-3; entry 4 holds the configured unique key; entries from the static count up
// are handed out on demand ("dynamic"). A node points to the entry it uses and
// remembers the slot that holds it.
//
// The key lock serialises every change of entries and slots between the common
// thread (OIDs, MLME, timers) and the send thread; the transmit and receive
// paths read entries without it. Every routine here runs at PASSIVE_LEVEL and may
// wait on the key lock unless it says otherwise.

#include <cstdint>

#include "base/lock.h"
#include "base/status.h"
#include "ndis/os/os_memory.h"
#include "wlan/keys/key_entry.h"

namespace zel {

struct WLAN_DEV_INFO;
struct SIB;

// The adapter's two key-cache maps: who owns each hardware slot and which key it
// holds. Slot s of the first row goes with s+32, s+64 and s+96, where a TKIP key
// puts its MIC keys. The owner map belongs to the device glue's slot allocator.
inline constexpr unsigned keyCacheRowSlots = 32;
inline constexpr unsigned keyCacheRows = 4;
inline constexpr unsigned keyCacheMapSlots = keyCacheRowSlots * keyCacheRows;

// Table indexes and slot numbers with a meaning of their own.
inline constexpr uint16_t keyDefaultKeys = 4;         // entries and slots 0-3
inline constexpr uint16_t keyIndexAnyDynamic = 0x8000;  // "the first free dynamic entry"
inline constexpr uint16_t keyTxSlotNone = 0x8001;     // no transmit key
inline constexpr uint16_t keySlotAny = 0x7fff;        // as a request: any free slot; as a result: none
inline constexpr uint16_t keyStationStaticEntries = 5;

struct KEY_TABLE {
    uint32_t slotCount;  // hardware slots, at most keyCacheMapSlots
    SIB* owner[keyCacheMapSlots];
    KEY_ENTRY* key[keyCacheMapSlots];
    uint8_t mask;  // the byte stored keys are masked with

    uint32_t initialised;
    UsbLock lock;
    uint16_t entryCount;
    uint16_t staticCount;
    OsBlock<KEY_ENTRY> entries;  // entryCount records
    CipherId defaultCipher;  // of the transmit key
    uint8_t maskInUse;       // told to the device with every key
};

// Creates the table with staticEntries + dynamicEntries entries (4 when both are
// 0), takes the slot count from the device and clears every hardware slot.
// Status::NoMemory, with nothing kept, when the entries cannot be allocated.
Status keyTableInit(WLAN_DEV_INFO& adapter, uint16_t staticEntries, uint16_t dynamicEntries);
// Removes every entry and frees the table. Harmless on a table never created.
void keyTableFree(WLAN_DEV_INFO& adapter);

// The adapter's key-cache maps; none before the key table exists. Any thread.
KEY_TABLE* wlanKeyCacheMaps(WLAN_DEV_INFO& adapter);

// Any thread, no lock. The transmit key slot: the table entry the station
// transmits unicast frames with, keyTxSlotNone for none. It is the active
// configuration's defaultKeyInUse, which the key OIDs set.
uint16_t keyTxSlot(const WLAN_DEV_INFO& adapter);
// The entry at an index, or none when the index names no entry.
KEY_ENTRY* keyTableEntry(WLAN_DEV_INFO& adapter, uint32_t index);
// The transmit key, or none when the transmit key slot names no entry.
KEY_ENTRY* keyTableTxEntry(WLAN_DEV_INFO& adapter);
// Any thread. True when the transmit key slot names an entry in use with key
// material.
bool keyTableTxKeyInstalled(const WLAN_DEV_INFO& adapter);

// Receive tasklet. The key-cache slots the table maps, and whether one holds a key;
// an index past the slots holds none.
uint32_t keyTableSlotCount(const WLAN_DEV_INFO& adapter);
bool keyTableSlotHasKey(const WLAN_DEV_INFO& adapter, uint32_t slot);

// Stores a key in the table: at `index` (below the entry count), or for
// keyIndexAnyDynamic in the first dynamic entry not in use. `maskedKey` holds
// keyLength / 8 bytes already masked with the table's byte; a key longer than 256
// bits is refused. Slots from 4 up that hold the entry are programmed again. The
// entry, or none for a zero length, a bad index or no free dynamic entry.
KEY_ENTRY* wlanKeyTableAdd(WLAN_DEV_INFO& adapter, uint16_t index, CipherId cipher, uint16_t keyLength,
                           const uint8_t* maskedKey);
// Gives back the entry's slots, detaches it from every node bound to it, frees its
// cipher context, and clears the whole entry including its flags.
void wlanKeyTableRemoveDynamic(WLAN_DEV_INFO& adapter, KEY_ENTRY& entry);
// wlanKeyTableRemoveDynamic on the entry at `index` (nothing for a bad index), or
// on every entry in use.
void keyTableRemove(WLAN_DEV_INFO& adapter, uint32_t index);
void keyTableRemoveAll(WLAN_DEV_INFO& adapter);

// No lock. Frees the cipher context and zeroes the key material and counters but
// keeps the flags: the entry stays in use, without a key.
void keyEntryClear(KEY_ENTRY& entry);
// Any thread, no lock. True while the entry is free.
bool keyEntryIsEmpty(const KEY_ENTRY& entry);
// No lock. Frees the entry's cipher context by its cipher.
void keyCipherContextFree(KEY_ENTRY& entry);
// Whether the entry's cipher context is a CKIP one.
bool keyHoldsCkipContext(const KEY_ENTRY& entry);

// Takes the key lock. Programs a hardware slot with an entry for a node. `slot`
// keySlotAny asks for any free slot; the slot used, or keySlotAny for none.
uint16_t wlanKeyCacheSet(WLAN_DEV_INFO& adapter, uint16_t slot, SIB* node, const uint8_t* mac, KEY_ENTRY* entry);
// Frees the node's slot, if it has one.
void wlanKeyCacheFree(WLAN_DEV_INFO& adapter, SIB& node);
// Common thread. Releases the keys of a node being freed: its dynamic entry, or
// else its key-cache slot. Nothing for no node.
void keyNodeRelease(WLAN_DEV_INFO& adapter, SIB* node);
// Binds the node to the entry at `index` and programs its slot with it. A dynamic
// entry the node used before is freed.
void wlanKeyEnable(WLAN_DEV_INFO& adapter, SIB& node, uint16_t index);
// Common or send thread. The node's slot, allocating one when it has none;
// `allocated` (may be null) says whether it was allocated just now.
uint16_t keyCacheEnsureSlot(WLAN_DEV_INFO& adapter, SIB& node, uint32_t* allocated);

// Under the caller's key lock, or before the key lock matters. Programs every slot
// that holds the entry again, without an address.
void keyCacheClearByKey(WLAN_DEV_INFO& adapter, const KEY_ENTRY& entry);
// Frees every owned slot that holds the entry; an owner that used it loses it.
void keyCacheUnbindKey(WLAN_DEV_INFO& adapter, const KEY_ENTRY& entry);
// Frees every slot whose owner uses the entry and unbinds the owner (used when the
// transmit key changes); a default entry loses its pairwise bit.
void keyCacheFreeByOwner(WLAN_DEV_INFO& adapter, KEY_ENTRY& entry);

// Installs the entry at `index` for a negotiated suite: a suite type, or a whole
// suite word (the four bytes as on the air, read little-endian) whose top byte is
// the type. `flag` is accepted and has no effect. Status::Failed when the entry
// is not in use.
Status keyInstall(WLAN_DEV_INFO& adapter, SIB& node, uint32_t flag, uint16_t index, uint16_t slot, uint32_t suite);
// Installs the default keys and the transmit key for the BSS of `node`; `mode` 1
// asks for the pairwise suite. Always 0.
int keyInstallForBss(WLAN_DEV_INFO& adapter, SIB& node, uint32_t mode);
// Keeps the node's second slot in step with its key: `set` 0 gives it up.
void keySecondSlotRefresh(WLAN_DEV_INFO& adapter, SIB& node, uint32_t set);

// No lock. Applies or removes the table's mask on `length` bytes.
void keyMaskBytes(const uint8_t* source, uint8_t* destination, uint8_t mask, uint32_t length);

} // namespace zel
