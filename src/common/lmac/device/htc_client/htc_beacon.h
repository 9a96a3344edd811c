#pragma once
// Beacons on the host-target road: the target asks for each beacon with an event
// (WMI event 0x1002), and the host sends it on the beacon service. Common thread,
// from the WMI event callback; no device lock is held.

#include <cstdint>

#include "common/lmac/device/tx/tx_control.h"

namespace zel {

struct ZelDevice;
struct NBUF_DESC;

// Stuck-beacon events in a row after which the chip needs a reset.
inline constexpr uint32_t htcBeaconStuckLimit = 36;
inline constexpr uint16_t htcBeaconHeaderLength = 4;
inline constexpr uint16_t htcBeaconHeadroom = 20;
inline constexpr uint32_t htcBeaconIntervalDefault = 100;  // TU

// Where the station's beacon upcalls say the parts of the beacon they built lie.
struct ZelBeaconOffsets {
    const uint8_t* tim;   // the TIM element inside the frame; null without one
};

// A vap's beacon as the beacon code keeps it.
struct ZelBeaconBuf {
    NBUF_DESC* frame;
    ZelBeaconOffsets offsets;  // filled by the station's beacon update
    zel_tx_control control;
};

// The beacon's DTIM flag: its TIM says that buffered group traffic follows. Any
// thread; reads only the beacon's own frame.
bool zel_beacon_announces_group_traffic(const ZelBeaconBuf& beacon);

// The device's host-target beacon state.
struct HtcBeaconState {
    uint32_t stuckCount;
    uint32_t adhocStuck;        // stuck events counted in ad hoc mode
    uint8_t slotTimeState;      // 1 a change is pending, 2 waiting for its slot
    uint32_t slotTimeSlot;
    uint32_t antennaBeacons[3]; // by antenna 1 and 2
    uint8_t debug;              // run the HAL's beacon debug once instead of asking for a reset
};

// Any IRQL; pure. The beacon slot of a TSF: which quarter of the beacon interval
// the time falls in.
uint32_t htcBeaconSlotOf(uint64_t tsf, uint32_t intervalTu);

// Device operation 137: the target's beacon event with its data (the first byte:
// the beacon is stuck).
void zel_htc_beacon_event(ZelDevice* device, const uint8_t* data, uint32_t length);
// Access-point beacons. Sets `resetNeeded` at the 36th stuck event in a row.
void zel_htc_beacon_tasklet(ZelDevice* device, uint32_t* resetNeeded, uint8_t stuck);
// The vap's beacon, refreshed through the station; none without one. When this
// beacon announces group traffic of its own while frames of another vap's DTIM
// still wait on the content-after-beacon queue (staggered beacons, more than one
// vap), that queue is emptied first, so the old frames do not follow this beacon.
ZelBeaconBuf* zel_htc_beacon_generate(ZelDevice* device, uint32_t vap);
void zel_htc_beacon_start_adhoc(ZelDevice* device, uint32_t vap, uint8_t stuck);

// The beacon record of a vap, or none.
ZelBeaconBuf* zel_vap_beacon(ZelDevice* device, uint32_t vap);

} // namespace zel
