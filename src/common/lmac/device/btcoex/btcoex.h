#pragma once
// Bluetooth coexistence: the arbiter weights that apply and when they apply, and,
// in one mode, time shared with the board's Bluetooth radio. Attach fixes the
// mode; schemes (scheme.h) exist only in the three-wire mode (4).
//
// PASSIVE_LEVEL. An event comes in on the thread that sent it, inside that
// sender's locks or wake bracket; only the disconnect takes the device lock on its
// own. GPIO work comes from the device's interrupt handling and the tick from the
// device timer on the common thread. Nothing here has a lock of its own.

#include <cstdint>

#include "common/lmac/device/core/timer.h"
#include "common/lmac/device/gen_timer.h"
#include "common/lmac/hal/bt_coex.h"

namespace zel {

struct ZelDevice;

// Events of the device's own life the coexistence logic follows.
inline constexpr uint32_t btCoexEventResetStart = 2;
inline constexpr uint32_t btCoexEventResetEnd = 3;

// A profile: which scheme, and with what timing and weights.
struct ZelBtCoexProfile {
    uint8_t scheme;      // 0 none, 1 pulse-synchronised, 2 host time division, 3 target time division
    uint8_t period;      // ms
    uint8_t duty;        // Bluetooth's share of the period, percent
    uint8_t zero;
    uint32_t stompType;  // 0 none, 1, 2, 3
    uint8_t aggrLimit;   // sixteenths of an aggregate; 0 none
};

struct ZelBtCoexState;
using ZelBtCoexHandler = uint32_t (*)(ZelDevice* device, ZelBtCoexState* state);

// The scheme in force: four handlers, up to two generic timers, its own data.
struct ZelBtCoexScheme {
    ZelBtCoexHandler init;
    ZelBtCoexHandler start;
    ZelBtCoexHandler stop;
    ZelBtCoexHandler free;
    zel_gen_timer* timer1;
    zel_gen_timer* timer2;
    struct {
        uint8_t ticks;
        uint8_t overflows;
        uint8_t requestHold;
        uint32_t pulseStart;  // TSF low word
        uint32_t pollTime;    // TSF low word
        uint8_t flags;        // BtCoexSyncFlag
    } sync;
    struct {
        uint32_t period;      // us
        uint32_t wlanWindow;  // us
        uint32_t stompType;
        uint8_t rephase;
        uint8_t flags;        // BtCoexTdmFlag
    } tdm;
};

struct ZelBtCoexPulseTiming {
    uint16_t minPulse;  // us
    uint16_t maxPulse;
    uint16_t period;
    uint16_t pollLead;
};

// Bits of ZelBtCoexState::flags.
namespace btcoexflag {
inline constexpr uint16_t Request = 0x1;        // a priority request is in force (scheme 1)
inline constexpr uint16_t LinkCountShift = 1;
inline constexpr uint16_t LinkCountMask = 0xe;  // links reported by the agent, 0-7
inline constexpr uint16_t Kind1Link = 0x10;
inline constexpr uint16_t Agent = 0x20;
inline constexpr uint16_t Detaching = 0x40;
inline constexpr uint16_t Level = 0x80;
} // namespace btcoexflag

struct ZelBtCoexState {
    uint32_t connected;      // 1 while Bluetooth is not idle: the beacon-miss threshold goes up
    uint32_t bmissThreshold;
    uint32_t pinArmed;       // 1 while the Bluetooth-active pin's interrupt is ours
    HalBtCoexInfo info;
    uint8_t lastLevel;       // modes 1-3
    ZelBtCoexScheme* scheme; // null when none
    uint32_t btState;        // 0 idle, 1 links, 2 activity without links
    uint32_t wlanState;      // 0 idle, 1 connected, 2 scanning, 3 associating
    uint32_t savedWlanState;
    uint8_t scanPhase;       // 0 none, 1 started, 2 ended (waiting for the home channel)
    uint8_t activity;
    uint8_t hold;            // seconds Bluetooth still counts as busy
    ZelBtCoexProfile profile;
    uint32_t timer1Armed;
    uint32_t timer2Armed;
    zel_timer tick;
    uint32_t btWeight;
    uint32_t wlanWeight;
    uint16_t frequency;      // MHz
    uint32_t recordedLink;
    uint32_t configuredWeight;
    uint16_t levelThreshold;
    uint32_t rssiDisable;
    uint8_t rssiThreshold;
    uint32_t strongSignal;
    uint8_t belowCount;
    uint8_t aboveCount;
    uint16_t flags;          // btcoexflag
    ZelBtCoexPulseTiming pulse;
    ZelBtCoexScheme storage;
};

// Device attach, with coexistence enabled and the capability present. 0.
uint32_t zel_bt_coex_attach(ZelDevice* device);
void zel_bt_coex_detach(ZelDevice* device);
// 1 when handled; 0 when coexistence is off or the mode is not the three-wire one.
uint32_t zel_bt_coex_event(ZelDevice* device, uint32_t code, void* argument);
// True while the Bluetooth-active pin's interrupt is armed by coexistence.
bool zel_bt_coex_uses_gpio_intr(const ZelDevice* device);
// Device interrupt handling, on a GPIO interrupt while the pin is armed.
void zel_bt_coex_gpio_intr(ZelDevice* device);
// True while the coexistence state holds back the interface-up event: during detach.
bool zel_bt_coex_vap_up_suppressed(const ZelDevice* device);
// True while the Bluetooth side is not idle; the station's beacon-miss threshold
// is then raised.
bool zel_bt_coex_connected(const ZelDevice* device);

// Device operations of the operations table.
// 1, or 0 when no scheme is installed.
uint32_t zel_bt_coex_request(ZelDevice* device, uint32_t code);
// 0: the scheme in force; 1: whether Bluetooth is busy; other codes: 0xffffffff.
uint32_t zel_bt_coex_state_get(ZelDevice* device, uint32_t which);

// The profile's weights and the arbiter, and the duty and period to the target.
void zel_bt_coex_apply(ZelDevice* device);

} // namespace zel
