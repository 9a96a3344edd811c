// A power-save change asked of power management on the MLME's behalf: the
// level-1 vote or the fake sleep around a background channel. A change that
// powerSet cannot finish at once holds the own operation word and the MLME timer
// until its completion or 50 ms, whichever comes first; exactly one
// power-management confirm follows.

#include "base/rules.h"
#include "ndis/adapter.h"
#include "security/ccx/ccx_station.h"
#include "wlan/mlme/mlme.h"
#include "wlan/mlme/sme_callbacks.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"

namespace zel {
namespace {

enum class PowerChangeMode : uint16_t { Level = 0, FakeSleep = 1 };

uint32_t raw(PowerSource source) { return static_cast<uint32_t>(source); }
uint32_t raw(PowerLevel level) { return static_cast<uint32_t>(level); }
uint32_t raw(PowerSourceValue value) { return static_cast<uint32_t>(value); }

void confirm(WLAN_DEV_INFO& adapter, Status status, uint32_t value)
{
    wlanOwnOperationSet(adapter, mlmeop::Idle);
    wlanSmeCall(adapter, &STA_SME_CALLBACKS::powerMgtConfirm, toInt(status), value);
    ccxMeasPowerDone(adapter, toInt(status), value, 0);
}

} // namespace

Status wlanPowerChangeRequest(WLAN_DEV_INFO& adapter, uint16_t mode, uint8_t flag)
{
    assertPassiveLevel(ZEL_HERE);
    SIB* own = adapter.pOwnSib;
    // The scan's own bit does not count: the scan confirm ends a background
    // channel's fake sleep through here.
    if (!own || wlanOwnOperation(adapter) != mlmeop::Idle)
        return Status::WrongState;

    Status result;
    switch (static_cast<PowerChangeMode>(mode)) {
    case PowerChangeMode::Level:
        result = powerSet(adapter, raw(PowerSource::Level),
                          raw(flag ? PowerLevel::SET_PWR_TO_1 : PowerLevel::REDUCE_PWR_FROM_1), 1,
                          wlanPowerChangeDone);
        break;
    case PowerChangeMode::FakeSleep:
        result = powerSet(adapter, raw(PowerSource::FakeSleep),
                          raw(flag ? PowerSourceValue::ENABLE : PowerSourceValue::DISABLE), own->beaconSeen,
                          wlanPowerChangeDone);
        if (!flag)
            own->beaconSeen = 0;
        break;
    default:
        return Status::Refused;
    }

    if (result == Status::Pending) {
        wlanOwnOperationSet(adapter, mlmeop::PowerChangePending);
        wlanMlmeTimerArm(adapter, MlmeTimerKind::PowerSave, mlmePowerSaveTimeoutMs);
        return Status::Accepted;
    }
    return succeeded(result) ? Status::Done : Status::Refused;
}

void wlanPowerChangeDone(WLAN_DEV_INFO& adapter, Status status, uint32_t value)
{
    // Only the change still pending is confirmed: powerSet also calls here for a
    // change it finished at once, and a completion that comes after the time-out
    // was confirmed by the timer.
    if (wlanOwnOperation(adapter) != mlmeop::PowerChangePending)
        return;
    wlanMlmeTimerCancel(adapter);
    confirm(adapter, status, value);
}

void wlanPowerSaveTimeout(WLAN_DEV_INFO& adapter, Status status, uint32_t value)
{
    confirm(adapter, status, value);
}

} // namespace zel
