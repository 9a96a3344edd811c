#pragma once
// The key-cache glue: the station's key records become the device's key
// descriptors, and the adapter's two key-cache maps (KEY_TABLE) say who owns each
// hardware slot and which key it holds. Slots are handed out here, evicting an
// idle owner when the cache is full.
//
// Common thread, PASSIVE_LEVEL, under the station's key-table lock: the maps and
// the nodes' slot words change only there.

#include <cstdint>

namespace zel {

struct DevGlueHandle;
struct WLAN_DEV_INFO;
struct KEY_ENTRY;
struct SIB;
struct KEY_TABLE;
struct HalKeyVal;
enum class CipherId : uint16_t;

// Key-cache entries the device keeps for the side keys of a pairwise TKIP or
// AES-CCM key; the slot search never hands them out.
inline constexpr uint16_t keyCacheSideEntry = 16;
inline constexpr uint16_t keyCacheSideEntryAlt = 32;

// What the routines below work on: the device, the adapter's maps (none before
// the key table exists) and the joined BSS node (none while not joined). The
// glue's entries take them from the adapter; the forms that take a scope serve
// them and the tests.
struct KeyCacheScope {
    DevGlueHandle* glue;
    KEY_TABLE* maps;
    const SIB* bss;
};
KeyCacheScope keyCacheScope(DevGlueHandle* glue);
// `scratch` holds the descriptor while the device takes it; it is blank again on
// return, so that no key bytes stay behind in it.
void keyCacheSet(const KeyCacheScope& scope, uint16_t slot, const uint8_t* peer, const KEY_ENTRY* key,
                 uint32_t masked, HalKeyVal& scratch);
void keyCacheReset(const KeyCacheScope& scope, uint16_t slot);
uint16_t keyCacheSlotAlloc(const KeyCacheScope& scope, uint16_t requested, SIB* owner, CipherId cipher,
                           uint8_t* companions);

// Installs a key in `slot`: a pairwise key when `peer` names the peer's address, a
// group key otherwise. Without a record the slot is cleared to "no cipher". A
// record of a cipher or key length the device cannot take installs nothing.
// `masked`: the record's key bytes are stored masked with the key table's byte.
void devKeySet(DevGlueHandle* glue, uint16_t slot, const uint8_t* peer, const KEY_ENTRY* key, uint32_t masked);
// Clears a slot in the device, with the companions its owner also holds and the
// side entries of a pairwise key while no BSS is joined and authorised.
void devKeyReset(WLAN_DEV_INFO& adapter, uint16_t slot);
// devKeyReset, then the slot has no owner.
void devKeyFree(DevGlueHandle* glue, uint16_t slot);
// Clears every slot of the device's key cache; the last reset's result.
uint32_t devKeyCacheClearAll(DevGlueHandle* glue);
// A slot for `owner`: `requested` itself (taken from any other owner), or for
// keySlotNone a free one, else the slot of the longest idle owner. For TKIP
// (cipher 16) the slot's companions s+32, s+64 and s+96 go with it where they can;
// `companions` (may be null) says whether they did. keySlotNone when none is to be
// had.
uint16_t devKeySlotAlloc(DevGlueHandle* glue, uint16_t requested, SIB* owner, CipherId cipher, uint8_t* companions);
// The station's name for the same allocator.
inline uint16_t devKeyCacheAlloc(DevGlueHandle* glue, uint16_t requested, SIB* owner, CipherId cipher,
                                 uint8_t* companions)
{
    return devKeySlotAlloc(glue, requested, owner, cipher, companions);
}

} // namespace zel
