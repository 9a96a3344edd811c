// The own node's beacon RSSI average, the short-term window that tells whether
// the signal holds steady, and the device's beacon filter that a steady signal
// allows while the station sleeps between beacons.

#include "wlan/cserv/rssi_track.h"

#include "base/rules.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "platform/ndis.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/cserv/cserv_state.h"
#include "wlan/node/node_stats.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"

namespace zel {
namespace {

// Beacons weaker than this leave the average alone; they still count as samples.
constexpr int32_t weakestBeaconRssi = -20;
constexpr int32_t averageWeightOld = 9;
constexpr int32_t averageWeightAll = 10;

uint32_t upTimeMs()
{
    ULONG now = 0;
    NdisGetSystemUpTime(&now);
    return now;
}

// Whole time units since the last completed window.
uint32_t unitsSince(uint32_t then) { return static_cast<uint32_t>((uint64_t{upTimeMs() - then} * 1000) / 1024); }

bool associatedInfrastructure(const WLAN_DEV_INFO& adapter)
{
    return cservStationAssociated(adapter) && !cservIndependentBss(adapter);
}

} // namespace

void staSmeRssiCallback(WLAN_DEV_INFO& adapter, uint8_t rssiByte)
{
    SIB* own = adapter.pOwnSib;
    CSERV_INFO* cs = adapter.cserv;
    if (own == nullptr || cs == nullptr)
        return;
    const int32_t rssi = static_cast<int8_t>(rssiByte);
    int32_t& average = own->link.beaconRssi;
    if (rssi >= weakestBeaconRssi) {
        average = average == sibNoRssi ? rssi * cservRssiScale
                                       : (rssi * cservRssiScale + averageWeightOld * average) / averageWeightAll;
    }
    devBeaconRssiUpdate(adapter.glue);

    const WLAN_CONFIG& config = adapter.activeConfig;
    if (config.swBeaconProcess || devHasCapability(adapter.glue, DevCapability::TimCheck) == 0 ||
        unitsSince(cs->sampleTime) < config.shortTermAvgInterval)
        return;
    const uint32_t window = config.shortTermRssiValues < cservRssiSamples ? config.shortTermRssiValues : cservRssiSamples;
    if (cs->sampleCount < cservRssiSamples)
        cs->rssiSamples[cs->sampleCount++] = static_cast<int8_t>(rssi);
    if (cs->sampleCount < window || window == 0)
        return;
    int32_t sum = 0;
    for (uint32_t i = 0; i < cs->sampleCount; ++i)
        sum += cs->rssiSamples[i] * cservRssiScale;
    const int32_t fresh = sum / static_cast<int32_t>(cs->sampleCount);
    cs->shortDelta = cs->shortAverage - fresh;
    cs->shortAverage = fresh;
    cs->sampleCount = 0;
    cs->sampleTime = upTimeMs();
    const int32_t moved = signalFromScaled(cs->shortDelta);
    cs->rssiStable = (moved < 0 ? -moved : moved) < static_cast<int32_t>(config.deltaRssiThresh) ? 1 : 0;
    average = fresh;
}

void cservRssiStableCheck(WLAN_DEV_INFO& adapter)
{
    CSERV_INFO* cs = adapter.cserv;
    if (cs == nullptr || adapter.activeConfig.swBeaconProcess || !associatedInfrastructure(adapter) ||
        !cs->rssiStable || unitsSince(cs->sampleTime) < adapter.activeConfig.shortTermAvgInterval)
        return;
    // No window completed in time: the signal is no longer known to be steady.
    cs->rssiStable = 0;
    if (!cs->beaconFilterOn)
        return;
    const auto level = static_cast<uint32_t>(PowerSource::Level);
    if (powerSet(adapter, level, static_cast<uint32_t>(PowerLevel::SET_PWR_TO_3), 0, nullptr) != Status::Done)
        return;
    devRxFilterFlag8Clear(adapter.glue);
    cs->beaconFilterOn = 0;
    powerSet(adapter, level, static_cast<uint32_t>(PowerLevel::REDUCE_PWR_FROM_3), 0, nullptr);
}

void powerBeaconFilterUpdate(WLAN_DEV_INFO& adapter, uint32_t deviceState)
{
    assertPassiveLevel(ZEL_HERE);
    constexpr uint32_t networkSleep = 2;
    constexpr uint32_t awake = 0;
    CSERV_INFO* cs = adapter.cserv;
    if (cs == nullptr || !powerIsAwake(adapter))
        return;
    if (deviceState == networkSleep && cs->rssiStable && !cs->beaconFilterOn) {
        devRxFilterFlag8Set(adapter.glue);
        cs->beaconFilterOn = 1;
    } else if (deviceState == awake && cs->beaconFilterOn) {
        devRxFilterFlag8Clear(adapter.glue);
        cs->beaconFilterOn = 0;
    }
}

} // namespace zel
