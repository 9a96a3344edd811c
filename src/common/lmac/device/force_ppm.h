#pragma once
// Forced PPM. Frames from our own BSS are watched; when the HAL's capture trigger
// fires, the chip's per-chain reading is taken, and as soon as a BSS frame shows
// the same per-chain values the chip is made to use the correction it measured.
// A hold time later the cycle begins again, and a long silence from the BSS lets
// the forced value go.
//
// PASSIVE_LEVEL. The block has its own UsbLock, taken by the receive path, by the
// one-second timer on the common thread and by the station's notifications. Nobody
// holds it across a wake bracket.

#include <cstdint>

#include "base/lock.h"
#include "common/lmac/device/core/timer.h"

namespace zel {

struct ZelDevice;
struct OS_DEV_INFO;
struct HalState;
struct ZelDevAttachParams;
struct zel_buf;
struct HalRxStatus;

enum class PpmState : uint32_t { Init, Armed, Search, Scan, Idle, Next };

struct ZelForcePpm {
    const ZelDevAttachParams* params;
    ZelDevice* device;
    HalState* hal;
    UsbLock lock;
    uint8_t enabled;        // initialised: the attach block and the HAL both want it
    zel_timer timer;
    uint8_t holding;
    uint32_t holdTicks;
    uint32_t holdLimit;
    uint8_t activity;       // a frame arrived since the last tick
    uint32_t idleTicks;
    uint32_t idleLimit;
    uint32_t triggerTime;   // TSF low word when the capture was armed
    uint32_t captureSeen;   // TSF low word when the capture was seen complete
    uint32_t reading;       // one byte per chain
    PpmState state;
    uint32_t stationEnabled;
    uint32_t suspended;
    uint8_t bssid[6];       // given with the enable event
    uint32_t holdMs;
    uint32_t idleMs;
    uint32_t searchWindow;  // TSF microseconds
};

// Notification events.
inline constexpr uint32_t forcePpmDisable = 0;
inline constexpr uint32_t forcePpmEnable = 1;
inline constexpr uint32_t forcePpmSuspend = 2;
inline constexpr uint32_t forcePpmResume = 3;

inline constexpr uint32_t forcePpmNoReading = 0x808080;

// Device attach.
void zel_initialize_force_ppm_module(ZelForcePpm* block, ZelDevice* device, OS_DEV_INFO* os, HalState* hal,
                                     const ZelDevAttachParams* params);
// Stop: the timer stopped (waiting for a running tick). The machine keeps its
// state and still follows the station's notifications.
void zel_halt_force_ppm_module(ZelForcePpm* block);
// Open, the host-target open included: the timer is armed unless it runs.
void zel_force_ppm_timer_start(ZelForcePpm* block);
void zel_force_ppm_notify(ZelForcePpm* block, uint32_t event, const uint8_t* bssid);
// Every completed receive descriptor, with flag 0. Always 0.
uint32_t zel_force_ppm_logic(ZelForcePpm* block, zel_buf* buffer, uint32_t flag, const HalRxStatus* status);
// The timer's handler (its argument is the block). 0: it stays armed.
uint32_t zel_force_ppm_timertimeout(void* block);
// Back to the start, the chip's correction released. Block lock held.
void zel_force_ppm_reset(ZelForcePpm* block);

// Device operations of the operations table.
void zel_force_ppm_notify_op(ZelDevice* device, uint32_t state, const uint8_t* bssid);

} // namespace zel
