/*
 * Resets the chip in three steps: zel_reset_start quiets it, zel_reset resets it on the current
 * channel, and zel_reset_end sets it going again. The steps share no lock across their whole
 * length; each opens its own wake bracket, and the second lock covers just the HAL reset and the
 * queue abort after it. Start and end mirror each other in interrupts, receive, force-PPM and
 * coexistence events, so a start needs its end.
 */
#include "common/lmac/device/core/reset.h"

#include "base/rules.h"
#include "common/lmac/device/beacon.h"
#include "common/lmac/device/btcoex/btcoex.h"
#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/hal_call.h"
#include "common/lmac/device/core/wmi_commands.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/force_ppm.h"
#include "common/lmac/device/rx/rx_filter.h"
#include "common/lmac/device/tx/htc_tx.h"
#include "common/lmac/device/txq.h"

namespace zel {

namespace {

// In zel_reset_start this bit is handed to the beacon stop; in zel_reset_end it asks for the
// transmit queues to be kicked.
constexpr uint32_t resetQueuesFlag = 0x1;

bool btCoexActive(const ZelDevice& device) { return device.flags2.any(DevFlag2::BtCoexActive); }

} // namespace

// Coexistence hears of the reset before anything stops, and interrupts go off before the queues
// and receive are drained.
int zel_reset_start(ZelDevice* device, uint32_t flags)
{
    assertPassiveLevel(ZEL_HERE);
    const WakeBracket awake{*device};
    if (btCoexActive(*device))
        zel_bt_coex_event(device, btCoexEventResetStart, nullptr);
    halSetInterrupts(*device, 0);
    zel_beaconq_stop_all(device, flags & resetQueuesFlag);
    zel_wmi_drain_txq_all(device);
    zel_stoprecv(device);
    zel_rx_drain_pending(device);
    zel_force_ppm_notify(&device->ppm, forcePpmSuspend, nullptr);
    return 0;
}

NDIS_STATUS zel_reset(ZelDevice* device)
{
    assertPassiveLevel(ZEL_HERE);
    // The guard below takes this lock, so a caller must not already hold it.
    assertNotHeld(device->power.resetLock, ZEL_HERE);
    HalState* hal = device->hal;
    const DevUpcallTable* upcalls = device->upcalls;
    const uint32_t width =
        upcalls != nullptr && upcalls->chWidthQuery != nullptr ? upcalls->chWidthQuery(device->glue) : 0;
    const WakeBracket awake{*device};
    if (upcalls != nullptr && upcalls->pause != nullptr)
        upcalls->pause(device->glue);
    zel_wmi_drain_txq_all(device);
    zel_wmi_stop_recv(device);
    zel_htc_txstatus_tasklet(device, 0);

    NDIS_STATUS result = NDIS_STATUS_SUCCESS;
    {
        const ResetLockGuard resetting{*device};
        uint32_t status = 0;
        if (halReset(hal, device->radio.opMode, &device->radio.curchan, width, device->radio.txChainMask,
                               device->radio.rxChainMask, device->radio.extSpacing, 0, &status) == 0)
            result = NDIS_STATUS_FAILURE;  // reported, but the station is resumed all the same
        zel_wmi_abort_txq(device, 0);
    }
    if (upcalls != nullptr && upcalls->resume != nullptr)
        upcalls->resume(device->glue);
    return result;
}

// Rebuilds mode, transmit power and beacons from radio.curchan, so the channel must be final
// before the call.
int zel_reset_end(ZelDevice* device, uint32_t flags)
{
    assertPassiveLevel(ZEL_HERE);
    const WakeBracket awake{*device};
    zel_wmi_start_recv(device);
    zel_startrecv(device);
    const DevMode mode = zel_chan2mode(&device->radio.curchan);
    zel_setcurmode(device, mode);
    zel_wmi_set_mode(device, zelModeIs5GHz(mode) ? wmiModeValue5GHz : wmiModeValueOther);
    zel_update_txpow(device, 0);
    if (device->flags.any(DevFlag::BeaconsConfigured))
        zel_beacon_config(device, devBeaconSlotEmpty);
    // Written only after receive, mode and beacons are set up again, from the stored mask that
    // zel_reset_start left untouched.
    halSetInterrupts(*device, device->radio.interruptMask);
    zel_force_ppm_notify(&device->ppm, forcePpmResume, nullptr);
    // Kicks the queues that are set up, each under its own lock: a setupMask of 0x209 selects
    // queues 0, 3 and 9.
    if ((flags & resetQueuesFlag) != 0)
        for (uint32_t q = 0; q < devHwQueues; ++q)
            if ((device->queues.setupMask & (1u << q)) != 0) {
                zel_txq& queue = device->queues.txq[q];
                const SpinLockGuard locked{queue.lock};
                zel_hwq_kick(device, &queue);
            }
    if (btCoexActive(*device))
        zel_bt_coex_event(device, btCoexEventResetEnd, nullptr);
    return 0;
}

// Passes 0 to both ends, so no queue is kicked here. The end step runs whatever zel_reset returns,
// which turns interrupts back on even after a failed reset.
void zel_full_reset(ZelDevice* device)
{
    assertPassiveLevel(ZEL_HERE);
    zel_reset_start(device, 0);
    zel_reset(device);
    zel_reset_end(device, 0);
}

} // namespace zel
