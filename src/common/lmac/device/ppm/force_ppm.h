#pragma once
// Forced PPM. PASSIVE_LEVEL; the block keeps its own lock.

#include <cstdint>

namespace zel {

struct ZelDevice;
struct OS_DEV_INFO;
struct HalState;
struct ZelDevAttachParams;
struct zel_buf;
struct HalRxStatus;

// The forced-PPM block of the device; the module fills it.
struct ZelForcePpm {
    uint32_t configured;
};

// Notification events.
inline constexpr uint32_t forcePpmSuspend = 2;
inline constexpr uint32_t forcePpmResume = 3;

void zel_initialize_force_ppm_module(ZelForcePpm* block, ZelDevice* device, OS_DEV_INFO* os, HalState* hal,
                                     const ZelDevAttachParams* params);
void zel_halt_force_ppm_module(ZelForcePpm* block);
void zel_force_ppm_timer_start(ZelForcePpm* block);
void zel_force_ppm_notify(ZelForcePpm* block, uint32_t event, const uint8_t* bssid);
// Common thread: every completed receive descriptor, with flag 0. Always 0.
uint32_t zel_force_ppm_logic(ZelForcePpm* block, zel_buf* buffer, uint32_t flag, const HalRxStatus* status);

// Device operations of the operations table.
void zel_force_ppm_notify_op(ZelDevice* device, uint32_t state, const uint8_t* bssid);

} // namespace zel
