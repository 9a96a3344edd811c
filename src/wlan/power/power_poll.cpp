// What power management does on its own: the profile it starts from, the poll
// that puts an idle associated station to sleep with the access point, and the
// beacon check that wakes it again when the access point's beacons stop.

#include "base/rules.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/stats.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "ndis/request/awake_vote.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

using Value = PowerSourceValue;

constexpr uint32_t sleepModePowerSave = 1;
constexpr uint32_t pollTickMs = 100;
// overrideACstatus: 1 treats mains power as battery, 2 never sleeps.
constexpr uint32_t overrideAcAsBattery = 1;
constexpr uint32_t overrideNeverSleep = 2;
// Coexistence states in which Bluetooth owns the power-save frames.
constexpr uint32_t coexPsPoll = 1;
constexpr uint32_t coexNull = 2;
constexpr unsigned tsfToTu = 10;  // 1 TU = 1,024 us
// Beacons are missed once this many percent of a beacon interval passed without one.
constexpr uint64_t missedBeaconPercent = 5;
constexpr uint64_t percent = 100;

uint32_t& source(WLAN_DEV_INFO& adapter, PowerSource s)
{
    return adapter.powerPresets.values[static_cast<uint32_t>(s) - 1];
}

bool infrastructure(const WLAN_DEV_INFO& adapter)
{
    return adapter.activeConfig.bssType == static_cast<uint32_t>(BssType::Infrastructure);
}

// Elapsed up-time in the clock's TU-like units the interval settings use.
uint64_t elapsedUnits(uint32_t now, uint32_t since)
{
    constexpr uint64_t msPerSecond = 1000;
    constexpr uint64_t unitsPerSecond = 1024;
    return uint64_t{now - since} * msPerSecond / unitsPerSecond;
}

void enterPowerSave(WLAN_DEV_INFO& adapter)
{
    POWER_INFO& power = adapter.power;
    const Status result = powerSendMgtFrame(adapter, 1);
    if (result == Status::Pending)
        power.psState = PsState::PENDING_SLEEP;
    else if (result == Status::Done)
        power.psState = PsState::SLEEP;
    power.inactivityLeft = power.inactivityReload;
}

// With software beacon processing the beacon timestamps show whether beacons
// still arrive; the TU counter runs on at one per check while they do not.
void checkByTimestamp(WLAN_DEV_INFO& adapter)
{
    POWER_INFO& power = adapter.power;
    const auto tu = static_cast<uint32_t>(wlanSibBeaconTsf(*adapter.pOwnSib) >> tsfToTu);
    if (tu > power.tuCounter) {
        power.tuCounter = tu;
        return;
    }
    ++power.tuCounter;
    // Without a beacon interval there is nothing to measure the silence against.
    if (power.beaconIntervalTu == 0)
        return;
    if (uint64_t{power.tuCounter - tu} * percent / power.beaconIntervalTu >= missedBeaconPercent)
        powerWakeForBeacon(adapter);
}

// Otherwise the beacon counter: unchanged over an averaging interval, it is
// refreshed from the device once before the station gives up sleeping.
void checkByCount(WLAN_DEV_INFO& adapter)
{
    POWER_INFO& power = adapter.power;
    const uint32_t now = osGetSystemUpTime();
    if (elapsedUnits(now, power.lastBeaconCheck) < adapter.activeConfig.shortTermAvgInterval)
        return;
    power.lastBeaconCheck = now;

    uint64_t count = wlanSibBeaconCount(*adapter.pOwnSib);
    if (count != power.savedBeaconCount) {
        power.savedBeaconCount = count;
        return;
    }
    {
        const AwakeVote awake{adapter};
        if (awake.granted()) {
            devUpdateMibMacStats(adapter.glue);
            ZelTargetStats stats{};
            devTargetStatsGet(adapter.glue, &stats);
        }
    }
    count = wlanSibBeaconCount(*adapter.pOwnSib);
    if (count != power.savedBeaconCount) {
        power.savedBeaconCount = count;
        return;
    }
    powerWakeForBeacon(adapter);
}

} // namespace

void powerInitialization(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    POWER_INFO& power = adapter.power;
    WLAN_CONFIG& config = adapter.activeConfig;
    {
        const UsbLockGuard frames{adapter.psUsbLock, ZEL_HERE};
        power.heldPsFrame = nullptr;
    }
    if (config.SleepMode == sleepModePowerSave) {
        power.inactivityReload = config.AwakeTimePwrSave / pollTickMs;
        config.listenTime = config.SleepTimePwrSave;
    } else {
        power.inactivityReload = config.AwakeTimePerf / pollTickMs;
        config.listenTime = config.SleepTimePerf;
    }
    power.inactivityLeft = power.inactivityReload;
    source(adapter, PowerSource::ForceSleep) = static_cast<uint32_t>(Value::DISABLE);
    source(adapter, PowerSource::FakeSleep) = static_cast<uint32_t>(Value::DISABLE);
    power.psWithAp = 0;
    power.rxChain.tracking = 0;
    power.rxChain.first = 0;
    power.rxChain.frameCount = 0;
    power.rxChain.state = static_cast<uint32_t>(RxChainState::AllChains);
    power.rxChain.countdown = config.smpsTicks;
    power.psPollEnable = config.psPollEnable;
}

uint32_t powerListenInterval(const WLAN_DEV_INFO& adapter) { return adapter.activeConfig.listenTime; }

void powerMgtPoll(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    POWER_INFO& power = adapter.power;
    const WLAN_CONFIG& config = adapter.activeConfig;
    const UsbLockGuard lock{adapter.usbLock, ZEL_HERE};
    {
        // The frame senders below take the power-save frame lock themselves.
        const UsbLockGuard frames{adapter.psUsbLock, ZEL_HERE};
        if (powerNullTimeoutCheck(adapter))
            return;
    }
    if (power.powerMode != PowerMode::D0 && power.powerMode != PowerMode::D1)
        return;
    const uint32_t coex = devBtCoexActive(adapter.glue);
    if (power.psState != PsState::AWAKE || !powerAssociated(adapter) || config.SleepMode == 0 ||
        config.overrideACstatus == overrideNeverSleep || coex == coexPsPoll || coex == coexNull)
        return;

    if (source(adapter, PowerSource::Ac) == static_cast<uint32_t>(Value::ENABLED) &&
        config.overrideACstatus != overrideAcAsBattery) {
        if (power.psWithAp)
            powerSendMgtFrame(adapter, 0);
        return;
    }
    if (power.levels[0].count != 0)
        return;
    if (power.inactivityLeft > 0)
        --power.inactivityLeft;
    if (power.inactivityLeft < 1)
        enterPowerSave(adapter);
}

void powerBeaconCheck(WLAN_DEV_INFO& adapter)
{
    const POWER_INFO& power = adapter.power;
    if (power.beaconWakeHeld || power.powerMode != PowerMode::D1 || power.psState != PsState::SLEEP ||
        !powerAssociated(adapter) || !infrastructure(adapter))
        return;
    if (adapter.activeConfig.swBeaconProcess)
        checkByTimestamp(adapter);
    else
        checkByCount(adapter);
}

Status powerWakeForBeacon(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    const Status result = powerSet(adapter, static_cast<uint32_t>(PowerSource::Level),
                                   static_cast<uint32_t>(PowerLevel::SET_PWR_TO_1), 0, nullptr);
    adapter.power.beaconWakeHeld = 1;
    return result;
}

void powerHwResetNotify(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    if (!adapter.power.beaconWakeHeld)
        powerWakeForBeacon(adapter);
    const UsbLockGuard frames{adapter.psUsbLock, ZEL_HERE};
    adapter.power.heldPsFrame = nullptr;
}

} // namespace zel
