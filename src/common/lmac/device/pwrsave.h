#pragma once
// Power save of the chip, the software radio switch, PCIe link power and the
// push-button input. PASSIVE_LEVEL on a driver thread: every routine here reaches
// the HAL, whose register accesses wait for the target.
//
// The power states belong to the device lock. The three power-save operations take
// it themselves; zel_pwrsave_state_apply and zel_pwrsave_set_state expect it held
// (the wake bracket calls them under it). Radio on and off open a wake bracket and
// take the second lock around the chip reset.

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
enum class PowerState : uint32_t;

// The push-button sampling state. Its status word is the device's third flags word
// (DevFlag3): input-configured, pressed, released, level and the press duration.
struct ZelPushButton {
    uint32_t lastLevel;
    uint32_t pressTimeMs;   // up-time of the last press
    uint32_t spare[2];
};

// The push-button bits of the third flags word.
namespace button {
inline constexpr uint32_t InputConfigured = 0x1;
inline constexpr uint32_t Pressed = 0x2;
inline constexpr uint32_t Released = 0x4;
inline constexpr uint32_t Level = 0x8;
inline constexpr uint32_t ReadMarks = 0xF0;   // set by every read
inline constexpr unsigned DurationShift = 16;
} // namespace button

// PCI configuration offset of the PCIe link-control byte; its two low bits are the
// link's power states.
inline constexpr uint32_t pcieLinkControl = 0x70;
inline constexpr uint8_t pcieLinkPowerMask = 0x3;

// Power bookkeeping cleared and the chip awake.
void zel_pwrsave_init(ZelDevice* device);
// Device lock held. Records the state as requested and programs it.
void zel_pwrsave_state_apply(ZelDevice* device, PowerState state);
// Device lock held. Moves the chip from the current to the requested state; the
// current state follows only a change that was made.
void zel_pwrsave_set_state(ZelDevice* device);
// Take the device lock: the power states the station asks for.
void zel_pwrsave_awake(ZelDevice* device);
void zel_pwrsave_fullsleep(ZelDevice* device);
void zel_pwrsave_netsleep(ZelDevice* device);
// PCIe link power: allowed (enable) or not, as the link power bits say.
void zel_aspm_config(ZelDevice* device, uint32_t enable);
// Restores the saved link power bits, or clears them with disable set.
void zel_aspm_set(ZelDevice* device, uint32_t disable);

// Recovery thread, every 10 ms tick: the HAL's periodic calibration and a sample of
// the push-button input.
void zel_periodic_poll(ZelDevice* device);
void zel_rfkill_poll_state(ZelDevice* device);
// The push-button status word; a completed press is reported once. 0.
NDIS_STATUS zel_rfkill_state_get(ZelDevice* device, uint32_t* state);

// The software radio switch. 0, or NDIS_STATUS_FAILURE for an invalid device.
NDIS_STATUS zel_radio_enable(ZelDevice* device);
NDIS_STATUS zel_radio_disable(ZelDevice* device);

} // namespace zel
