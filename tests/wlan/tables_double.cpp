#include "tests/wlan/tables_double.h"

#include <cstdlib>
#include <cstring>

#include "common/lmac/device/glue/channel_map.h"
#include "ndis/miniport.h"
#include "wlan/channel/channel.h"
#include "ndis/os/os_memory.h"
#include "wlan/channel/cwm.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/data/rx_data.h"
#include "wlan/data/tx_queue.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/mlme.h"

namespace zel {

std::array<WLAN_DEV_INFO*, maxAdapters> adapterTable;
uint32_t adapterTableSize = maxAdapters;

namespace test {

TablesWorld world;

TablesAdapter::TablesAdapter()
{
    world = {};
    adapter.glue = &glue;
    deviceList.entries = deviceChannels;
    deviceList.capacity = 64;
    glue.currentChannels = &deviceList;
    adapterTable[0] = &adapter;
    adapter.adapterSlot = 0;
}

TablesAdapter::~TablesAdapter() { adapterTable[0] = nullptr; }

void TablesAdapter::deviceChannel(uint16_t frequency, uint32_t modes, uint32_t activeModes)
{
    GlueChannel& c = deviceChannels[deviceList.count++];
    c.frequency = frequency;
    c.modes = modes;
    c.activeModes = activeModes;
    c.maxTxPower[0] = static_cast<uint8_t>(frequency & 0x3f);
}

} // namespace test

using test::world;

void* osMemAlloc(uint32_t size)
{
    if (world.allocations++ >= world.failAllocationsFrom)
        return nullptr;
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
uint32_t osGetSystemUpTime() { return world.nowMs; }

WlanModes glueWirelessModesGet(DevGlueHandle*) { return world.wirelessModes; }
WlanModes halModesToStaModes(uint32_t m)
{
    uint32_t s = 0;
    if (m & 0x1) s |= 0x1;
    if (m & 0x2) s |= 0x4;
    if (m & 0x4) s |= 0x8;
    if (m & 0x28) s |= 0x2;
    if (m & 0x10) s |= 0x10;
    if (m & 0x40) s |= 0x8000;
    if (m & 0x80) s |= 0x4000;
    return WlanModes::fromBits(s);
}
uint16_t chanEdgeFlagGet(DevGlueHandle*, uint32_t which) { return which < 4 ? world.edges[which] : 0; }
int chanListPowersCopy(DevGlueHandle*, WLAN_CHANNEL* channel)
{
    channel->powers.maxTxPower[0] = 0x77;
    return 0;
}
uint32_t chanMaxPowerGet(WLAN_CHANNEL*) { return world.maxPowerDbm; }
uint8_t chanListBandFlagGet(DevGlueHandle*, Flags<ChanFlag>) { return world.bandFlag; }
uint8_t chanListBandModes2Get(DevGlueHandle*, Flags<ChanFlag>) { return world.bandModes2; }
uint32_t devCountryIsSet(DevGlueHandle*) { return world.countrySet ? 1 : 0; }
BSSDESCR* wlanCurrentBss(WLAN_DEV_INFO&) { return world.current; }

DevNodeHandle* devNodeAttach(DevGlueHandle*, uint32_t, SIB*)
{
    static uint8_t handle;
    if (world.deviceNodesFail)
        return nullptr;
    ++world.deviceNodes;
    return reinterpret_cast<DevNodeHandle*>(&handle);
}
void devNodeDetach(DevGlueHandle*, DevNodeHandle*) { --world.deviceNodes; }
void devNodeRateSetUpdate(DevGlueHandle*, SIB*) {}
void devTxAddbaParamsSet(DevGlueHandle*, SIB*) {}
void devUpdateSlot(DevGlueHandle*, uint32_t shortSlot) { world.slotCalls.push_back(shortSlot); }
uint32_t devTxPowerLimitSet(DevGlueHandle*, int16_t limit, uint32_t constraint)
{
    world.powerLimits.emplace_back(limit, constraint);
    return 0;
}
int devVapConfig(DevGlueHandle*, uint32_t, const uint32_t (&)[2]) { return 0; }
int devGetConfigParam(DevGlueHandle*, uint32_t, void* out)
{
    *static_cast<uint8_t*>(out) = 0x3;
    return 0;
}
ChannelWidth zel_cwm_getlocalchwidth(WLAN_DEV_INFO&) { return ChannelWidth::Width20; }
ExtChannelOffset zel_cwm_getextoff(WLAN_DEV_INFO&) { return ExtChannelOffset::None; }
void zel_cwm_newchwidth(SIB&) {}
void wlanAidFree(WLAN_DEV_INFO&, BSS_CONTEXT*, uint32_t) {}
void keyNodeRelease(WLAN_DEV_INFO&, SIB*) { ++world.keyReleases; }
void txqDrainList(BSS_CONTEXT*, SIB&, uint32_t) {}
void rxNodeRelease(WLAN_DEV_INFO&, SIB&) {}
int txqParamsSetData(WLAN_DEV_INFO&, BSS_CONTEXT&) { return 0; }
void osNbufChainFree(WLAN_DEV_INFO&, NBUF_DESC*) { ++world.chainsFreed; }

} // namespace zel
