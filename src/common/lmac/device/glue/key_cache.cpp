// The key-cache glue: key descriptors, slot resets and the slot search.

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/rules.h"
#include "common/lmac/device/glue/cipher.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/key_cache.h"
#include "common/lmac/device/glue/register_batch.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/key_val.h"
#include "ndis/adapter.h"
#include "wlan/keys/key_entry.h"
#include "wlan/keys/key_table.h"
#include "wlan/node/sib.h"

namespace zel {

namespace {

constexpr uint32_t releaseEntry = 1;
// The device capability the TKIP layouts depend on.
constexpr uint32_t deviceCapSplitMic = 8;
// The joined BSS node's state word while associated and authorised.
constexpr uint32_t linkAuthorised = 1;
// Owner state bits that make an owner worth keeping longer.
constexpr uint32_t ownerActiveBits = 0x3;
// The first slots of each row belong to the static keys.
constexpr uint16_t staticSlotsPerRow = 4;
constexpr uint16_t firstSearchSlot = 4;
// EncryptionAlg settings under which only the first row is searched.
constexpr uint32_t encryptionFirstRowA = 5;
constexpr uint32_t encryptionFirstRowB = 6;
constexpr uint32_t bitsPerByte = 8;
constexpr uint32_t wep40Bytes = 5;
constexpr uint32_t wep104Bytes = 13;
constexpr uint32_t key128Bytes = 16;

struct Maps {
    KEY_TABLE* table;
    bool valid(uint32_t slot) const { return table != nullptr && slot < keyCacheMapSlots; }
};

// Key bytes leave this glue only inside the device's copy.
void wipe(HalKeyVal& descriptor)
{
    volatile uint8_t* bytes = reinterpret_cast<volatile uint8_t*>(&descriptor);
    for (size_t i = 0; i < sizeof(descriptor); ++i)
        bytes[i] = 0;
}

// The slot of a key the host works itself holds no cipher.
std::optional<HalCipher> keyCacheCipher(CipherId cipher)
{
    if (cipher == CipherId::TkipSoftware || cipher == CipherId::Ckip)
        return HalCipher::Clear;
    return halCipherOf(cipher);
}

bool usesSecondKey(CipherId cipher) { return cipher == CipherId::AesOcb || cipher == CipherId::AesCcmp; }

bool keyLengthAccepted(uint32_t bytes) { return bytes == wep40Bytes || bytes == wep104Bytes || bytes == key128Bytes; }

uint32_t install(DevGlueHandle* glue, uint16_t entry, const HalKeyVal& descriptor, const uint8_t* peer)
{
    return glue->ops->zel_keyset(glue->device, entry, &descriptor, peer);
}

void resetEntry(const KeyCacheScope& scope, uint16_t entry)
{
    scope.glue->ops->zel_key_reset(scope.glue->device, entry, releaseEntry);
}

uint32_t bssLinkState(const KeyCacheScope& scope) { return scope.bss != nullptr ? scope.bss->linkState : 0; }

bool firstRow(uint32_t slot) { return slot < keyCacheRowSlots; }

uint16_t companion(uint16_t slot, unsigned row) { return static_cast<uint16_t>(slot + row * keyCacheRowSlots); }

// The three companions are free or the owner's already.
bool companionsAvailable(const KEY_TABLE& maps, uint16_t slot, const SIB* owner)
{
    for (unsigned row = 1; row < keyCacheRows; ++row) {
        const SIB* held = maps.owner[companion(slot, row)];
        if (held != nullptr && held != owner)
            return false;
    }
    return true;
}

void giveWithCompanions(KEY_TABLE& maps, uint16_t slot, SIB* owner)
{
    maps.owner[slot] = owner;
    for (unsigned row = 1; row < keyCacheRows; ++row)
        maps.owner[companion(slot, row)] = owner;
}

// Gives the slot, and for TKIP its companions where they can go; false when a
// TKIP slot had to go alone.
bool give(KEY_TABLE& maps, uint16_t slot, SIB* owner, bool tkip)
{
    if (tkip && firstRow(slot) && companionsAvailable(maps, slot, owner)) {
        giveWithCompanions(maps, slot, owner);
        return true;
    }
    maps.owner[slot] = owner;
    return !tkip;
}

// Modulo arithmetic: the activity clock wraps.
bool idleLonger(const SIB& a, const SIB& b) { return static_cast<int32_t>(a.lastActivityMs - b.lastActivityMs) < 0; }

} // namespace

KeyCacheScope keyCacheScope(DevGlueHandle* glue)
{
    WLAN_DEV_INFO& adapter = *glue->adapter;
    return {glue, wlanKeyCacheMaps(adapter), wlanBssSib(adapter)};
}

void keyCacheSet(const KeyCacheScope& scope, uint16_t slot, const uint8_t* peer, const KEY_ENTRY* key,
                 uint32_t masked, HalKeyVal& descriptor)
{
    DevGlueHandle* glue = scope.glue;
    KEY_TABLE* maps = scope.maps;
    wipe(descriptor);
    descriptor.type = HalCipher::Clear;

    if (key != nullptr) {
        const auto type = keyCacheCipher(key->cipher);
        if (!type)
            return;
        const bool second = usesSecondKey(key->cipher);
        const uint32_t bytes = (second ? key->aesKeyLength : key->keyLength) / bitsPerByte;
        if (!keyLengthAccepted(bytes)) {
            wipe(descriptor);
            return;
        }
        descriptor.type = *type;
        descriptor.length = static_cast<uint16_t>(bytes);
        std::memcpy(descriptor.key, second ? key->aesKey : key->key, bytes);
        if (masked) {
            const uint8_t mask = maps != nullptr ? maps->mask : keyMaskByte;
            for (uint32_t i = 0; i < bytes; ++i)
                descriptor.key[i] ^= mask;
        }
    }

    const bool tkip = key != nullptr && key->cipher == CipherId::Tkip;
    if (tkip && glue->ops->zel_has_cipher(glue->device, HalCipher::Tkip) != 0) {
        const uint8_t* micA = key->txMicKey;
        const uint8_t* micB = key->rxMicKey;
        if (peer != nullptr) {
            // The companions will hold this key's MIC halves, not what was there.
            if (maps != nullptr)
                for (unsigned row = 1; row < keyCacheRows; ++row)
                    if (companion(slot, row) < keyCacheMapSlots)
                        maps->key[companion(slot, row)] = nullptr;
            if (glue->ops->zel_has_capability(glue->device, deviceCapSplitMic) != 0) {
                std::memcpy(descriptor.mic, micA, keyMicKeyLength);
                install(glue, slot, descriptor, nullptr);
                std::memcpy(descriptor.mic, micB, keyMicKeyLength);
                install(glue, companion(slot, 1), descriptor, peer);
            } else {
                std::memcpy(descriptor.mic, micB, keyMicKeyLength);
                std::memcpy(descriptor.mic + keyMicKeyLength, micA, keyMicKeyLength);
                install(glue, slot, descriptor, peer);
            }
            descriptor.type = HalCipher::Clear;
            install(glue, keyCacheSideEntry, descriptor, nullptr);
        } else {
            if (maps != nullptr && companion(slot, 2) < keyCacheMapSlots)
                maps->key[companion(slot, 2)] = nullptr;
            std::memcpy(descriptor.mic, micB, keyMicKeyLength);
            install(glue, slot, descriptor, nullptr);
        }
    } else {
        install(glue, slot, descriptor, peer);
        if (key != nullptr && key->cipher == CipherId::AesCcmp && peer != nullptr) {
            descriptor.type = HalCipher::Clear;
            install(glue, slot != 0 ? keyCacheSideEntry : keyCacheSideEntryAlt, descriptor, peer);
        }
    }
    wipe(descriptor);
}

void keyCacheReset(const KeyCacheScope& scope, uint16_t slot)
{
    const Maps maps{scope.maps};
    if (maps.valid(slot)) {
        KEY_TABLE& table = *maps.table;
        if (slot < table.slotCount / keyCacheRows) {
            for (unsigned row = 1; row < keyCacheRows; ++row) {
                const uint16_t other = companion(slot, row);
                if (other >= keyCacheMapSlots || table.owner[other] != table.owner[slot])
                    continue;
                table.owner[other] = nullptr;
                table.key[other] = nullptr;
                resetEntry(scope, other);
            }
        }
        const KEY_ENTRY* key = table.key[slot];
        if (key != nullptr && bssLinkState(scope) != linkAuthorised &&
            (key->cipher == CipherId::AesCcmp || key->cipher == CipherId::Tkip))
            resetEntry(scope, slot == 0 && key->cipher == CipherId::AesCcmp ? keyCacheSideEntryAlt
                                                                              : keyCacheSideEntry);
    }
    resetEntry(scope, slot);
}

void devKeySet(DevGlueHandle* glue, uint16_t slot, const uint8_t* peer, const KEY_ENTRY* key, uint32_t masked)
{
    HalKeyVal descriptor;
    keyCacheSet(keyCacheScope(glue), slot, peer, key, masked, descriptor);
}

void devKeyReset(WLAN_DEV_INFO& adapter, uint16_t slot) { keyCacheReset(keyCacheScope(adapter.glue), slot); }

void devKeyFree(DevGlueHandle* glue, uint16_t slot)
{
    const KeyCacheScope scope = keyCacheScope(glue);
    keyCacheReset(scope, slot);
    const Maps maps{scope.maps};
    if (maps.valid(slot))
        maps.table->owner[slot] = nullptr;
}

DevRegisterBatch::DevRegisterBatch(DevGlueHandle* glue)
    : hal_(glue != nullptr && glue->device != nullptr ? glue->device->hal : nullptr)
{
    assertPassiveLevel(ZEL_HERE);
    halCallOpen(hal_);
}

DevRegisterBatch::~DevRegisterBatch() { halCallClose(hal_); }

uint32_t devKeyCacheClearAll(DevGlueHandle* glue)
{
    const uint32_t size = glue->ops->zel_keycache_size(glue->device);
    uint32_t result = 0;
    // One batch around the run, so that the resets' writes leave together.
    const DevRegisterBatch batch{glue};
    for (uint32_t entry = 0; entry < size; ++entry)
        result = glue->ops->zel_key_reset(glue->device, static_cast<uint16_t>(entry), releaseEntry);
    return result;
}

uint16_t devKeySlotAlloc(DevGlueHandle* glue, uint16_t requested, SIB* owner, CipherId cipher, uint8_t* companions)
{
    return keyCacheSlotAlloc(keyCacheScope(glue), requested, owner, cipher, companions);
}

uint16_t keyCacheSlotAlloc(const KeyCacheScope& scope, uint16_t requested, SIB* owner, CipherId cipher,
                           uint8_t* companions)
{
    DevGlueHandle* glue = scope.glue;
    WLAN_DEV_INFO& adapter = *glue->adapter;
    uint8_t granted = 1;
    const auto report = [&](uint16_t slot) {
        if (companions != nullptr)
            *companions = granted;
        return slot;
    };
    const Maps maps{scope.maps};
    if (maps.table == nullptr)
        return report(keySlotNone);
    KEY_TABLE& table = *maps.table;
    const bool tkip = cipher == CipherId::Tkip;

    if (requested != keySlotNone) {
        if (!maps.valid(requested))
            return report(keySlotNone);
        if (table.owner[requested] != nullptr && table.owner[requested] != owner)
            keyCacheReset(scope, requested);
        granted = give(table, requested, owner, tkip) ? 1 : 0;
        return report(requested);
    }

    uint32_t count = table.slotCount;
    const uint32_t algorithm = adapter.activeConfig.EncryptionAlg;
    if (algorithm == encryptionFirstRowA || algorithm == encryptionFirstRowB)
        count = std::min(count, glue->ops->zel_keycache_size(glue->device) / keyCacheRows);
    count = std::min<uint32_t>(count, keyCacheMapSlots);

    const SIB* bss = scope.bss;
    const bool skipStaticRows = bssLinkState(scope) == 0;
    uint16_t keep = keySlotNone;  // class one: owners with state bits set
    uint16_t spare = keySlotNone; // class two
    for (uint16_t slot = firstSearchSlot; slot < count; ++slot) {
        if (slot == keyCacheSideEntry || (skipStaticRows && slot % keyCacheRowSlots < staticSlotsPerRow))
            continue;
        SIB* held = table.owner[slot];
        if (held == nullptr) {
            if (!tkip) {
                table.owner[slot] = owner;
                return report(slot);
            }
            if (firstRow(slot) && companionsAvailable(table, slot, nullptr)) {
                giveWithCompanions(table, slot, owner);
                return report(slot);
            }
            continue;
        }
        if (held->txPending[0] != 0 || held == bss)
            continue;
        uint16_t& best = (held->linkState & ownerActiveBits) != 0 ? keep : spare;
        if (best == keySlotNone || idleLonger(*held, *table.owner[best]))
            best = slot;
    }

    const uint16_t victim = spare != keySlotNone ? spare : keep;
    if (victim == keySlotNone)
        return report(keySlotNone);
    SIB* evicted = table.owner[victim];
    keyCacheReset(scope, victim);
    table.owner[victim] = nullptr;
    table.key[victim] = nullptr;
    evicted->keySlots[0] = keySlotNone;
    wlanSibPsQueueClear(adapter, *evicted);
    granted = give(table, victim, owner, tkip) ? 1 : 0;
    return report(victim);
}

} // namespace zel
