// Switching the radio, and the link quality derived from the own node's signal.

#include "ndis/radio.h"

#include <algorithm>

#include "base/rules.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/indication.h"
#include "ndis/receive.h"
#include "ndis/teardown.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/data/tx_queue.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"

namespace zel {
namespace {

constexpr uint32_t levelSource = static_cast<uint32_t>(PowerSource::Level);
constexpr uint32_t radioSource = static_cast<uint32_t>(PowerSource::Radio);
constexpr uint32_t radioOn = static_cast<uint32_t>(PowerSourceValue::ENABLE);
constexpr uint32_t radioOff = static_cast<uint32_t>(PowerSourceValue::DISABLE);
// The radio is kept awake while it is switched; the vote is given back after.
constexpr uint32_t holdAwake = static_cast<uint32_t>(PowerLevel::SET_PWR_TO_2);
constexpr uint32_t releaseAwake = static_cast<uint32_t>(PowerLevel::REDUCE_PWR_FROM_2);

// The noise floor taken when the channel has none measured.
constexpr int32_t defaultNoiseFloorDbm = -96;
constexpr int32_t rssiScale = 128;
// Quality = 2 x (noise + RSSI) + 190, so that 50 dB above a -96 dBm floor reads 90.
constexpr int32_t qualitySlope = 2;
constexpr int32_t qualityOffset = 190;
constexpr int32_t qualityMax = 100;

// Both switches let the radio run and the configured ad hoc band is usable.
bool radioMayRun(WLAN_DEV_INFO& adapter)
{
    return devSwRadioOffGet(adapter.glue) != 0 && devHwRadioOffGet(adapter.glue) != 0 &&
           adapter.activeConfig.adhocBandUnsupported == 0;
}

// An average kept in 1/128 dB in whole dB: halves round up above zero, and
// toward zero below it.
int32_t rssiDb(int32_t times128)
{
    if (times128 >= 0)
        return (times128 + rssiScale / 2) / rssiScale;
    return times128 / rssiScale;
}

} // namespace

uint8_t zelDrvRadioIsOn(const WLAN_DEV_INFO& adapter) { return adapter.activeConfig.radioEnable; }

Status zelDrvRadioEnable(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    assertNotHeld(adapter.usbLock, ZEL_HERE);
    if (zelDrvRadioIsOn(adapter) || !radioMayRun(adapter))
        return Status::Done;
    devRadioEnable(adapter.glue);
    adapter.activeConfig.radioEnable = 1;
    adapter.stopped = 0;
    rxEnable(adapter);
    return powerSet(adapter, radioSource, radioOn, 0, nullptr);
}

Status zelDrvRadioDisable(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    assertNotHeld(adapter.usbLock, ZEL_HERE);
    if (!zelDrvRadioIsOn(adapter))
        return Status::Done;
    adapter.activeConfig.radioEnable = 0;
    adapter.stopped = 1;
    if (adapter.pOwnSib) {
        wlanSibFlagsClear(*adapter.pOwnSib, wlanSibFlags(*adapter.pOwnSib));
        adapter.pOwnSib->operation = 0;
    }
    osIndicateConnectStatus(adapter, 0);
    cservScanStateReset(adapter);
    cservScanAbort(adapter);

    if (!succeeded(powerSet(adapter, levelSource, holdAwake, 0, nullptr))) {
        adapter.activeConfig.radioEnable = 1;
        adapter.stopped = 0;
        return Status::Failed;
    }
    devRadioDisable(adapter.glue);
    rxDisable(adapter);
    txqDrainAll(adapter, 0);
    powerSet(adapter, levelSource, releaseAwake, 0, nullptr);
    powerSet(adapter, radioSource, radioOff, 0, nullptr);
    return Status::Done;
}

void zelDrvRadioSwitch(OS_DEV_INFO* os, uint32_t on)
{
    assertPassiveLevel(ZEL_HERE);
    if (!os || !os->pWlanDevInfo)
        return;
    WLAN_DEV_INFO& adapter = *os->pWlanDevInfo;
    const bool wanted = on != 0;
    if (wanted == (zelDrvRadioIsOn(adapter) != 0))
        return;
    if (wanted)
        zelDrvRadioEnable(adapter);
    else
        zelDrvRadioDisable(adapter);
}

int32_t signalQualityFrom(int32_t noiseFloorDbm, int32_t rssiTimes128)
{
    const int32_t noise = noiseFloorDbm < 0 ? noiseFloorDbm : defaultNoiseFloorDbm;
    const int32_t quality = qualitySlope * (noise + rssiDb(rssiTimes128)) + qualityOffset;
    return std::clamp(quality, int32_t{0}, qualityMax);
}

int32_t computeSignalQuality(WLAN_DEV_INFO* adapter)
{
    if (!adapter || !adapter->pOsDevInfo || !adapter->pOsDevInfo->connected)
        return signalQualityNotConnected;
    int32_t noise = defaultNoiseFloorDbm;
    if (const WLAN_CHANNEL* channel = adapter->activeConfig.pCurChannel)
        noise = static_cast<int16_t>(wlanChannelNoiseFloor(*channel));
    int32_t rssi = 0;
    if (adapter->pOwnSib)
        if (const SibLinkAverages* averages = wlanSibLinkAverages(*adapter->pOwnSib))
            rssi = averages->beaconRssi != sibNoRssi ? averages->beaconRssi : 0;
    return signalQualityFrom(noise, rssi);
}

int getSignalQuality(WLAN_DEV_INFO* adapter, int32_t* out)
{
    if (!adapter || !out)
        return -1;
    *out = computeSignalQuality(adapter);
    return *out == signalQualityNotConnected ? 0 : 1;
}

} // namespace zel
