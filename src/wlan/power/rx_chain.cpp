// The receive-chain (spatial-multiplexing) power save: on battery power the
// receiver drops to one chain while traffic is low, and takes all its chains
// back when traffic rises, on mains power, or when the link is gone. The device
// takes a new chain setting only at a chip reset, so every change is a reset;
// a reset that did not run leaves the state as it was for the next tick.

#include "wlan/power/rx_chain.h"

#include "base/atomic.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "wlan/channel/channel_change.h"
#include "wlan/cserv/cserv_state.h"
#include "wlan/mlme/action.h"
#include "wlan/power/power.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

constexpr uint32_t deviceRxChainMask = 2;  // device configuration id
constexpr uint8_t oneChain = 1;

RxChainPowerSave& rxChain(WLAN_DEV_INFO& adapter) { return adapter.power.rxChain; }

RxChainState stateOf(const RxChainPowerSave& smps) { return static_cast<RxChainState>(smps.state); }
void setState(RxChainPowerSave& smps, RxChainState state) { smps.state = static_cast<uint32_t>(state); }

bool associatedInfrastructure(const WLAN_DEV_INFO& adapter)
{
    return powerAssociated(adapter) && !cservIndependentBss(adapter);
}

// Only an HT access point hears of the station's chains.
bool htBss(WLAN_DEV_INFO& adapter)
{
    const BSSDESCR* bss = wlanCurrentBss(adapter);
    return bss != nullptr && wlanBssHtCapInfo(*bss).has_value();
}

bool onMains(const WLAN_DEV_INFO& adapter)
{
    const uint32_t ac = adapter.powerPresets.values[static_cast<uint32_t>(PowerSource::Ac) - 1];
    return ac < static_cast<uint32_t>(PowerSourceValue::DISABLE);
}

// Gives the station and the device a chain setting; the next reset applies it.
void chainsSet(WLAN_DEV_INFO& adapter, uint8_t chains, uint8_t legacyChains)
{
    WLAN_CONFIG& config = adapter.activeConfig;
    config.rxChainSelect = chains;
    config.rxChainSelectLegacy = legacyChains;
    const uint32_t value = chains;
    devSetConfigParam(adapter.glue, deviceRxChainMask, &value);
    devUpdateSmPwrsave(adapter.glue);
}

// The setting, then the reset that applies it; on failure the setting in force
// before comes back.
bool chainsApply(WLAN_DEV_INFO& adapter, uint8_t chains, uint8_t legacyChains)
{
    const uint8_t before = adapter.activeConfig.rxChainSelect;
    const uint8_t beforeLegacy = adapter.activeConfig.rxChainSelectLegacy;
    chainsSet(adapter, chains, legacyChains);
    if (wlanChipReset(adapter, 0, 0) == 0)
        return true;
    chainsSet(adapter, before, beforeLegacy);
    return false;
}

// The end of a tracking period: the traffic it saw decides the next state.
void periodEnd(WLAN_DEV_INFO& adapter, RxChainPowerSave& smps)
{
    const WLAN_CONFIG& config = adapter.activeConfig;
    const uint32_t frames = atomicExchange(smps.frameCount, uint32_t{0});
    if (stateOf(smps) == RxChainState::OneChain && frames > config.smpsDisableThreshold) {
        setState(smps, RxChainState::LeaveRequested);
    } else if (stateOf(smps) == RxChainState::AllChains && frames < config.smpsEnableThreshold) {
        setState(smps, RxChainState::EnterRequested);
        // Announced now: the reset of the next tick drains the transmit queues.
        if (htBss(adapter))
            wlanSendSmPowerSave(adapter, 1);
    }
    smps.countdown = config.smpsTicks;
}

} // namespace

void smpsEnter(WLAN_DEV_INFO& adapter)
{
    RxChainPowerSave& smps = rxChain(adapter);
    const WLAN_CONFIG& config = adapter.activeConfig;
    smps.savedRxChainSelect = config.rxChainSelect;
    smps.savedRxChainSelectLegacy = config.rxChainSelectLegacy;
    if (chainsApply(adapter, oneChain, oneChain))
        setState(smps, RxChainState::OneChain);
}

void smpsLeave(WLAN_DEV_INFO& adapter)
{
    RxChainPowerSave& smps = rxChain(adapter);
    if (!chainsApply(adapter, smps.savedRxChainSelect, smps.savedRxChainSelectLegacy))
        return;
    setState(smps, RxChainState::AllChains);
    if (associatedInfrastructure(adapter) && htBss(adapter))
        wlanSendSmPowerSave(adapter, 0);
}

void smpsPoll(WLAN_DEV_INFO& adapter)
{
    RxChainPowerSave& smps = rxChain(adapter);
    if (stateOf(smps) == RxChainState::EnterRequested)
        smpsEnter(adapter);
    if (smps.tracking) {
        if (associatedInfrastructure(adapter)) {
            if (smps.first) {
                smps.first = 0;
                atomicStore(smps.frameCount, uint32_t{0});
                smps.countdown = adapter.activeConfig.smpsTicks;
                return;
            }
            if (smps.countdown > 1) {
                --smps.countdown;
                return;
            }
            periodEnd(adapter, smps);
            if (stateOf(smps) == RxChainState::LeaveRequested)
                smpsLeave(adapter);
            return;
        }
        smps.tracking = 0;
        if (onMains(adapter))
            setState(smps, RxChainState::LeaveRequested);
    }
    if (stateOf(smps) == RxChainState::LeaveRequested)
        smpsLeave(adapter);
}

void smpsLinkDown(WLAN_DEV_INFO& adapter)
{
    RxChainPowerSave& smps = rxChain(adapter);
    if (stateOf(smps) != RxChainState::OneChain)
        return;
    setState(smps, RxChainState::AllChains);
    chainsSet(adapter, smps.savedRxChainSelect, smps.savedRxChainSelectLegacy);
}

void smpsFramesSeen(WLAN_DEV_INFO& adapter, uint32_t frames)
{
    RxChainPowerSave& smps = rxChain(adapter);
    if (atomicLoad(smps.tracking) != 0)
        atomicAdd(smps.frameCount, frames);
}

} // namespace zel
