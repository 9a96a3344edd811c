#pragma once
// Beacons of the device: the beacon queue, beacon configuration and the beacon
// interrupt work. PASSIVE_LEVEL on a driver thread.

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct HalState;

// Stuck beacons in a row from which the deferred interrupt handler recovers.
inline constexpr uint32_t beaconStuckLimit = 36;

// The beacon queue's number, or -1.
int32_t zel_beaconq_setup(HalState* hal);
// Stops the beacon queue; bit 0 of flags is the caller's queue-stop flag.
void zel_beaconq_stop_all(ZelDevice* device, uint32_t flags);
// 0xff: every vap.
void zel_beacon_config(ZelDevice* device, uint32_t vap);
// The beacon-alert work of the interrupt path; true when the deferred handler
// must run.
bool zel_beacon_tasklet(ZelDevice* device);
// Beacons not sent in a row, and the recovery from a stuck beacon queue.
uint32_t zel_beacon_stuck_count(const ZelDevice* device);
void zel_bstuck_tasklet(ZelDevice* device);
// Beacon-miss notification to the station.
void zel_bmiss_notify(ZelDevice* device);

// Device operations of the operations table.
void zel_beacon_sync(ZelDevice* device, uint32_t vapIndex);

// The vap's beacon buffer: NDIS_STATUS_SUCCESS or the allocation's failure.
NDIS_STATUS zel_beacon_alloc(ZelDevice* device, uint32_t vapIndex);
void zel_beacon_return(ZelDevice* device, uint32_t vapIndex);

} // namespace zel
