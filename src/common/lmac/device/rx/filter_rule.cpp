// The receive filter of an operating mode.

#include "common/lmac/device/core/device.h"
#include "common/lmac/device/rx/rx_filter.h"

namespace zel {

uint32_t rxFilterCompute(const RxFilterInputs& in)
{
    uint32_t filter = (in.halFilter & rxfilter::PhyErrorKept) | rxfilter::Unicast | rxfilter::Multicast |
                      rxfilter::Broadcast;
    if (in.opMode != opmode::Station)
        filter |= rxfilter::ProbeRequest;
    const uint32_t flags = in.opMode != opmode::AccessPoint ? in.stationFlags : 0;
    if ((flags & rxfilterflag::Promiscuous) || in.opMode == opmode::Monitor)
        filter |= rxfilter::Promiscuous;
    if (in.opMode == opmode::Monitor)
        filter &= ~rxfilter::Unicast;

    bool beacons;
    if (in.opMode == opmode::Station)
        beacons = (flags & rxfilterflag::BeaconControl) == 0;
    else if (in.opMode == opmode::Adhoc)
        beacons = true;
    else
        beacons = in.scanning || in.noStationBeacons;
    if (beacons)
        filter |= rxfilter::Beacon;
    if (in.opMode == opmode::AccessPoint)
        filter |= rxfilter::Beacon | rxfilter::PsPoll;
    return filter;
}

} // namespace zel
