// Wake-on-wireless: the pattern table, and arming the chip for the host's sleep and
// disarming it on the way back.

#include "common/lmac/device/wow.h"

#include <algorithm>
#include <cstring>

#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/hal_call.h"
#include "common/lmac/device/pwrsave.h"
#include "ndis/adapter.h"
#include "platform/ndis.h"

namespace zel {
namespace {

constexpr uint32_t wowFailed = static_cast<uint32_t>(-1);

// The HAL's enable answers 1 once the chip sleeps armed. It answers 0 when the chip
// did not get there (receive DMA that never stopped), and an older HAL -1: either
// way the chip is not armed.
bool halArmed(uint32_t result) { return result != 0 && result != wowFailed; }

// HAL capability 55: the chip's mask bit n belongs to frame byte n. Without it the
// mask is four bits further on.

// While armed only the global enable and the beacon miss may interrupt.
constexpr uint32_t intrGlobal = 0x80000000;
constexpr uint32_t intrBeaconMiss = 0x40000;
constexpr uint32_t armedIntrMask = intrGlobal | intrBeaconMiss;

// PCI power-management control and status register.
constexpr ULONG pciPmControl = 0x44;
constexpr uint16_t pmPmeEnableD3Hot = 0x0103;
constexpr uint16_t pmPmeStatusD0 = 0x8000;

// The two built-in patterns: a disassociation and a deauthentication from the BSS.
// Both frames go unprotected, so anyone in range who knows the BSSID can wake the
// host with one: a wake-up is all such a frame can cause here.
constexpr uint8_t fcDisassociation = 0xa0;
constexpr uint8_t fcDeauthentication = 0xc0;
constexpr size_t builtinAddr2 = 10;
constexpr size_t builtinAddr3 = 16;
constexpr uint8_t builtinLength = 22;
constexpr size_t builtinMaskBytes = 32;
constexpr uint8_t builtinMaskUnshifted[] = {0xfe, 0x03, 0xc0, 0xff};
constexpr uint8_t builtinMaskShifted[] = {0xef, 0x3f, 0x00, 0xfc};
constexpr uint32_t builtinPatterns = 2;

// The HAL's length is one byte; a full 256-byte pattern counts as its first 255.
constexpr uint32_t halPatternLengthMax = 255;

bool same(const ZelWowPattern& slot, const uint8_t* pattern, const uint8_t* mask)
{
    return std::memcmp(slot.bytes, pattern, wowPatternBytes) == 0 && std::memcmp(slot.mask, mask, wowMaskBytes) == 0;
}

void pmWrite(ZelDevice& device, uint16_t value)
{
    OS_DEV_INFO* os = device.os;
    if (os != nullptr)
        NdisWritePciSlotInformation(os->miniportAdapterHandle, os->pciSlot, pciPmControl, &value, sizeof(value));
}

void applyPattern(ZelDevice& device, const uint8_t* bytes, const uint8_t* mask, uint32_t index, uint32_t length)
{
    HalState* hal = device.hal;
    halWowApplyPattern(hal, bytes, mask, index,
                                 static_cast<uint8_t>(std::min(length, halPatternLengthMax)));
}

uint32_t zel_wow_load_patterns(ZelDevice& device)
{
    uint8_t pattern[wowPatternBytes] = {};
    uint8_t mask[wowMaskBytes] = {};
    std::fill_n(mask, builtinMaskBytes, 0xff);
    pattern[0] = fcDisassociation;
    std::copy_n(device.radio.bssid, sizeof(device.radio.bssid), pattern + builtinAddr2);
    std::copy_n(device.radio.bssid, sizeof(device.radio.bssid), pattern + builtinAddr3);
    const uint8_t* head = zel_wow_hw_supported(&device) != 0 ? builtinMaskUnshifted : builtinMaskShifted;
    std::copy_n(head, sizeof(builtinMaskUnshifted), mask);
    applyPattern(device, pattern, mask, 0, builtinLength);
    pattern[0] = fcDeauthentication;
    applyPattern(device, pattern, mask, 1, builtinLength);

    uint32_t index = builtinPatterns;
    for (const ZelWowPattern& slot : device.wow->patterns)
        if (slot.valid != 0)
            applyPattern(device, slot.bytes, slot.mask, index++, slot.length);
    return 0;
}

} // namespace

uint32_t zel_wow_capable(ZelDevice* device)
{
    return device->flags2.any(DevFlag2::WowSupported) && device->config.wowConfig != 0 ? 1 : 0;
}

uint32_t zel_wow_hw_supported(ZelDevice* device) { return halHasCap(*device, HalCap::WowUnshiftedMask) ? 1 : 0; }

void zel_wow_events_set(ZelDevice* device, uint32_t events)
{
    if (device->wow != nullptr)
        device->wow->events = events;
}

uint32_t zel_wow_events_get(ZelDevice* device) { return device->wow != nullptr ? device->wow->events : 0; }

uint32_t zel_wow_wake_reason_get(ZelDevice* device) { return device->wow != nullptr ? device->wow->reason : 0; }

uint32_t zel_wow_pattern_add(ZelDevice* device, const uint8_t* pattern, const uint8_t* mask, uint32_t length)
{
    if (device->wow == nullptr)
        return wowFailed;
    ZelWowPattern* free = nullptr;
    for (ZelWowPattern& slot : device->wow->patterns) {
        if (slot.valid != 0 && same(slot, pattern, mask))
            return 0;
        if (slot.valid == 0 && free == nullptr)
            free = &slot;
    }
    if (free == nullptr)
        return wowFailed;
    std::memcpy(free->bytes, pattern, wowPatternBytes);
    std::memcpy(free->mask, mask, wowMaskBytes);
    free->length = length;
    free->valid = 1;
    return 0;
}

uint32_t zel_wow_pattern_remove(ZelDevice* device, const uint8_t* pattern, const uint8_t* mask)
{
    if (device->wow == nullptr)
        return wowFailed;
    for (ZelWowPattern& slot : device->wow->patterns)
        if (slot.valid != 0 && same(slot, pattern, mask)) {
            slot.valid = 0;
            std::memset(slot.bytes, 0, wowPatternBytes);
            std::memset(slot.mask, 0, wowMaskBytes);
            return 0;
        }
    return wowFailed;
}

uint32_t zel_set_wow_enable(ZelDevice* device)
{
    if (device->flags.any(DevFlag::Invalid) || device->wow == nullptr)
        return NDIS_STATUS_FAILURE;
    ZelWowState& wow = *device->wow;
    const uint32_t events = wow.events;
    const WakeBracket awake{*device};
    zel_pwrsave_awake(device);
    if ((events & wowEventPattern) != 0)
        zel_wow_load_patterns(*device);
    HalState* hal = device->hal;
    wow.savedIntrMask = halGetInterrupts(hal);
    halSetInterrupts(*device, armedIntrMask);
    device->radio.interruptMask = armedIntrMask;
    if (!halArmed(halWowEnable(hal, events))) {
        // Left unarmed, the wake-up does nothing, so what it would undo is undone
        // now: the chip's wake settings, then the interrupts.
        (void)halWowWakeUp(hal);
        halSetInterrupts(*device, wow.savedIntrMask);
        device->radio.interruptMask = wow.savedIntrMask;
        return wowFailed;
    }
    pmWrite(*device, pmPmeEnableD3Hot);
    device->flags2.set(DevFlag2::WowArmed);
    return 0;
}

uint32_t zel_wow_wakeup(ZelDevice* device)
{
    // Only an armed device has a saved interrupt mask to restore and a PCI power
    // state of ours to undo.
    if (!device->flags2.any(DevFlag2::WowArmed) || device->wow == nullptr)
        return 0;
    device->flags2.clear(DevFlag2::WowArmed);
    ZelWowState& wow = *device->wow;
    const WakeBracket awake{*device};
    zel_pwrsave_awake(device);
    pmWrite(*device, pmPmeStatusD0);
    halSetInterrupts(*device, wow.savedIntrMask);
    device->radio.interruptMask = wow.savedIntrMask;
    HalState* hal = device->hal;
    uint32_t reason = halWowWakeUp(hal);
    if (device->flags2.any(DevFlag2::WowBeaconMiss)) {
        reason |= wowReasonBeaconMiss;
        device->flags2.clear(DevFlag2::WowBeaconMiss);
    }
    wow.reason = reason & wowReasonMask;
    return 0;
}

} // namespace zel
