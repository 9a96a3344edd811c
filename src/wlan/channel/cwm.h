#pragma once
// Channel-width management (20/40 MHz).

#include <cstdint>

#include "base/status.h"

#include "ndis/os/os_timer.h"
#include "wlan/channel/channel_width.h"

namespace zel {

struct WLAN_DEV_INFO;
struct SIB;
struct BSSDESCR;

// The extension-channel state of the width machine.
enum class CwmState : uint32_t {
    ExtClear = 0,   // 20/40 MHz in use
    ExtBusy = 1,    // back to 20 MHz
    ExtUnavail = 2,
};
inline constexpr uint32_t cwmStates = 3;

// What moves the machine.
enum class CwmEvent : uint32_t {
    TxTimeout = 0,
    ExtChClear = 1,
    ExtChBusy = 2,
    ExtChStop = 3,
    ExtChResume = 4,
    DestCw20 = 5,
    DestCw40 = 6,
};
inline constexpr uint32_t cwmEvents = 7;

// Station states handed to zel_cwm_newstate.
enum class CwmStaState : uint32_t { Init = 0, Scan = 1, Join = 2, Auth = 3, Assoc = 4, Run = 5, Stop = 6 };

// What the channel-programming code reads of the width.
struct CwmHwState {
    ChannelWidth ht_macmode;
    ChannelWidth ht_phymode;
    ExtChannelOffset ht_extoff;
    uint32_t ht_extprotspacing;
};

// How often the width was switched. They count this machine's own actions and no
// other part reads them, so they live in its context (attach to detach) rather
// than in the station's own node.
struct CwmCounters {
    uint32_t switches;
    uint32_t resumes;
    uint32_t destCw20;
};

// The width manager of one adapter, allocated zeroed by cwm_attach and freed by
// cwm_detach. Common thread only; no lock.
struct CWM_INFO {
    OS_TIMER timer;
    uint32_t ac_timer_prevstate;
    uint8_t ac_timer_statetime;  // consecutive ticks in ac_timer_prevstate
    uint8_t ac_vextch;           // test override of the busy answer
    uint8_t ac_vextchbusy;
    uint32_t extBusy;  // the last measured extension-channel busy value
    uint8_t ac_running;
    CwmState ac_state;
    CwmHwState ac_hwstate;
    ChannelWidth localChWidth;  // the width in use locally
    CwmCounters counters;
};

// PASSIVE_LEVEL, NDIS's thread. Done, or NoMemory; the working settings
// (cwmSettings) get their defaults, which start-up then overwrites.
Status cwm_attach(WLAN_DEV_INFO& adapter);
void cwm_detach(WLAN_DEV_INFO& adapter);

// Common thread from here on; nothing happens without a context.
// The station's state changed.
void zel_cwm_newstate(WLAN_DEV_INFO& adapter, CwmStaState state);
// Applies the configured channel-width mode; once the HAL is attached.
void zel_cwm_reset(WLAN_DEV_INFO& adapter);
// At a join, in dynamic mode: the width and offset the BSS allows.
void zel_cwm_setlocalchwidth(WLAN_DEV_INFO& adapter, const BSSDESCR& bss);
void zel_cwm_setlocalextoff(WLAN_DEV_INFO& adapter, const BSSDESCR& bss);
// A peer announced a new channel width.
void zel_cwm_newchwidth(SIB& node);
// The private test interface: 0, or -1 while the machine is stopped or for an
// unknown command or event.
int zel_cwm_ioctl(WLAN_DEV_INFO& adapter, const uint32_t (&words)[2]);
// Raises an event in the running machine.
void cwm_statetransition(WLAN_DEV_INFO& adapter, CwmEvent event);
// True when the adapter may use 40 MHz and the BSS offers a usable 20/40 MHz channel.
bool cwm_is40capable(WLAN_DEV_INFO& adapter, const BSSDESCR& bss);
// The width timer's callback; `arg` is the adapter.
void cwm_timer(void* arg);

// Any driver thread. The four words of the channel-width hardware state; left
// untouched when the adapter has none. Words 0 and 1: the MAC's and the PHY's
// ChannelWidth; word 2: the ExtChannelOffset.
void cwm_gethwstate(WLAN_DEV_INFO& adapter, uint32_t (&state)[4]);
// The width in use locally.
ChannelWidth zel_cwm_getlocalchwidth(WLAN_DEV_INFO& adapter);
ExtChannelOffset zel_cwm_getextoff(WLAN_DEV_INFO& adapter);
// The last measured extension-channel busy value; 0 without a context.
uint32_t cwm_getextbusy(WLAN_DEV_INFO& adapter);

} // namespace zel
