/*
 * Moves the radio to another channel and sets the receive side up for a scan and back. A change
 * quiets the station, the interrupts, transmit and receive, resets the chip through the HAL and
 * then starts them again in a fixed order. The scan hooks and the change meet in the device flags:
 * the end of a scan asks for a full change, so the next channel set tunes from scratch even when
 * the channel is the same.
 */
#include "common/lmac/device/chan/channel.h"

#include "common/lmac/device/beacon.h"
#include "common/lmac/device/btcoex/btcoex.h"
#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/hal_call.h"
#include "common/lmac/device/core/wmi_commands.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/rx/rx_filter.h"
#include "common/lmac/device/tx/htc_tx.h"
#include "common/lmac/hal/hal.h"

namespace zel {

namespace {

// The coexistence logic hears of scans and of full channel changes.
constexpr uint32_t coexEventScan = 4;
constexpr uint32_t coexScanStarted = 1;
constexpr uint32_t coexScanEnded = 2;
constexpr uint32_t coexFullChange = 3;

constexpr uint8_t broadcastBssid[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

void coexNotice(ZelDevice& device, uint32_t value)
{
    if (device.flags2.any(DevFlag2::BtCoexActive))
        zel_bt_coex_event(&device, coexEventScan, &value);
}

void stationPause(ZelDevice& device)
{
    if (device.upcalls != nullptr && device.upcalls->pause != nullptr)
        device.upcalls->pause(device.glue);
}

void stationResume(ZelDevice& device)
{
    if (device.upcalls != nullptr && device.upcalls->resume != nullptr)
        device.upcalls->resume(device.glue);
}

// The flags count as well as the frequency: 2437 MHz with and without the double-rate bit are two
// channels.
bool sameChannel(const HalChannelSummary& a, const HalChannelSummary& b)
{
    return a.frequency == b.frequency && a.channelFlags == b.channelFlags;
}

void rxFilterProgram(ZelDevice& device)
{
    halSetRxFilter(device.hal, zel_calcrxfilter(&device));
}

} // namespace

NDIS_STATUS zel_chan_set(ZelDevice* device, HalChannelSummary* channel)
{
    HalState* hal = device->hal;
    ZelRadio& radio = device->radio;
    const DevUpcallTable* upcalls = device->upcalls;
    const uint32_t width =
        upcalls != nullptr && upcalls->chWidthQuery != nullptr ? upcalls->chWidthQuery(device->glue) : 0;
    uint32_t fastChange = 1;
    // Worked out now because radio.curchan is overwritten after the reset. Only a flip of the
    // double-rate bit on an unchanged frequency counts; a move from 2412 to 2437 gives false
    // whatever the flags are.
    const bool doubleRateChanged = channel->frequency == radio.curchan.frequency &&
                                   ((channel->channelFlags ^ radio.curchan.channelFlags) & halchan::DoubleRate) != 0;
    if (sameChannel(*channel, radio.curchan) &&
        device->flags2.none(DevFlag2::ForceChannelChange | DevFlag2::FullChannelChange))
        return NDIS_STATUS_SUCCESS;

    stationPause(*device);
    zel_wmi_disable_intr(device, radio.interruptMask);
    halSetCoverageClass(hal, 0, 0);
    if (device->flags2.any(DevFlag2::FullChannelChange)) {
        // After a full sleep or a scan the chip is tuned from scratch.
        fastChange = 0;
        zel_wmi_drain_txq_all(device);
        zel_wmi_stop_recv(device);
    } else {
        zel_wmi_abort_tx_dma(device);
        if (devIsValid(*device))
            zel_wmi_abort_txq(device, 1);
        zel_wmi_stop_dma_recv(device);
    }
    zel_htc_txstatus_tasklet(device, 0);

    bool reset = false;
    {
        const ResetLockGuard resetting{*device};
        uint32_t status = 0;
        reset = halReset(hal, radio.opMode, channel, width, radio.txChainMask, radio.rxChainMask,
                                   radio.extSpacing, fastChange, &status) != 0;
        if (reset)
            zel_wmi_abort_txq(device, 0);
    }
    // The station resumes only once the reset lock is given back.
    if (!reset) {
        stationResume(*device);
        return NDIS_STATUS_FAILURE;
    }
    // After a failed reset curchan and both flags keep their values, so a retry, even for the old
    // channel, repeats the change that was asked for.
    radio.curchan = *channel;
    device->flags2.clear(DevFlag2::ForceChannelChange | DevFlag2::FullChannelChange);
    zel_wmi_start_recv(device);
    if (fastChange == 0)
        coexNotice(*device, coexFullChange);
    zel_startrecv(device);
    zel_chan_mode_apply(device, &radio.curchan);
    zel_update_txpow(device, 0);
    const bool beaconing = radio.opMode == HalOpMode::AccessPoint || radio.opMode == HalOpMode::Adhoc;
    if (beaconing && device->flags.any(DevFlag::BeaconsConfigured) && doubleRateChanged &&
        device->flags.none(DevFlag::Scanning))
        zel_beacon_config(device, devBeaconSlotEmpty);
    zel_wmi_enable_intr(device, radio.interruptMask);
    stationResume(*device);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS zel_set_channel(ZelDevice* device, HalChannelSummary* channel)
{
    if (!devIsValid(*device) || !devRadioIsOn(*device))
        return NDIS_STATUS_SUCCESS;
    const WakeBracket awake{*device};
    // The station learns where the radio is from its own bookkeeping; a failed
    // change leaves the device on the old channel.
    zel_chan_set(device, channel);
    return NDIS_STATUS_SUCCESS;
}

void zel_scan_start(ZelDevice* device)
{
    const WakeBracket awake{*device};
    // The flag goes first, so the filter is computed with the scan already marked. From here on
    // calibration and the beacon set-up in zel_chan_set hold back, and the broadcast address with
    // id 0 stands in for the association until the scan ends.
    device->flags.set(DevFlag::Scanning);
    rxFilterProgram(*device);
    halWriteAssocId(device->hal, broadcastBssid, 0);
    coexNotice(*device, coexScanStarted);
}

void zel_scan_end(ZelDevice* device)
{
    const WakeBracket awake{*device};
    device->flags.clear(DevFlag::Scanning);
    // Nothing is retuned here; the flag makes the next zel_chan_set drain the queues, stop receive
    // and reset without the fast path.
    device->flags2.set(DevFlag2::FullChannelChange);
    rxFilterProgram(*device);
    halWriteAssocId(device->hal, device->radio.bssid, device->radio.assocId);
    coexNotice(*device, coexScanEnded);
}

} // namespace zel
