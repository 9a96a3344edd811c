#include "tests/base/rules_double.h"
#include "tests/wlan/keys/station_double.h"

#include <cstdlib>
#include <cstring>

#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/key_cache.h"
#include "ndis/indication.h"
#include "ndis/os/os_memory.h"
#include "security/ccx/ccx.h"
#include "security/cipher/ckip.h"
#include "wlan/cserv/cserv.h"
#include "wlan/data/crypto.h"
#include "wlan/data/tx_queue.h"
#include "wlan/mlme/mlme.h"

// The key lock never waits here: one thread.
extern "C" {
VOID NTAPI KeInitializeEvent(PRKEVENT, EVENT_TYPE, BOOLEAN) {}
LONG NTAPI KeSetEvent(PRKEVENT, KPRIORITY, BOOLEAN) { return 0; }
NTSTATUS NTAPI KeWaitForSingleObject(PVOID, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER)
{
    return STATUS_SUCCESS;
}
ULONG DbgPrint(PCSTR, ...) { return 0; }
}

namespace zel {
namespace test {

StationWorld world;

Station::Station()
{
    world = {};
    world.adapter = adapter.get();
    table->pool = pool.get();
    adapter->pSibBlock = table.get();
    adapter->sibPoolCount = 8;
    adapter->pOwnSib = &pool[0];
    adapter->pOwnBss = ownBss.get();
    pool[0].state = sibstate::Allocated;
    pool[0].keySlots[0] = pool[0].keySlots[1] = keySlotNone;
    adapter->activeConfig.defaultKeyInUse = keyTxSlotNone;
    adapter->activeConfig.wpa2PreauthThres = 4;
}

Station::~Station() { keyTableFree(*adapter); }

SIB& Station::node(uint32_t i)
{
    SIB& n = pool[i];
    n.state = sibstate::Allocated;
    n.mac[0] = 0x02;
    n.mac[5] = static_cast<uint8_t>(i);
    n.keySlots[0] = n.keySlots[1] = keySlotNone;
    return n;
}

} // namespace test

using test::world;

void* osMemAlloc(uint32_t size)
{
    if (world.failNext) {
        --world.failNext;
        return nullptr;
    }
    ++world.liveAllocations;
    void* p = std::malloc(size);
    std::memset(p, 0xCD, size);
    return p;
}
void osMemFree(void* p, uint32_t)
{
    --world.liveAllocations;
    std::free(p);
}


// The device's key cache, as far as the contract goes: a requested slot is the
// caller's; any slot is the first empty one from 4; a TKIP key in the first row
// takes its companions when they are free.
uint32_t devKeyCacheSize(DevGlueHandle*) { return world.cacheSlots; }
uint32_t devKeyCacheClearAll(DevGlueHandle*)
{
    ++world.clearAlls;
    return 0;
}
uint16_t devKeySlotAlloc(DevGlueHandle*, uint16_t requested, SIB* owner, CipherId cipher, uint8_t* companions)
{
    KEY_TABLE& maps = world.adapter->keyTable;
    const bool tkip = cipher == CipherId::Tkip;
    const auto companionsFree = [&](uint16_t s) {
        if (s >= keyCacheRowSlots || s + 3 * keyCacheRowSlots >= maps.slotCount)
            return false;
        for (uint16_t r = 1; r < keyCacheRows; ++r)
            if (maps.owner[s + r * keyCacheRowSlots] && maps.owner[s + r * keyCacheRowSlots] != owner)
                return false;
        return true;
    };
    uint16_t slot = requested;
    if (slot == keySlotAny) {
        for (uint16_t s = keyDefaultKeys; s < maps.slotCount && slot == keySlotAny; ++s)
            if (!maps.owner[s] && !maps.key[s] && (!tkip || s >= keyCacheRowSlots || companionsFree(s)))
                slot = s;
        if (slot == keySlotAny)
            return keySlotAny;
    }
    const bool granted = tkip && companionsFree(slot);
    if (granted)
        for (uint16_t r = 1; r < keyCacheRows; ++r)
            maps.owner[slot + r * keyCacheRowSlots] = owner;
    if (companions)
        *companions = tkip ? granted : 1;
    maps.owner[slot] = owner;
    return slot;
}
void devKeySet(DevGlueHandle*, uint16_t slot, const uint8_t* peer, const KEY_ENTRY* key, uint32_t masked)
{
    const uint8_t mask = masked ? world.adapter->keyTable.mask : 0;
    world.writes.push_back({slot, peer != nullptr, key ? static_cast<uint16_t>(key->cipher) : static_cast<uint16_t>(CipherId::NoKey),
                            key ? static_cast<uint8_t>(key->key[0] ^ mask) : uint8_t{0}, masked});
}
void devKeyFree(DevGlueHandle*, uint16_t slot)
{
    world.frees.push_back(slot);
    world.adapter->keyTable.owner[slot] = nullptr;
}
uint32_t devHasCipher(DevGlueHandle*, CipherId cipher)
{
    return cipher == CipherId::Tkip ? world.deviceHasTkip : 1;
}
uint32_t devCipherHwMicSupported(DevGlueHandle*, CipherId cipher)
{
    return cipher == CipherId::Tkip ? world.deviceTkipMic : 1;
}
uint16_t devLimitNoneGet(DevGlueHandle*, uint16_t, const void*, uint32_t) { return keySlotNone; }

uint32_t wlanSibPeerRole(const SIB& node) { return node.peerRole; }
uint8_t wlanSibMakerCaps(const SIB& node) { return node.makerCaps; }
int txqParamsSetData(WLAN_DEV_INFO&, BSS_CONTEXT&) { return 0; }
// The CKIP share of the cipher reset, which a re-keyed CKIP or CMIC entry goes
// through; the other ciphers' state is their own tests' business.
void keyCipherStateReset(KEY_ENTRY& key)
{
    if (key.cipher == CipherId::Ckip || (key.flags & KeyFlag::Cmic))
        ckipSetKey(key);
}
void wlanNodeNewAssoc(WLAN_DEV_INFO&, SIB&, uint32_t) { ++world.newAssocs; }
void ccxAssocIeIndicateMask(WLAN_DEV_INFO&, uint32_t, uint32_t finding) { world.ccxFindings.push_back(finding); }

BSSDESCR* wlanCurrentBss(WLAN_DEV_INFO&) { return world.current; }
BssType wlanBssType(const BSSDESCR& bss) { return bss.type; }
SCAN_LIST* cservScanList(WLAN_DEV_INFO&) { return nullptr; }
int16_t cservSelectBss(WLAN_DEV_INFO& adapter, SCAN_LIST*, uint32_t, const SSID_LIST*, const uint8_t*,
                       CservEntryCallback callback)
{
    for (BSSDESCR* entry : world.scan)
        callback(adapter, *entry);
    return cservWalked;
}
void osIndicateWpa2PreauthList(WLAN_DEV_INFO& adapter, uint32_t count)
{
    std::vector<int32_t> signals;
    const PMKID_CANDIDATE* c = adapter.pmkidCandidates.head;
    for (uint32_t i = 0; i < count && c; ++i, c = c->next)
        signals.push_back(c->bss.rssi);
    world.indicated.push_back(signals);
}

} // namespace zel
