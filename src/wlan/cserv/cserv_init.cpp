// The connection-services context as a station start leaves it.

#include <cstring>

#include "base/rules.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "wlan/channel/channel.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_info.h"

namespace zel {
namespace {

constexpr uint32_t pollTickMs = 100;
constexpr uint32_t msPerSecond = 1000;
constexpr uint32_t requestLimitDefault = 6;
constexpr uint32_t checkPeriodTicks = 10;
constexpr uint32_t roamPeriodTicks = 10;
constexpr uint32_t bkStepPeriodTicks = 2;
constexpr uint32_t roamLevelDefault = 3;
constexpr uint32_t linkWatchReloadTicks = 100;
// Right after a start the OS hears of a missing link within half a second.
constexpr uint32_t linkWatchStartTicks = 5;

// Seconds of a setting in poll ticks.
uint32_t secondsToTicks(uint32_t seconds) { return seconds * msPerSecond / pollTickMs; }

} // namespace

void cservInitialize(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    CSERV_INFO& cs = *adapter.cserv;
    const WLAN_CONFIG& active = adapter.activeConfig;

    cs.connectMode = CservConnectMode::Profile;
    cs.requestLimit = requestLimitDefault;
    cs.scanPhase = 0;
    cs.operation = 0;
    cs.bkActive = 0;
    cs.checkPeriod = checkPeriodTicks;
    cs.roamPeriod = roamPeriodTicks;
    cs.sleepTicks = secondsToTicks(active.sleepTimePostScan);
    cs.scanBudget = secondsToTicks(active.scanTimePreSleep);
    cs.reduceLevel = active.scanReduceLevel;
    cs.bkStepPeriod = bkStepPeriodTicks;
    cs.bkChannelIndex = 0;
    cs.bkChannelSteps = 0;
    cs.bkChannelOrder = nullptr;

    cs.scanList.count = 0;
    cs.scanList.restart = 1;

    cs.dwellTable = cservDwellTable;
    cs.dwellTableCount = cservDwellSteps;
    cs.dwellStep = 0;
    adapter.roamLevel = roamLevelDefault;
    cs.resetAllowed = 1;
    cservScanStateReset(adapter);
    cs.pairMode = 0;
    cs.connectSsids = active.ssidList;
    cs.linkWatchReload = linkWatchReloadTicks;
    cs.linkWatchLeft = linkWatchStartTicks;
}

void cservScanStateReset(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    if (!adapter.cserv)
        return;
    CSERV_INFO& cs = *adapter.cserv;
    cs.checkCountdown = 1;
    cs.roamCountdown = cs.roamPeriod;
    cs.bkStepCountdown = cs.bkStepPeriod;
    cs.sleepLeft = 1;
    cs.bkPending = 0;
    if (cs.resetAllowed) {
        cs.requestCount = 0;
        cs.budgetArm = 1;
        cs.scanBudgetLeft = 0;
    }
    cs.attemptsExhausted = 0;
    cs.bkActive = 0;
    cs.scanConfirmMark = 0;
    cs.dwellStep = 0;
    cs.shortAverage = 0;
    cs.shortDelta = 0;
    cs.sampleCount = 0;
    cs.sampleTime = osGetSystemUpTime();
    cs.rssiStable = 0;
    // The device keeps its beacon filter across a chip reset: lift it with the
    // flag that records it, or beacons stay filtered while the station is awake.
    if (cs.beaconFilterOn && adapter.glue)
        devRxFilterFlag8Clear(adapter.glue);
    cs.beaconFilterOn = 0;
}

WlanModes cservModeToBit(uint32_t mode)
{
    // Ad hoc band numbers as the configuration gives them.
    struct BandBit {
        uint32_t band;
        WlanModes bit;
    };
    constexpr BandBit bands[] = {
        {0, WlanMode::B}, {2, WlanMode::KelvoA}, {3, WlanMode::G}, {4, WlanMode::KelvoG}, {5, {}},
    };
    for (const BandBit& row : bands)
        if (row.band == mode)
            return row.bit;
    return WlanMode::A;
}

} // namespace zel
