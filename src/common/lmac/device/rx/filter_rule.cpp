// The receive filter of an operating mode.

#include "common/lmac/device/core/device.h"
#include "common/lmac/device/rx/rx_filter.h"

namespace zel {

uint32_t rxFilterCompute(const RxFilterInputs& in)
{
    uint32_t filter = (in.halFilter & rxfilter::PhyErrorKept) | rxfilter::Unicast | rxfilter::Multicast |
                      rxfilter::Broadcast;
    if (in.opMode != HalOpMode::Station)
        filter |= rxfilter::ProbeRequest;
    const uint32_t flags = in.opMode != HalOpMode::AccessPoint ? in.stationFlags : 0;
    if ((flags & rxfilterflag::Promiscuous) || in.opMode == HalOpMode::Monitor)
        filter |= rxfilter::Promiscuous;
    if (in.opMode == HalOpMode::Monitor)
        filter &= ~rxfilter::Unicast;

    bool beacons;
    if (in.opMode == HalOpMode::Station)
        beacons = (flags & rxfilterflag::BeaconControl) == 0;
    else if (in.opMode == HalOpMode::Adhoc)
        beacons = true;
    else
        beacons = in.scanning || in.noStationBeacons;
    if (beacons)
        filter |= rxfilter::Beacon;
    if (in.opMode == HalOpMode::AccessPoint)
        filter |= rxfilter::Beacon | rxfilter::PsPoll;
    return filter;
}

} // namespace zel
