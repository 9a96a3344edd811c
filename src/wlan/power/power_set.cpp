// Power arbitration: every part of the driver that wants the radio awake, asleep
// or off asks powerSet as a numbered source. Each source keeps its last request
// (the three power levels keep a count of requests held), and one decision over
// all of them gives the power mode that is applied to the device.

#include "base/rules.h"
#include "wlan/power/power.h"

#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/indication.h"
#include "ndis/station_start.h"
#include "ndis/teardown.h"
#include "wlan/data/crypto.h"
#include "wlan/data/tx_data.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/power/power_caps.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

using Value = PowerSourceValue;

constexpr uint16_t reasonLeaving = 3;            // deauthenticated because the station is leaving
constexpr ULONG settleAfterDeauthUs = 10'000;    // lets the Deauthentication reach the air
constexpr uint32_t sleepModeOff = 0;
constexpr auto connectedFlags = NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined;

// The device power states of devPowerStateSet.
enum class DeviceState : uint32_t { Awake = 0, FullSleep = 1, NetworkSleep = 2 };

uint32_t& source(WLAN_DEV_INFO& adapter, PowerSource s)
{
    return adapter.powerPresets.values[static_cast<uint32_t>(s) - 1];
}
Value sourceValue(WLAN_DEV_INFO& adapter, PowerSource s) { return static_cast<Value>(source(adapter, s)); }
void setSource(WLAN_DEV_INFO& adapter, PowerSource s, Value v) { source(adapter, s) = static_cast<uint32_t>(v); }

bool levelHeld(const WLAN_DEV_INFO& adapter, uint32_t level) { return adapter.power.levels[level - 1].count != 0; }

bool requested(Value v) { return v == Value::ENABLE || v == Value::ENABLED; }

// The power lock, which the hibernate decision lets go around its Deauthentication.
class PowerLock {
public:
    explicit PowerLock(WLAN_DEV_INFO& adapter) : lock_(adapter.usbLock) { take(); }
    PowerLock(const PowerLock&) = delete;
    PowerLock& operator=(const PowerLock&) = delete;
    ~PowerLock() { give(); }

    void take()
    {
        if (!held_) {
            lock_.acquire(ZEL_HERE);
            held_ = true;
        }
    }
    void give()
    {
        if (held_) {
            held_ = false;
            lock_.release();
        }
    }

private:
    UsbLock& lock_;
    bool held_ = false;
};

// The Deauthentication (reason 3) that leaving the BSS for sleep or radio off sends.
void deauthCurrentBss(WLAN_DEV_INFO& adapter, uint32_t sendFlag)
{
    BSS_CONTEXT* bss = adapter.vportBaseBss;
    if (bss)
        wlanSendDeauth(adapter, bss, bss->bssid, reasonLeaving, static_cast<uint8_t>(sendFlag));
}

void forgetBss(WLAN_DEV_INFO& adapter)
{
    if (SIB* own = adapter.pOwnSib) {
        own->flags.clear(connectedFlags);
        own->operation = 0;
    }
}

bool ibss(const WLAN_DEV_INFO& adapter)
{
    return adapter.activeConfig.bssType == static_cast<uint32_t>(BssType::Independent);
}

bool wakeOnWireless(const WLAN_DEV_INFO& adapter) { return adapter.activeConfig.wowCapable != 0; }

// Leaving off: the device is opened again and the station state that halting the
// device lost is rebuilt.
void leaveOff(WLAN_DEV_INFO& adapter)
{
    if (wakeOnWireless(adapter)) {
        powerWowLeave(adapter);
        osIndicateConnectStatus(adapter, 0);
        forgetBss(adapter);
    }
    devOpen(adapter.glue, adapter.activeConfig.pCurChannel);
    startNdisTimers(adapter);
    adapter.chipResetInProgress = 0;
    securityInitialization(adapter);
    cryptoSelectSoftware(adapter);
    osIndicateSendResourcesAvailable(adapter);
}

// Under the power lock.
Status applyMode(WLAN_DEV_INFO& adapter, PowerMode target, bool hold)
{
    POWER_INFO& power = adapter.power;
    if (target == power.powerMode)
        return Status::Done;

    if (target == PowerMode::D3) {
        if (!wakeOnWireless(adapter))
            osIndicateConnectStatus(adapter, 0);
        else if (powerWowEnter(adapter) == 0) {
            power.powerMode = PowerMode::D3;
            return Status::Done;
        }
        zelShutdownDriver(adapter, ShutdownEvent::PowerDown);
        power.powerMode = PowerMode::D3;
        return Status::Done;
    }
    if (power.powerMode == PowerMode::D3)
        leaveOff(adapter);

    DeviceState state = DeviceState::Awake;
    if (target == PowerMode::D2)
        state = DeviceState::FullSleep;
    else if (target == PowerMode::D1 && !hold) {
        powerBeaconFilterUpdate(adapter, static_cast<uint32_t>(DeviceState::NetworkSleep));
        state = DeviceState::NetworkSleep;
    }
    if (devPowerStateSet(adapter.glue, static_cast<uint32_t>(state)) != 0)
        return Status::DeviceRefused;
    power.powerMode = target;
    if (state == DeviceState::Awake)
        powerBeaconFilterUpdate(adapter, static_cast<uint32_t>(DeviceState::Awake));
    return Status::Done;
}

// The one mode all requests allow. Under the power lock, which the hibernate case
// gives up around its Deauthentication: sending it passes the frame gate, which
// takes the same lock.
Status decide(WLAN_DEV_INFO& adapter, PowerLock& lock, uint32_t sendFlag)
{
    POWER_INFO& power = adapter.power;
    const WLAN_CONFIG& config = adapter.activeConfig;
    PowerMode target = PowerMode::D0;
    bool hold = false;

    if (sourceValue(adapter, PowerSource::Hibernate) == Value::ENABLE) {
        applyMode(adapter, PowerMode::D0, false);
        if (!wakeOnWireless(adapter)) {
            lock.give();
            deauthCurrentBss(adapter, sendFlag);
            lock.take();
            forgetBss(adapter);
            if (sendFlag)
                NdisMSleep(settleAfterDeauthUs);
        }
        target = PowerMode::D3;
        setSource(adapter, PowerSource::Hibernate, Value::ENABLED);
    } else if (levelHeld(adapter, 3)) {
        target = PowerMode::D0;
    } else if (const Value radio = sourceValue(adapter, PowerSource::Radio);
               radio == Value::DISABLE || radio == Value::DISABLED) {
        applyMode(adapter, PowerMode::D0, false);
        deauthCurrentBss(adapter, sendFlag);
        forgetBss(adapter);
        if (sendFlag)
            NdisMSleep(settleAfterDeauthUs);
        setSource(adapter, PowerSource::Radio, Value::DISABLED);
        target = PowerMode::D2;
    } else if (levelHeld(adapter, 2) || sourceValue(adapter, PowerSource::BtCoexFakeSleep) == Value::ENABLE ||
               sourceValue(adapter, PowerSource::FakeSleep) == Value::ENABLE) {
        target = PowerMode::D0;
    } else if (requested(sourceValue(adapter, PowerSource::Ac))) {
        setSource(adapter, PowerSource::Ac, Value::ENABLED);
        target = PowerMode::D0;
    } else if (config.SleepMode == sleepModeOff) {
        target = PowerMode::D0;
    } else if (requested(sourceValue(adapter, PowerSource::ForceSleep))) {
        setSource(adapter, PowerSource::ForceSleep, Value::ENABLED);
        target = PowerMode::D2;
    } else if (!levelHeld(adapter, 1) && !ibss(adapter)) {
        if (powerAssociated(adapter)) {
            target = PowerMode::D1;
            if (!power.psWithAp)
                power.psState = PsState::AWAKE;
            hold = !(power.psState == PsState::SLEEP && !power.mcastPending);
        }
    }
    return applyMode(adapter, target, hold);
}

struct Outcome {
    bool decide;  // run the decision
    Status result;  // otherwise the result
    bool pending;
};

// Source 0: a vote for one of the three levels. Only the first vote and the
// release of the last one change anything.
Outcome levelRequest(WLAN_DEV_INFO& adapter, uint32_t value)
{
    constexpr uint32_t lastRequest = static_cast<uint32_t>(PowerLevel::REDUCE_PWR_FROM_3);
    if (value > lastRequest)
        return {false, Status::NotFound, false};
    PowerLevelVote& vote = adapter.power.levels[value / 2];
    if (value % 2 == 0) {
        ++vote.count;
        vote.state = value;
        return {true, Status::Done, false};
    }
    if (vote.count == 0 || --vote.count != 0)
        return {false, Status::Done, false};
    vote.state = value;
    return {true, Status::Done, false};
}

// Source 3: mains or battery also decides whether the receive chains may be cut.
void acChanged(WLAN_DEV_INFO& adapter, uint32_t value)
{
    if (!adapter.activeConfig.smpsEnable)
        return;
    RxChainPowerSave& smps = adapter.power.rxChain;
    const bool battery = value != static_cast<uint32_t>(Value::ENABLE);
    if (battery && powerAssociated(adapter) && !ibss(adapter)) {
        smps.tracking = 1;
        smps.first = 1;
        return;
    }
    smps.tracking = 0;
    if (battery) {
        // A leave still pending finds the chains cut: calling it off keeps them
        // so, where entering again would remember the one-chain setting as the
        // one to give back.
        if (smps.state == static_cast<uint32_t>(RxChainState::LeaveRequested))
            smps.state = static_cast<uint32_t>(RxChainState::OneChain);
        else if (smps.state != static_cast<uint32_t>(RxChainState::OneChain))
            smps.state = static_cast<uint32_t>(RxChainState::EnterRequested);
    } else if (smps.state == static_cast<uint32_t>(RxChainState::EnterRequested)) {
        // The chains were never cut: there is nothing to give back.
        smps.state = static_cast<uint32_t>(RxChainState::AllChains);
    } else if (smps.state != static_cast<uint32_t>(RxChainState::AllChains)) {
        smps.state = static_cast<uint32_t>(RxChainState::LeaveRequested);
    }
}

// Sources 5 and 6: a fake sleep around a background scan or for coexistence. The
// access point is told with a Null frame; while it is in flight the request is
// pending.
Outcome fakeSleep(WLAN_DEV_INFO& adapter, PowerSource s, uint32_t value, uint32_t sendFlag)
{
    POWER_INFO& power = adapter.power;
    if (source(adapter, s) == value)
        return {false, Status::Done, false};

    Status result = Status::Done;
    bool pending = false;
    if (value != static_cast<uint32_t>(Value::ENABLE)) {
        if (sendFlag) {
            bool frameHeld = false;
            {
                // The senders take the power-save frame lock themselves.
                const UsbLockGuard frames{adapter.psUsbLock, ZEL_HERE};
                frameHeld = power.heldPsFrame != nullptr;
            }
            result = frameHeld ? powerCancelFakeSleep(adapter) : powerSendMgtFrame(adapter, 0);
            if (result == Status::Pending)
                pending = true;
            else
                power.psState = PsState::AWAKE;
        } else {
            power.psState = PsState::AWAKE;
        }
        osIndicateSendResourcesAvailable(adapter);
    } else {
        txReleaseHeld(adapter);
        const PsState slept = s == PowerSource::FakeSleep ? PsState::BLOCKING_SLEEP : PsState::WAKE_UP;
        if (sendFlag) {
            result = powerSendMgtFrame(adapter, 1);
            if (result == Status::Pending) {
                power.psState = PsState::PENDING_BLOCKING_SLEEP;
                pending = true;
            } else if (result == Status::Done) {
                power.psState = slept;
            }
        } else {
            power.psState = slept;
        }
    }

    if (s == PowerSource::BtCoexFakeSleep)
        source(adapter, s) = value;
    if (result != Status::Done && result != Status::Pending)
        return {false, result, false};
    if (s == PowerSource::FakeSleep)
        source(adapter, s) = value;
    return {true, Status::Done, pending};
}

} // namespace

bool powerAssociated(const WLAN_DEV_INFO& adapter)
{
    return adapter.pOwnSib && adapter.pOwnSib->flags.all(connectedFlags);
}

bool powerIsAwake(const WLAN_DEV_INFO& adapter)
{
    const POWER_INFO& power = adapter.power;
    switch (power.powerMode) {
    case PowerMode::D2:
    case PowerMode::D3: return false;
    case PowerMode::D1: return power.psState != PsState::PENDING_SLEEP && power.psState != PsState::SLEEP;
    default: return true;
    }
}

Status powerSet(WLAN_DEV_INFO& adapter, uint32_t sourceId, uint32_t value, uint32_t sendFlag,
                PowerChangeDone completion)
{
    assertPassiveLevel(ZEL_HERE);
    if (sourceId > powerSourceLast)
        return Status::NotFound;
    POWER_INFO& power = adapter.power;
    PowerLock lock{adapter};
    const PowerMode oldMode = power.powerMode;
    const auto s = static_cast<PowerSource>(sourceId);

    if (sourceValue(adapter, PowerSource::Hibernate) == Value::ENABLED && s != PowerSource::Hibernate)
        return Status::NotFound;
    if (sourceValue(adapter, PowerSource::Radio) == Value::DISABLED)
        sendFlag = 0;

    Outcome outcome{true, Status::Done, false};
    switch (s) {
    case PowerSource::Level: outcome = levelRequest(adapter, value); break;
    case PowerSource::Hibernate:
    case PowerSource::Radio:
    case PowerSource::ForceSleep:
        if (source(adapter, s) == value)
            return Status::Done;
        source(adapter, s) = value;
        break;
    case PowerSource::Ac:
        if (source(adapter, s) == value)
            return Status::Done;
        source(adapter, s) = value;
        acChanged(adapter, value);
        break;
    case PowerSource::FakeSleep:
    case PowerSource::BtCoexFakeSleep: outcome = fakeSleep(adapter, s, value, sendFlag); break;
    case PowerSource::BtCoexForceFakeSleep:
        powerSendNullData(adapter, value == static_cast<uint32_t>(Value::ENABLE) ? 1 : 0,
                          adapter.qosAssociated);
        power.psState = PsState::AWAKE;
        osIndicateSendResourcesAvailable(adapter);
        return Status::Done;
    }
    if (!outcome.decide)
        return outcome.result;

    const Status result = decide(adapter, lock, sendFlag);
    lock.give();

    if (result == Status::Done && completion) {
        if (outcome.pending)
            power.pendingCompletion = completion;
        else
            completion(adapter, Status::Done, powerIsAwake(adapter) ? 1 : 0);
    }
    if (oldMode == PowerMode::D3) {
        if (devSwRadioOffGet(adapter.glue) && devHwRadioOffGet(adapter.glue))
            zelDrvRadioEnable(adapter);
        else
            zelDrvRadioDisable(adapter);
    }
    return outcome.pending ? Status::Pending : result;
}

} // namespace zel
