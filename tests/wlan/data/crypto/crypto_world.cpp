#include "tests/wlan/data/crypto/crypto_world.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "common/lmac/device/glue/glue.h"
#include "ndis/indication.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/os_memory.h"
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
    adapter->pOwnSib = own.get();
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

namespace {
// Where each buffer handed out ends, for the room behind a frame.
std::map<const NBUF_DESC*, const uint8_t*> bufferEnds;
} // namespace

int osNbufAlloc(WLAN_DEV_INFO&, uint32_t length, NBUF_DESC*& out)
{
    out = nullptr;
    if (world.failBuffers)
        return 2;
    auto* d = static_cast<NBUF_DESC*>(std::calloc(1, sizeof(NBUF_DESC)));
    d->base = static_cast<uint8_t*>(std::calloc(1, length + 64));
    d->data = d->base + 32;
    bufferEnds[d] = d->base + length + 64;
    ++world.liveBuffers;
    out = d;
    return 0;
}
uint32_t osNbufTailroom(const WLAN_DEV_INFO&, const NBUF_DESC& d)
{
    return static_cast<uint32_t>(bufferEnds.at(&d) - (d.data + nbuf::segLen(d)));
}
void osNbufFree(WLAN_DEV_INFO&, NBUF_DESC* d)
{
    bufferEnds.erase(d);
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
