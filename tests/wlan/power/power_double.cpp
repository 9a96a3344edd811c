#include "tests/base/rules_double.h"
#include "tests/wlan/power/power_double.h"

#include <cstdlib>

#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/stats.h"
#include "ndis/indication.h"
#include "ndis/os/os_memory.h"
#include "ndis/station_start.h"
#include "ndis/teardown.h"
#include "wlan/data/crypto.h"
#include "wlan/data/tx_data.h"
#include "wlan/mlme/mlme.h"
#include "wlan/rates/bss_context.h"

using zel::test::world;

namespace {

void call(std::string what) { world.calls.push_back(std::move(what)); }

// Which of the adapter's two power locks an event is.
const char* lockName(const void* event)
{
    if (!world.adapter)
        return nullptr;
    if (event == &world.adapter->usbLock.event())
        return "usb";
    if (event == &world.adapter->psUsbLock.event())
        return "ps";
    return nullptr;
}

bool& heldFlag(const char* name) { return std::string(name) == "usb" ? world.usbHeld : world.psHeld; }

} // namespace

extern "C" {
VOID NTAPI KeInitializeEvent(PRKEVENT, EVENT_TYPE, BOOLEAN) {}
NTSTATUS NTAPI KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER)
{
    if (const char* name = lockName(object)) {
        if (heldFlag(name))
            ++world.lockReentries;
        heldFlag(name) = true;
        world.locks.push_back(std::string("+") + name);
    }
    return STATUS_SUCCESS;
}
LONG NTAPI KeSetEvent(PRKEVENT event, KPRIORITY, BOOLEAN)
{
    if (const char* name = lockName(event)) {
        heldFlag(name) = false;
        world.locks.push_back(std::string("-") + name);
    }
    return 0;
}
ULONG DbgPrint(PCSTR, ...) { return 0; }
VOID NTAPI NdisMSleep(ULONG microseconds) { call("sleep " + std::to_string(microseconds)); }
}

namespace zel {
namespace test {

PowerWorld world;

PowerStation::PowerStation()
{
    world = {};
    world.adapter = adapter.get();
    bss = std::make_unique<BSS_CONTEXT>();
    bss->bssid[5] = 0xAA;
    adapter->pOsDevInfo = os.get();
    os->pWlanDevInfo = adapter.get();
    adapter->vportBaseBss = bss.get();
    adapter->pOwnSib = own.get();
    own->flags = NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined;
    own->operation = 0x1000;
    adapter->powerPresets = {{3, 1, 3, 2, 2, 3}};
    WLAN_CONFIG& c = adapter->activeConfig;
    c.bssType = 1;
    c.SleepMode = 1;
    c.AwakeTimePwrSave = 200;
    c.SleepTimePwrSave = 1000;
    c.AwakeTimePerf = 500;
    c.SleepTimePerf = 100;
    c.shortTermAvgInterval = 5000;
    c.smpsTicks = 5;
    adapterLocksInit(*adapter);
}

PowerStation::~PowerStation() { world.adapter = nullptr; }

} // namespace test

// The device.
int devPowerStateSet(DevGlueHandle*, uint32_t state)
{
    call("device " + std::to_string(state));
    return world.deviceStateResult;
}
uint32_t devSwRadioOffGet(DevGlueHandle*) { return world.swRadio; }
uint32_t devHwRadioOffGet(DevGlueHandle*) { return world.hwRadio; }
int devOpen(DevGlueHandle*, WLAN_CHANNEL*)
{
    call("open");
    return 0;
}
uint32_t devBtCoexActive(DevGlueHandle*) { return world.coexState; }
uint32_t devUpdateMibMacStats(DevGlueHandle*)
{
    world.levelThreeDuringRefresh = world.adapter->power.levels[2].count;
    if (world.refreshChangesCount)
        world.beaconCount = world.beaconCountAfterRefresh;
    call("refresh stats");
    return 0;
}
void devTargetStatsGet(DevGlueHandle*, ZelTargetStats*) {}
uint32_t devWowCapable(DevGlueHandle*) { return 1; }
uint32_t devWowEventsGet(DevGlueHandle*) { return world.wowEvents; }
uint32_t devWowEnable(DevGlueHandle*)
{
    call("wow enable");
    return world.wowEnableResult;
}
uint32_t devWowWakeup(DevGlueHandle*)
{
    call("wow wakeup");
    return 0;
}
void wowPatternHdrLen(DevGlueHandle*, uint32_t* group, uint32_t* pairwise)
{
    *group = 8;
    *pairwise = 9;
}
int wowPatternFromDix(DevGlueHandle*, const uint8_t* pattern, uint32_t length, const uint8_t*, uint32_t,
                      uint8_t* outPattern, uint8_t*, uint32_t headerExtra, uint32_t* outLength)
{
    outPattern[0] = pattern[0];
    *outLength = length + headerExtra;
    return world.fromDixResult;
}
uint32_t devWowPatternAdd(DevGlueHandle*, const uint8_t* pattern, const uint8_t*, uint32_t length)
{
    call("pattern add " + std::to_string(pattern[0]) + "/" + std::to_string(length));
    return 0;
}
uint32_t devWowPatternRemove(DevGlueHandle*, const uint8_t* pattern, const uint8_t*)
{
    call("pattern remove " + std::to_string(pattern[0]));
    return 0;
}

// The station around power management.
int wlanSendDeauth(WLAN_DEV_INFO&, BSS_CONTEXT* bss, const uint8_t* peer, uint16_t reason, uint8_t sendFlag)
{
    call("deauth " + std::to_string(reason) + (sendFlag ? " sent" : " unsent") +
         (world.usbHeld ? " locked" : " unlocked") + (peer == bss->bssid ? "" : " wrong peer"));
    return 0;
}
uint64_t wlanSibBeaconTsf(const SIB&) { return world.beaconTsf; }
uint64_t wlanSibBeaconCount(const SIB&) { return world.beaconCount; }
void txReleaseHeld(WLAN_DEV_INFO&) { call("release held"); }
void cryptoSelectSoftware(WLAN_DEV_INFO&) { call("cipher choice"); }
Status powerSendMgtFrame(WLAN_DEV_INFO& adapter, uint32_t pmBit)
{
    // The sender guards the held-frame slot with the power-save frame lock.
    const UsbLockGuard frames{adapter.psUsbLock, ZEL_HERE};
    call("null " + std::to_string(pmBit));
    return world.mgtFrameResult;
}
Status powerSendNullData(WLAN_DEV_INFO&, uint32_t pmBit, uint32_t)
{
    call("null data " + std::to_string(pmBit));
    return Status::Pending;
}
Status powerCancelFakeSleep(WLAN_DEV_INFO&)
{
    call("cancel fake sleep");
    return world.mgtFrameResult;
}
bool powerNullTimeoutCheck(WLAN_DEV_INFO&) { return world.adapter->power.heldPsFrame != nullptr; }
void powerBeaconFilterUpdate(WLAN_DEV_INFO&, uint32_t state) { call("filter " + std::to_string(state)); }

// The adapter core.
void osIndicateConnectStatus(WLAN_DEV_INFO&, uint32_t connected) { call("media " + std::to_string(connected)); }
void osIndicateSendResourcesAvailable(WLAN_DEV_INFO&) { call("sends resume"); }
void zelShutdownDriver(WLAN_DEV_INFO&, ShutdownEvent event)
{
    call("shutdown " + std::to_string(static_cast<uint32_t>(event)));
}
Status zelDrvRadioEnable(WLAN_DEV_INFO&)
{
    call("radio on");
    return Status::Done;
}
Status zelDrvRadioDisable(WLAN_DEV_INFO&)
{
    call("radio off");
    return Status::Done;
}
NDIS_STATUS securityInitialization(WLAN_DEV_INFO&)
{
    call("security");
    return NDIS_STATUS_SUCCESS;
}
void startNdisTimers(WLAN_DEV_INFO&) { call("timers"); }
uint32_t osGetSystemUpTime() { return world.nowMs; }

} // namespace zel

namespace zel {
// The contexts built here own their pipe and ring blocks, so their take-down links
// the free; no case allocates through it.
void osMemFree(void* pointer, uint32_t) { std::free(pointer); }
} // namespace zel
