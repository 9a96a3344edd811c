#pragma once
// LED control. The station's network state shown on the adapter: without LED pins
// the MAC's own LED logic gets each state; with them up to three GPIO LEDs follow a
// pattern per state. Beside both, a four-segment signal bar on GPIO 2, 4, 13 and 15
// follows the link quality, and GPIO 0 and 1 toggle every 500 ms.
//
// PASSIVE_LEVEL. Every operation but zel_led_init takes the LED lock (a UsbLock:
// a 20-second wait that prints the waiter and carries on) for its whole work; the
// three timers run on the common thread and take it too. The HAL's GPIO methods
// are called under it.

#include <cstdint>

#include "base/flags.h"
#include "base/lock.h"
#include "common/lmac/device/core/timer.h"

namespace zel {

struct ZelDevice;
struct WLAN_DEV_INFO;
struct HalState;
struct ZelDevAttachParams;

// Network states, as the station and the MAC's LED logic number them.
enum class LedState : uint32_t { Reset = 0, Init = 1, Ready = 2, Scan = 3, Auth = 4, Assoc = 5, Run = 6, Wps = 7 };
inline constexpr unsigned ledStateCount = 8;
inline constexpr unsigned ledCount = 3;

// Names for the debugger, by state.
extern const char* const zelLedStateNames[ledStateCount];

// One state's look: each LED on (1) or off (0); a pattern whose second time is not
// 0 blinks.
struct ZelLedPattern {
    uint32_t led[ledCount];
    uint32_t time0;
    uint32_t time1;
};

// A GPIO LED: its pin and the levels that switch it off and on.
struct ZelLedPin {
    uint8_t present;
    uint8_t pin;
    uint8_t offLevel;
    uint8_t onLevel;
};

enum class LedFlag : uint32_t {
    MacLogic = 0x1,     // the MAC's LED-state logic gets every state
    Halted = 0x2,
    Suspended = 0x4,
    GpioLed = 0x10,     // at least one GPIO LED
    PinWords = 0x20,    // the link and activity pin words are configured
    HoldSchemes = 0x80, // schemes 8 and 9: the scan hold follows the connection
};
ZEL_FLAGS(LedFlag)

struct ZelLedBlock {
    WLAN_DEV_INFO* adapter;   // whose link quality the signal bar shows
    ZelDevice* device;
    HalState* hal;
    ZelLedPattern patterns[ledStateCount];
    zel_timer barTimer;       // 2000 ms: the signal bar
    zel_timer segmentTimer;   // the blinking bar segment
    zel_timer blinkTimer;     // 500 ms: GPIO 0 and 1
    uint32_t blinkPhase;      // shared by the segment and GPIO 0/1 blinks
    uint32_t segmentBlinking;
    uint32_t segmentOnMs;
    uint32_t segmentOffMs;
    uint32_t segmentPin;
    UsbLock lock;
    uint32_t linkLed;         // which LED (0 or 1) shows the link
    LedState current;
    LedState pending;         // shown again after the radio or a scan lets go
    LedState lastNetwork;     // the last state other than scan and WPS
    uint64_t scanStartMs;
    uint32_t scanHoldMs;      // 0: the scan state is not used
    uint32_t shortHoldMs;
    uint32_t longHoldMs;
    Flags<LedFlag> flags;
    ZelLedPin pins[ledCount];
    uint8_t scheme;
    uint32_t gpioCount;
    uint8_t longHoldSelect;   // the scan hold switches between the short and long hold
    uint32_t wpsValues[ledCount][3];
    uint8_t wpsActive;
};

// Device attach, before anything else touches the block. Leaves it halted.
void zel_led_init(ZelDevice* device, WLAN_DEV_INFO* adapter, HalState* hal, ZelLedBlock* block,
                  const ZelDevAttachParams* params);
// Open. With enable, shows INIT; starts the three timers.
void zel_start_led_control(ZelLedBlock* block, uint32_t enable);
// Stop and suspend: stops the timers, leaving the bar dark.
void zel_halt_led_control(ZelLedBlock* block);
// Stop, suspend, radio off and device free: shows RESET and remembers the state to
// return to; stops the timers.
void zel_led_disable(ZelLedBlock* block);
// Radio on: back to the remembered state.
void zel_led_enable(ZelLedBlock* block);
// Vap down (INIT), listen and join (READY).
void zel_set_led_state(ZelLedBlock* block, LedState state);
// Vap up with the vap's flag word: RUN.
void zel_led_vap_up(ZelLedBlock* block, uint32_t vapFlags);
// Transmit and receive paths, for each data frame, at any IRQL up to
// DISPATCH_LEVEL: keeps the bar and the GPIO 0/1 blink running. Never waits for the
// LED lock; while another LED operation holds it the report is dropped.
void zel_led_report_data_flow(ZelDevice* device, uint32_t length);

// Device operation 82.
void zel_led_suspend(ZelDevice* device);

// The LED operations of the device operations table (27 to 31).
void zel_led_scan_start(ZelLedBlock* block);
void zel_led_scan_end(ZelLedBlock* block);
void zel_led_state_entry(ZelLedBlock* block, uint32_t on);
void zel_led_wps_control(ZelLedBlock* block, uint32_t led, uint32_t wpsActive, uint16_t first, uint16_t second,
                         uint16_t third);
// Null pointers are skipped.
void zel_led_wps_query(ZelLedBlock* block, uint32_t led, uint32_t* wpsActive, uint16_t* first, uint16_t* second,
                       uint16_t* third);

// Pure: the signal bar for a link quality in percent; the value driven through the
// bar mask (a 0 bit lights its segment) and the pin that blinks, or ledNoPin.
inline constexpr uint32_t ledBarMask = 0xA014;
inline constexpr uint32_t ledNoPin = 0xff;
struct LedBar {
    uint32_t value;
    uint32_t blinkPin;
};
LedBar zel_led_bar_for_quality(int32_t qualityPercent);

} // namespace zel
