// The world around the LEAP client, recorded for the cases and the fuzz target.

#include "tests/security/leap/leap_world.h"

#include <cstdlib>
#include <cstring>
#include <span>

#include "ndis/adapter.h"
#include "ndis/indication.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/nbuf.h"
#include "ndis/os/os_random.h"
#include "ndis/os/os_timer.h"
#include "security/ccx/iapp.h"
#include "usb/driver_threads.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/keys/key_plumb.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/scan/bss_descr.h"

namespace zel {

namespace test {
LeapWorld world;
} // namespace test

using test::world;

int osNbufAlloc(WLAN_DEV_INFO&, uint32_t length, NBUF_DESC*& out)
{
    out = new NBUF_DESC{};
    out->base = new uint8_t[length];
    out->data = out->base;
    ++world.liveFrames;
    return 0;
}
void osNbufChainFree(WLAN_DEV_INFO&, NBUF_DESC* chain)
{
    delete[] chain->base;
    delete chain;
    --world.liveFrames;
}
int usbSendRingPut(WLAN_DEV_INFO& adapter, NBUF_DESC* buffer, NDIS_PACKET*)
{
    if (world.failSend)
        return -1;
    world.sent.emplace_back(buffer->data, buffer->data + nbuf::segLen(*buffer));
    osNbufChainFree(adapter, buffer);
    return 0;
}
void usbSendThreadWake(WLAN_DEV_INFO&) {}
int osTimerSet(OS_TIMER&, uint32_t periodMs, void*, uint32_t)
{
    world.timerArmed = true;
    world.timerMs = periodMs;
    return 0;
}
bool osTimerCancel(OS_TIMER&)
{
    const bool was = world.timerArmed;
    world.timerArmed = false;
    return was;
}
void osRandomFill(WLAN_DEV_INFO&, std::span<uint8_t> out)
{
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(0xC0 + i);
}
void osIndicateConnectStatus(WLAN_DEV_INFO&, uint32_t connected) { world.connects += connected ? 1 : 0; }
int wlanSendDeauth(WLAN_DEV_INFO&, BSS_CONTEXT*, const uint8_t*, uint16_t reason, uint8_t)
{
    world.deauths.push_back(reason);
    return 0;
}
int zelKeyPlumb(WLAN_DEV_INFO&, std::span<uint8_t> record, KeyRecordForm)
{
    world.keys.emplace_back(record.begin(), record.end());
    return world.keyResult;
}
int ccxFailedApAdd(WLAN_DEV_INFO&, const uint8_t*, const uint8_t*, uint32_t reason)
{
    world.failedAps.push_back(reason);
    return 0;
}
void ccxFailedApReport(WLAN_DEV_INFO&, const uint8_t*) { world.calls.push_back("report"); }
Status powerSet(WLAN_DEV_INFO&, uint32_t, uint32_t value, uint32_t, PowerChangeDone)
{
    world.calls.push_back("power " + std::to_string(value));
    return Status::Done;
}
BSSDESCR* wlanCurrentBss(WLAN_DEV_INFO&) { return world.current; }
SIB* wlanSibFind(WLAN_DEV_INFO&, const uint8_t* mac)
{
    return world.apNode && std::memcmp(mac, world.apNode->mac, 6) == 0 ? world.apNode : nullptr;
}

} // namespace zel

namespace zel {
// The adapter owns some of its blocks, so its take-down links the free; no case
// allocates through it.
void osMemFree(void* pointer, uint32_t) { std::free(pointer); }
} // namespace zel
