// Channel-width management. An 802.11n station in a 20/40 MHz BSS may use the
// 40 MHz channel only while the extension channel is not too busy: once a second
// the extension channel's busy value moves a three-state machine, whose actions
// switch the MAC between 20 and 20/40 MHz and tell the access point with an HT
// Notify Channel Width action frame.

#include "wlan/channel/cwm.h"

#include <cstring>

#include "base/rules.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "wlan/channel/channel.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

constexpr uint32_t tickMs = 1000;
constexpr uint8_t dwellTicks = 10;  // ticks in one state before it counts as settled

// The working settings cwm_attach starts from; start-up overwrites them from the
// configuration.
constexpr CwmSettings attachDefaults{
    .mode = CwmMode::Static2040,
    .extOffset = ExtChannelOffset::Above,
    .extProtMode = 0,
    .extProtSpacing = 1,
    .enable = 1,
    .extBusyThreshold = 30,
};

// The HT elements as the descriptor keeps them: id, length, body.
constexpr size_t ieBody = 2;
constexpr uint16_t htCapWidth40 = 0x0002;  // supported channel width set: 20/40 MHz
constexpr uint8_t htInfoSecondaryMask = 0x03;
constexpr uint8_t htInfoSecondaryAbove = 1;
constexpr uint8_t htInfoSecondaryBelow = 3;
constexpr uint8_t htInfoStaWidth = 0x04;  // STA channel width: any
constexpr size_t htInfoSecondByte = ieBody + 1;

enum class Act : uint8_t { None, ExtChBusy, ExtChClear, DestCw20, ExtChResume };

struct Transition {
    CwmState next;
    Act act;
};

using S = CwmState;
// By state, then by event (TXTIMEOUT, EXTCHCLEAR, EXTCHBUSY, EXTCHSTOP,
// EXTCHRESUME, DESTCW20, DESTCW40).
constexpr Transition transitions[cwmStates][cwmEvents] = {
    {{S::ExtBusy, Act::ExtChBusy}, {S::ExtClear, Act::None}, {S::ExtBusy, Act::ExtChBusy},
     {S::ExtClear, Act::None}, {S::ExtClear, Act::None}, {S::ExtClear, Act::DestCw20}, {S::ExtClear, Act::None}},
    {{S::ExtBusy, Act::None}, {S::ExtClear, Act::ExtChClear}, {S::ExtBusy, Act::None}, {S::ExtBusy, Act::None},
     {S::ExtBusy, Act::None}, {S::ExtBusy, Act::None}, {S::ExtBusy, Act::None}},
    {{S::ExtUnavail, Act::None}, {S::ExtUnavail, Act::None}, {S::ExtUnavail, Act::None},
     {S::ExtUnavail, Act::None}, {S::ExtBusy, Act::ExtChResume}, {S::ExtUnavail, Act::None},
     {S::ExtBusy, Act::ExtChResume}},
};
// While the station is itself the access point, a peer's 40 MHz announcement
// does not bring the extension channel back.
constexpr Transition apUnavailDestCw40{S::ExtUnavail, Act::None};

CWM_INFO* context(WLAN_DEV_INFO& adapter) { return adapter.pCwm.get(); }

void hwFromWidth(WLAN_DEV_INFO& adapter, CWM_INFO& cwm)
{
    const CwmSettings& settings = adapter.cwmSettings;
    CwmHwState& hw = cwm.ac_hwstate;
    if (cwm.localChWidth == ChannelWidth::Width2040) {
        hw.ht_macmode = ChannelWidth::Width2040;
        hw.ht_phymode = ChannelWidth::Width2040;
    } else {
        hw.ht_macmode = ChannelWidth::Width20;
        hw.ht_phymode = settings.extOffset != ExtChannelOffset::None ? ChannelWidth::Width2040 : ChannelWidth::Width20;
    }
    hw.ht_extoff = settings.extOffset;
    hw.ht_extprotspacing = settings.extProtSpacing != 0 ? 1 : 0;
}

void cwmInit(WLAN_DEV_INFO& adapter, CWM_INFO& cwm)
{
    cwm.localChWidth = ChannelWidth::Width20;
    cwm.ac_running = 0;
    cwm.ac_timer_statetime = 0;
    cwm.ac_timer_prevstate = 0;
    cwm.ac_vextch = 0;
    cwm.ac_vextchbusy = 0;
    cwm.extBusy = 0;
    cwm.ac_state = CwmState::ExtClear;
    hwFromWidth(adapter, cwm);
}

void applyMode(WLAN_DEV_INFO& adapter, CWM_INFO& cwm)
{
    CwmSettings& settings = adapter.cwmSettings;
    switch (settings.mode) {
    case CwmMode::Dynamic:
        settings.extOffset = ExtChannelOffset::None;
        cwm.localChWidth = ChannelWidth::Width20;
        break;
    case CwmMode::Static2040:
        if (settings.extOffset == ExtChannelOffset::None)
            settings.extOffset = ExtChannelOffset::Above;
        cwm.localChWidth = ChannelWidth::Width2040;
        settings.enable = 0;
        break;
    default:
        settings.mode = CwmMode::Fixed20;
        [[fallthrough]];
    case CwmMode::Fixed20:
        settings.extOffset = ExtChannelOffset::None;
        cwm.localChWidth = ChannelWidth::Width20;
        settings.enable = 0;
        break;
    }
    hwFromWidth(adapter, cwm);
}

void stop(CWM_INFO& cwm)
{
    const bool wasRunning = cwm.ac_running != 0;
    cwm.ac_running = 0;
    if (wasRunning)
        osTimerCancel(cwm.timer);
}

// The access point's node, found by the current BSS's BSSID.
SIB* accessPoint(WLAN_DEV_INFO& adapter)
{
    BSSDESCR* bss = wlanCurrentBss(adapter);
    return bss ? wlanSibFind(adapter, bss->bssid) : nullptr;
}

bool currentBssCapable(WLAN_DEV_INFO& adapter)
{
    const BSSDESCR* bss = wlanCurrentBss(adapter);
    return bss && cwm_is40capable(adapter, *bss);
}

void start(WLAN_DEV_INFO& adapter, CWM_INFO& cwm)
{
    if (cwm.ac_running)
        return;
    SIB* ap = accessPoint(adapter);
    if (!ap)
        return;
    devNodeRateSetUpdate(adapter.glue, ap);
    if (adapter.cwmSettings.enable && currentBssCapable(adapter)) {
        cwm.ac_running = 1;
        cwm.ac_state = cwm.localChWidth == ChannelWidth::Width2040 ? CwmState::ExtClear : CwmState::ExtBusy;
        osTimerSet(cwm.timer, tickMs, &adapter, 0);
    }
}

bool extChannelBusy(WLAN_DEV_INFO& adapter, CWM_INFO& cwm)
{
    if (cwm.ac_vextch)
        return cwm.ac_vextchbusy != 0;
    // A sleeping radio measures nothing.
    if (!powerIsAwake(adapter))
        return false;
    cwm.extBusy = devExtBusyGet(adapter.glue);
    return cwm.extBusy > adapter.cwmSettings.extBusyThreshold;
}

// Switches the MAC to 20 MHz or 20/40 MHz and tells the access point, once the
// power layer lets a frame go.
void switchWidth(WLAN_DEV_INFO& adapter, CWM_INFO& cwm, ChannelWidth width)
{
    if (!succeeded(powerSendRequest(adapter)))
        return;
    ++cwm.counters.switches;
    cwm.ac_hwstate.ht_macmode = width;
    devSetMacMode(adapter.glue, width);
    cwm.localChWidth = width;
    BSSDESCR* bss = wlanCurrentBss(adapter);
    if (SIB* ap = bss ? wlanSibFind(adapter, bss->bssid) : nullptr) {
        devNodeRateSetUpdate(adapter.glue, ap);
        wlanSendNotifyChanWidth(adapter, bss->bssid);
    }
}

void act(WLAN_DEV_INFO& adapter, CWM_INFO& cwm, Act action)
{
    switch (action) {
    case Act::None: break;
    case Act::ExtChBusy: switchWidth(adapter, cwm, ChannelWidth::Width20); break;
    case Act::ExtChClear: switchWidth(adapter, cwm, ChannelWidth::Width2040); break;
    case Act::DestCw20:
        ++cwm.counters.destCw20;
        if (SIB* ap = accessPoint(adapter))
            devNodeRateSetUpdate(adapter.glue, ap);
        break;
    case Act::ExtChResume:
        ++cwm.counters.resumes;
        cwm.ac_hwstate.ht_phymode = ChannelWidth::Width2040;
        cwm.ac_hwstate.ht_extoff = adapter.cwmSettings.extOffset;
        break;
    }
}

bool ownNodeIsAp(const WLAN_DEV_INFO& adapter)
{
    constexpr uint32_t accessPointRole = 1;
    return adapter.pOwnSib && wlanSibPeerRole(*adapter.pOwnSib) == accessPointRole;
}

} // namespace

Status cwm_attach(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    auto block = OsBlock<CWM_INFO>::allocateZeroed();
    if (!block)
        return Status::NoMemory;
    // Without its timer object the machine could never tick: as short of memory.
    if (osTimerInit(adapter, block->timer, cwm_timer, false) != 0)
        return Status::NoMemory;
    adapter.pCwm = std::move(block);
    CWM_INFO* cwm = adapter.pCwm.get();
    adapter.cwmSettings = attachDefaults;
    cwmInit(adapter, *cwm);
    return Status::Done;
}

void cwm_detach(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    CWM_INFO* cwm = context(adapter);
    if (!cwm)
        return;
    osTimerFree(cwm->timer);
    adapter.pCwm.reset();
}

void zel_cwm_reset(WLAN_DEV_INFO& adapter)
{
    if (CWM_INFO* cwm = context(adapter))
        applyMode(adapter, *cwm);
}

void zel_cwm_newstate(WLAN_DEV_INFO& adapter, CwmStaState state)
{
    CWM_INFO* cwm = context(adapter);
    if (!cwm)
        return;
    switch (state) {
    case CwmStaState::Init:
        stop(*cwm);
        applyMode(adapter, *cwm);
        break;
    case CwmStaState::Scan:
        // A monitor keeps listening on the width it was given.
        if (!adapter.activeConfig.monitorMode) {
            cwm->ac_hwstate.ht_macmode = ChannelWidth::Width20;
            cwm->ac_hwstate.ht_phymode = ChannelWidth::Width20;
            cwm->ac_hwstate.ht_extoff = ExtChannelOffset::None;
            stop(*cwm);
        }
        break;
    case CwmStaState::Join: hwFromWidth(adapter, *cwm); break;
    case CwmStaState::Run:
        hwFromWidth(adapter, *cwm);
        start(adapter, *cwm);
        break;
    case CwmStaState::Stop: stop(*cwm); break;
    default: break;
    }
}

bool cwm_is40capable(WLAN_DEV_INFO& adapter, const BSSDESCR& bss)
{
    if (!(adapter.htCapInfo & htCapWidth40) || bss.htInfo[0] == 0 || bss.htCap[0] == 0)
        return false;
    const uint16_t capInfo = static_cast<uint16_t>(bss.htCap[ieBody] | (bss.htCap[ieBody + 1] << 8));
    return (capInfo & htCapWidth40) && (bss.htInfo[htInfoSecondByte] & htInfoSecondaryMask) != 0 && bss.channel &&
           bss.channel->flags.any(ChanFlag::Ht40Allowed);
}

void zel_cwm_setlocalchwidth(WLAN_DEV_INFO& adapter, const BSSDESCR& bss)
{
    CWM_INFO* cwm = context(adapter);
    if (!cwm || adapter.cwmSettings.mode != CwmMode::Dynamic)
        return;
    cwm->localChWidth = cwm_is40capable(adapter, bss) && (bss.htInfo[htInfoSecondByte] & htInfoStaWidth)
                            ? ChannelWidth::Width2040
                            : ChannelWidth::Width20;
}

void zel_cwm_setlocalextoff(WLAN_DEV_INFO& adapter, const BSSDESCR& bss)
{
    if (!context(adapter) || adapter.cwmSettings.mode != CwmMode::Dynamic)
        return;
    ExtChannelOffset offset = ExtChannelOffset::None;
    if (cwm_is40capable(adapter, bss)) {
        const uint8_t secondary = bss.htInfo[htInfoSecondByte] & htInfoSecondaryMask;
        if (secondary == htInfoSecondaryAbove)
            offset = ExtChannelOffset::Above;
        else if (secondary == htInfoSecondaryBelow)
            offset = ExtChannelOffset::Below;
    }
    adapter.cwmSettings.extOffset = offset;
}

void cwm_statetransition(WLAN_DEV_INFO& adapter, CwmEvent event)
{
    CWM_INFO* cwm = context(adapter);
    const auto e = static_cast<uint32_t>(event);
    const auto s = static_cast<uint32_t>(cwm ? cwm->ac_state : CwmState::ExtClear);
    if (!cwm || !cwm->ac_running || e >= cwmEvents || s >= cwmStates)
        return;
    const Transition t = cwm->ac_state == CwmState::ExtUnavail && event == CwmEvent::DestCw40 && ownNodeIsAp(adapter)
                             ? apUnavailDestCw40
                             : transitions[s][e];
    cwm->ac_state = t.next;
    act(adapter, *cwm, t.act);
}

void cwm_timer(void* arg)
{
    auto* adapter = static_cast<WLAN_DEV_INFO*>(arg);
    CWM_INFO* cwm = adapter ? context(*adapter) : nullptr;
    if (!cwm || !cwm->ac_running)
        return;

    if ((adapter->htCapInfo & htCapWidth40) && currentBssCapable(*adapter) && adapter->activeConfig.radioEnable &&
        !adapter->chipResetInProgress) {
        const bool busy = cwm->ac_state != CwmState::ExtUnavail && extChannelBusy(*adapter, *cwm);
        bool dwell = false;
        if (static_cast<uint32_t>(cwm->ac_state) == cwm->ac_timer_prevstate) {
            ++cwm->ac_timer_statetime;
            dwell = cwm->ac_timer_statetime == dwellTicks;
        } else {
            cwm->ac_timer_statetime = 0;
            cwm->ac_timer_prevstate = static_cast<uint32_t>(cwm->ac_state);
        }
        switch (cwm->ac_state) {
        case CwmState::ExtClear:
            if (busy)
                cwm_statetransition(*adapter, CwmEvent::ExtChBusy);
            break;
        case CwmState::ExtBusy:
            if (!busy)
                cwm_statetransition(*adapter, CwmEvent::ExtChClear);
            else if (dwell)
                cwm_statetransition(*adapter, CwmEvent::ExtChStop);
            break;
        case CwmState::ExtUnavail:
            if (dwell)
                cwm_statetransition(*adapter, CwmEvent::ExtChResume);
            break;
        }
    }
    osTimerSet(cwm->timer, tickMs, adapter, 0);
}

void zel_cwm_newchwidth(SIB& node)
{
    WLAN_DEV_INFO* adapter = wlanSibOwnerFind(&node);
    if (!adapter)
        return;
    CWM_INFO* cwm = context(*adapter);
    if (cwm && cwm->ac_running)
        cwm_statetransition(*adapter, node.chanWidth40 == 1 ? CwmEvent::DestCw40 : CwmEvent::DestCw20);
    devNodeRateSetUpdate(adapter->glue, &node);
}

int zel_cwm_ioctl(WLAN_DEV_INFO& adapter, const uint32_t (&words)[2])
{
    enum Command : uint32_t { RaiseEvent = 0, Nothing1 = 1, Nothing2 = 2, OverrideBusy = 4 };
    CWM_INFO* cwm = context(adapter);
    if (!cwm || !cwm->ac_running)
        return -1;
    switch (words[0]) {
    case RaiseEvent:
        if (words[1] >= cwmEvents)
            return -1;
        cwm_statetransition(adapter, static_cast<CwmEvent>(words[1]));
        return 0;
    case Nothing1:
    case Nothing2: return 0;
    case OverrideBusy:
        cwm->ac_vextch = 1;
        cwm->ac_vextchbusy = static_cast<uint8_t>(words[1]);
        return 0;
    default: return -1;
    }
}

void cwm_gethwstate(WLAN_DEV_INFO& adapter, uint32_t (&state)[4])
{
    const CWM_INFO* cwm = context(adapter);
    if (!cwm)
        return;
    state[0] = static_cast<uint32_t>(cwm->ac_hwstate.ht_macmode);
    state[1] = static_cast<uint32_t>(cwm->ac_hwstate.ht_phymode);
    state[2] = static_cast<uint32_t>(cwm->ac_hwstate.ht_extoff);
    state[3] = cwm->ac_hwstate.ht_extprotspacing;
}

ChannelWidth zel_cwm_getlocalchwidth(WLAN_DEV_INFO& adapter)
{
    const CWM_INFO* cwm = context(adapter);
    return cwm ? cwm->localChWidth : ChannelWidth::Width20;
}

ExtChannelOffset zel_cwm_getextoff(WLAN_DEV_INFO& adapter)
{
    return context(adapter) ? adapter.cwmSettings.extOffset : ExtChannelOffset::None;
}

uint32_t cwm_getextbusy(WLAN_DEV_INFO& adapter)
{
    const CWM_INFO* cwm = context(adapter);
    return cwm ? cwm->extBusy : 0;
}

} // namespace zel
