// The receive filter and reception start and stop.

#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/wmi_commands.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/rx/htc_rx.h"
#include "common/lmac/device/rx/rx_filter.h"
#include "common/lmac/device/rx/rx_ring.h"
#include "common/lmac/hal/hal.h"

namespace zel {

namespace {

constexpr uint32_t allMulticast = 0xFFFFFFFF;

uint32_t stationFlags(ZelDevice& device)
{
    if (device.upcalls == nullptr || device.upcalls->rxFilterFlags == nullptr)
        return 0;
    return device.upcalls->rxFilterFlags(device.glue);
}

} // namespace

uint32_t zel_calcrxfilter(ZelDevice* device)
{
    HalState* hal = device->hal;
    const RxFilterInputs in{
        .halFilter = halGetRxFilter(hal),
        .opMode = device->radio.opMode,
        .stationFlags = device->radio.opMode != HalOpMode::AccessPoint ? stationFlags(*device) : 0,
        .scanning = device->flags.any(DevFlag::Scanning),
        .noStationBeacons = device->rxRing.noStationBeacons != 0,
    };
    return rxFilterCompute(in);
}

void zel_mode_init(ZelDevice* device)
{
    HalState* hal = device->hal;
    halSetRxFilter(hal, zel_calcrxfilter(device));
    if (device->flags.any(DevFlag::BssidMask))
        halSetBssIdMask(hal, device->radio.bssidMask);
    halApplyOperatingMode(hal);
    halSetMacAddress(hal, device->radio.macAddress);

    // The station asks for every multicast frame; without that request the
    // station's multicast list has nothing to add, so the filter stays closed.
    const uint32_t words = (stationFlags(*device) & rxfilterflag::AllMulticast) ? allMulticast : 0;
    halSetMulticastFilter(hal, words, words);
}

uint32_t zel_startrecv(ZelDevice* device)
{
    HalState* hal = device->hal;
    halEnableReceive(hal);
    zel_mode_init(device);
    halStartPcuReceive(hal);
    return 0;
}

uint32_t zel_stoprecv(ZelDevice* device)
{
    HalState* hal = device->hal;
    halSetRxFilter(hal, 0);
    zel_wmi_stop_recv(device);
    device->rxRing.link = nullptr;
    return 1;
}

void zel_rx_drain_pending(ZelDevice* device)
{
    // The flag makes a normal run stop at its next frame; the flush itself takes
    // the receive lock frame by frame, so it is not held across the run.
    device->rx.flushing = 1;
    zel_htc_rx_process(device, 1);
    device->rx.flushing = 0;
}

} // namespace zel
