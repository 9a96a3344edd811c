#pragma once
// Beacons of the device: the beacon queue and its contention, one beacon buffer
// and beacon slot per beaconing interface, the beacon descriptor, the next beacon
// with the move of buffered group traffic to the content-after-beacon queue, the
// beacon timers, the beacon alert with its stuck-beacon count, and the beacon-miss
// notification.
//
// PASSIVE_LEVEL on a driver thread. The timer programming of device operation 34
// runs in the wake bracket; the beacon alert runs from the interrupt service. Moving
// group traffic takes the interface's queue lock and then the content-after-beacon
// queue's lock, always in that order.

#include <cstdint>

#include "common/lmac/device/htc_client/htc_beacon.h"
#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct ZelVap;
struct HalState;
struct zel_buf;

// Stuck beacons in a row from which the deferred interrupt handler recovers.
inline constexpr uint32_t beaconStuckLimit = 36;
// The beacon interval when the station gives no beacon configuration.
inline constexpr uint16_t beaconIntervalDefault = 100;  // TU
// Beacon buffers: one per beaconing interface.
inline constexpr unsigned beaconBuffers = 4;

// The device's beacon state.
struct ZelBeaconState {
    ZelBeaconBuf records[beaconBuffers];  // record i goes with buffer i of the beacon area
    uint32_t frameBus[beaconBuffers];     // bus address of each record's frame
    uint8_t beaconing;                    // interfaces holding a beacon slot
    uint32_t missed;                      // alerts in a row that found the last beacon still queued
    uint32_t slotTimeSlot;                // where a pending slot-time change waits for its beacon
    uint32_t antennaAcks[3];              // acknowledged transmissions by antenna 1 and 2
    uint32_t stuckBeacons;
    uint32_t beaconsSent;
    uint32_t allocFailures;
};

// What the beacon configuration asks of the HAL's station beacon timers. Any IRQL;
// pure, so that the arithmetic can be checked apart from the chip.
struct BeaconTimerInput {
    uint32_t nextTbtt;       // TU, already a multiple of the interval
    uint32_t interval;       // TU
    uint32_t nowTu;          // current TSF in TU
    uint16_t listenInterval;
    uint16_t dtimPeriod;
    uint16_t bmissTimeout;   // TU
    uint8_t dtimCount;
    bool coexConnected;
};
struct BeaconTimerResult {
    uint32_t nextTbtt;
    uint32_t nextDtim;
    uint32_t interval;
    uint32_t dtimInterval;
    uint16_t bmissThreshold;
    uint32_t sleepDuration;
};
BeaconTimerResult beaconStationTimers(const BeaconTimerInput& in);

// Any IRQL; pure. The beacon slot a new beaconing interface takes from the slot
// table (devBeaconSlotEmpty marks a free slot), or -1 when all are taken.
int32_t beaconSlotChoose(const uint8_t (&slots)[4]);
// Any IRQL; pure. The timestamp offset of a staggered beacon's slot, in us.
uint64_t beaconStaggerOffset(uint32_t intervalTu, uint32_t slot);

// The beacon queue's number, or -1.
int32_t zel_beaconq_setup(HalState* hal);
// Reprograms the beacon queue's contention. 1, or 0 when the HAL refuses.
uint32_t zel_beaconq_config(ZelDevice* device);
// Stops the beacon queue, then drains every queue; bit 0 of flags keeps the status.
void zel_beaconq_stop_all(ZelDevice* device, uint32_t flags);
// Programs the beacon timers; 0xff: the device's own operating mode.
void zel_beacon_config(ZelDevice* device, uint32_t vap);
// The beacon-alert work of the interrupt path; true when the deferred handler
// must reset.
bool zel_beacon_tasklet(ZelDevice* device);
// Beacons not sent in a row, and the recovery from a stuck beacon queue.
uint32_t zel_beacon_stuck_count(const ZelDevice* device);
void zel_bstuck_tasklet(ZelDevice* device);
// Beacon-miss notification to the station.
void zel_bmiss_notify(ZelDevice* device);

// Fills the beacon descriptor of a beacon buffer.
void zel_beacon_setup(ZelDevice* device, ZelVap* vap, ZelBeaconBuf* beacon);
// Refreshes the interface's beacon and moves its buffered group traffic to the
// content-after-beacon queue; the beacon, or null.
ZelBeaconBuf* zel_beacon_generate(ZelDevice* device, uint32_t vapIndex);
// Prepares the interface's beacon and runs the beacon queue for it (linked to itself).
void zel_beacon_start_adhoc(ZelDevice* device, uint32_t vapIndex);

// Device operations of the operations table.
void zel_beacon_sync(ZelDevice* device, uint32_t vapIndex);  // 34

// The vap's beacon buffer and slot: NDIS_STATUS_SUCCESS, zelDevInvalidData without
// a beacon upcall, NDIS_STATUS_RESOURCES when the station gives no beacon.
NDIS_STATUS zel_beacon_alloc(ZelDevice* device, uint32_t vapIndex);
void zel_beacon_return(ZelDevice* device, uint32_t vapIndex);

} // namespace zel
