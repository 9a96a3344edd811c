#include "tests/wlan/data/crypto/crypto_world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/node.h"
#include "common/lmac/device/glue/tx_queue.h"
#include "common/lmac/device/glue/tx_submit.h"
#include "ndis/indication.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/os_memory.h"
#include "platform/ndis.h"
#include "security/ccx/ccx.h"
#include "security/cipher/ckip.h"
#include "wlan/data/tx_chain.h"
#include "wlan/keys/key_table.h"

namespace zel {

namespace test {

CryptoWorld world;

CryptoStation::CryptoStation()
{
    world = {};
    world.current = bss.get();
    world.adapter = adapter.get();
    adapter->buffers.largeSize = largeBufferSize;
    adapter->pOwnSib = own.get();
    adapter->pOsDevInfo = os.get();
    os->pWlanDevInfo = adapter.get();
    os->ready = 1;
    for (uint8_t k = 0; k < 6; ++k)
        bss->bssid[k] = static_cast<uint8_t>(0xB0 + k);
}

NBUF_DESC* makeFrame(WLAN_DEV_INFO& adapter, const std::vector<uint8_t>& bytes)
{
    NBUF_DESC* d = nullptr;
    osNbufAlloc(adapter, 4095, d);
    std::memcpy(d->data, bytes.data(), bytes.size());
    nbuf::setSingle(*d, static_cast<uint32_t>(bytes.size()));
    d->rxLength = static_cast<uint32_t>(bytes.size());
    return d;
}

void freeFrame(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    while (frame) {
        NBUF_DESC* next = frame->next;
        osNbufFree(adapter, frame);
        frame = next;
    }
}

} // namespace test

using test::world;

void* osMemAlloc(uint32_t size)
{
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
uint32_t osGetSystemUpTime() { return world.nowMs; }

// Every buffer is a large one of the adapter's pool, with the pool's headroom in
// front, so the room behind a frame is the pool's own reckoning.
int osNbufAlloc(WLAN_DEV_INFO& adapter, uint32_t length, NBUF_DESC*& out)
{
    out = nullptr;
    if (world.failBuffers || length > largeBufferUsable)
        return 2;
    auto* d = static_cast<NBUF_DESC*>(std::calloc(1, sizeof(NBUF_DESC)));
    d->base = static_cast<uint8_t*>(std::calloc(1, largeBufferSize));
    d->data = d->base + frameHeadroom;
    d->list = &adapter.buffers.largeList;
    ++world.liveBuffers;
    out = d;
    return 0;
}
void osNbufFree(WLAN_DEV_INFO&, NBUF_DESC* d)
{
    --world.liveBuffers;
    std::free(d->base);
    std::free(d);
}

uint32_t devHasCipher(DevGlueHandle*, CipherId cipher)
{
    switch (cipher) {
    case CipherId::Wep: return world.hwWep;
    case CipherId::AesCcmp: return world.hwCcmp;
    case CipherId::Tkip: return world.hwTkip;
    default: return 0;
    }
}
uint32_t devCipherHwMicSupported(DevGlueHandle*, CipherId cipher)
{
    return cipher == CipherId::Tkip && world.hwTkipMic;
}
uint32_t devHasCapability(DevGlueHandle*, uint32_t id)
{
    return id == static_cast<uint32_t>(DevCapability::HwMfp) && world.hwMfp;
}

// The device takes every fragment it is handed, each linked behind the last
// segment of the one before, under the control record the glue would fill.
Status devTxStart(DevGlueHandle*, TX_QUEUE*, NBUF_DESC* chain)
{
    while (chain) {
        test::HandedDown fragment{.totalLen = chain->totalLen};
        NBUF_DESC* d = chain;
        for (;;) {
            fragment.bytes.insert(fragment.bytes.end(), d->data, d->data + nbuf::segLen(*d));
            if (!nbuf::hasMore(*d))
                break;
            d = d->next;
        }
        const TxFillFacts facts{.pathFlags = chain->pathFlags,
                                .totalLength = chain->totalLen,
                                .keySlot = static_cast<uint16_t>(chain->keyCacheIndex),
                                .hasKey = chain->key != nullptr,
                                .cipher = chain->key != nullptr ? chain->key->cipher : CipherId::Wep};
        zel_tx_control control{};
        bool accessCategoryOne = false;
        EXPECT_EQ(txControlFill(fragment.bytes, facts, control, accessCategoryOne), 0);
        fragment.frameLength = control.frameLength;
        world.handedDown.push_back(std::move(fragment));
        NBUF_DESC* const next = d->next;
        d->next = nullptr;
        osNbufChainFree(*world.adapter, chain);
        chain = next;
    }
    return Status::Done;
}
uint32_t devHwqDepth(DevGlueHandle*, uint32_t) { return 0; }
void devNodeRateSetUpdate(DevGlueHandle*, SIB*) {}

// The cases send without a node: the transmit key comes from the table.
uint16_t keyTxSlot(const WLAN_DEV_INFO&) { return world.txKey ? test::txKeySlot : keyTxSlotNone; }
KEY_ENTRY* keyTableEntry(WLAN_DEV_INFO&, uint32_t index) { return index == test::txKeySlot ? world.txKey : nullptr; }
void wlanKeyEnable(WLAN_DEV_INFO&, SIB&, uint16_t) { ADD_FAILURE() << "no node keys in this world"; }
uint16_t keyCacheEnsureSlot(WLAN_DEV_INFO&, SIB&, uint32_t*)
{
    ADD_FAILURE() << "no node keys in this world";
    return keySlotAny;
}
uint8_t wlanSibMakerCaps(const SIB& node) { return node.makerCaps; }

void osIndicateMicFailure(WLAN_DEV_INFO&, uint32_t flags, const uint8_t*) { world.micEvents.push_back(flags); }
BSSDESCR* wlanCurrentBss(WLAN_DEV_INFO&) { return world.current; }
uint32_t wlanSibPeerRole(const SIB& node) { return node.peerRole; }
void keyMaskBytes(const uint8_t* source, uint8_t* destination, uint8_t mask, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        destination[i] = static_cast<uint8_t>(source[i] ^ mask);
}

// Management-frame protection elements are not part of these cases.
int ccxMfpIeCheck(WLAN_DEV_INFO&, const uint8_t*) { return 0; }

} // namespace zel

extern "C" {
VOID NTAPI NdisGetSystemUpTime(PULONG upTime) { *upTime = zel::test::world.nowMs; }
// One thread: the buffer queues' locks have nobody to hold off.
VOID NTAPI NdisAllocateSpinLock(PNDIS_SPIN_LOCK) {}
VOID NTAPI NdisFreeSpinLock(PNDIS_SPIN_LOCK) {}
VOID NTAPI NdisAcquireSpinLock(PNDIS_SPIN_LOCK) {}
VOID NTAPI NdisReleaseSpinLock(PNDIS_SPIN_LOCK) {}
}
