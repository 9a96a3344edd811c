// The host-target open, the EEPROM request and the board-value mode.

#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/hal_call.h"
#include "common/lmac/device/core/open.h"
#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/htc_client/htc_open.h"
#include "common/lmac/device/force_ppm.h"
#include "common/lmac/device/pwrsave.h"
#include "common/lmac/device/rfkill.h"
#include "common/lmac/htc/wmi/wmi.h"

namespace zel {

namespace {

constexpr uint16_t wmiZelInit = 6;
constexpr uint16_t wmiFlushRecv = 15;
constexpr uint32_t wmiResponseWord = 4;
constexpr uint32_t wmiTimeoutArgument = 100;

void wmiPlain(ZelDevice& device, uint16_t id)
{
    uint8_t response[wmiResponseWord];
    wmi_cmd(device.wmi, id, nullptr, 0, response, sizeof response, wmiTimeoutArgument);
}

void ledStart(ZelDevice& device)
{
    zel_start_led_control(&device.led, devRadioIsOn(device) ? 1 : 0);
}

} // namespace

uint32_t htcOpenInterruptMask(const HtcOpenMaskInputs& in)
{
    uint32_t mask = htcintr::Base;
    if (in.cap31)
        mask |= htcintr::Cap31;
    if (in.cap30Flag)
        mask |= htcintr::Cap30;
    if (in.mibFlag && (in.opMode == HalOpMode::Adhoc || in.opMode == HalOpMode::Station))
        mask |= htcintr::Mib;
    if (in.timCap && in.opMode == HalOpMode::Station && !in.timSuppressed)
        mask |= htcintr::Tim;
    if (in.radioKillInterrupt)
        mask |= htcintr::RadioKill;
    return mask;
}

NDIS_STATUS zel_htc_open(ZelDevice* device, HalChannelSummary* channel)
{
    const uint32_t width =
        device->upcalls != nullptr && device->upcalls->chWidthQuery != nullptr ? device->upcalls->chWidthQuery(device->glue) : 0;
    if (devIsValid(*device))
        return NDIS_STATUS_SUCCESS;
    if (device->targetResetMark == 0) {
        device->flags.clear(DevFlag::Invalid);
        ledStart(*device);
        // The stop that made the device invalid stopped the forced-PPM tick.
        zel_force_ppm_timer_start(&device->ppm);
        return NDIS_STATUS_SUCCESS;
    }

    device->targetResetMark = 0;
    zel_pwrsave_init(device);
    zel_stop_locked(device);
    wmiPlain(*device, wmiFlushRecv);
    device->radio.txChainMask = device->config.txChainMask;
    device->radio.rxChainMask = device->config.rxChainMask;
    zel_halt_force_ppm_module(&device->ppm);
    HalState* hal = device->hal;
    halConfigPcieSerdes(hal, 0);
    if (channel != nullptr)
        device->radio.curchan = *channel;

    {
        const ResetLockGuard reset{*device};
        if (hal->ext.requestResetFixup != nullptr)
            hal->ext.requestResetFixup(hal);
        uint32_t status = 0;
        if (!halReset(hal, device->radio.opMode, &device->radio.curchan, width, device->radio.txChainMask,
                                device->radio.rxChainMask, device->radio.extSpacing, 0, &status))
            return NDIS_STATUS_FAILURE;
    }

    zel_update_txpow(device, 0);
    const bool rfkill = device->flags.any(DevFlag::RfkillAttached);
    device->radio.interruptMask = htcOpenInterruptMask({
        .cap31 = halHasCap(*device, HalCap::Id31),
        .cap30Flag = device->flags2.any(DevFlag2::Aggregation),
        .mibFlag = device->flags.any(DevFlag::MibInterrupt),
        .opMode = device->radio.opMode,
        .timCap = halHasCap(*device, HalCap::Tim),
        .timSuppressed = device->attach.timInterruptOff != 0,
        .radioKillInterrupt = rfkill && zel_rfkill_uses_interrupt(device),
    });
    if (rfkill) {
        if (device->attach.rfkillWaitAtOpen)
            zel_rfkill_wait_stable(device);
        if (zel_rfkill_is_disabled(device) == 0)
            device->flags.set(DevFlag::HwRadioOn);
        else
            device->flags.clear(DevFlag::HwRadioOn);
        zel_rfkill_start(device);
    }
    zel_chan_mode_apply(device, &device->radio.curchan);
    zel_aspm_config(device, device->attach.aspmOffOnRfWake == 0 ? 1 : 0);
    device->flags.clear(DevFlag::Invalid);
    ledStart(*device);
    wmiPlain(*device, wmiZelInit);
    // Stopped above, before the chip reset; it runs again with the device.
    zel_force_ppm_timer_start(&device->ppm);
    return NDIS_STATUS_SUCCESS;
}

uint32_t zel_eep_req(ZelDevice* device, void* request, uint32_t read)
{
    const WakeBracket awake{*device};
    HalState* hal = device->hal;
    if (hal == nullptr || hal->ext.eepromRequest == nullptr)
        return HAL_ENOTSUPP;
    return hal->ext.eepromRequest(hal, read, request, 0);
}

void zel_set_board_value_mode(ZelDevice* device, uint32_t value)
{
    HalState* hal = device->hal;
    if (hal != nullptr && hal->ext.setBoardValueMode != nullptr)
        hal->ext.setBoardValueMode(hal, value);
}

} // namespace zel
