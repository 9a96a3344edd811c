#pragma once
// What each radio measurement collects while it runs and writes into its report
// element: channel load and the noise histogram from the device's cycle counters,
// the frames and beacons heard, and the station's own counters.
//
// The samplers run on the receive tasklet, one at a time, and read the busy bytes
// and table pointers without a lock; they are started and stopped, and their
// reports written, in the engine's context. A table is replaced or emptied only
// while its busy byte is clear; a start sets the byte once its table is ready,
// and a stop clears it first.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;
struct BSSDESCR;
struct CCX_BEACON_ROW;
struct CCX_MEAS_ITEM;
struct CCX_MEAS_REQUEST;

// Any thread. An address with the low bits of its last byte cleared, as many as
// the Cisco type-1 element (else the type-5 element) names; `masked` says whether
// a bit was cleared. The elements are whole (id first) and may be absent.
struct CcxMaskedAddress {
    uint8_t address[6];
    bool masked;
};
CcxMaskedAddress ccxBssidMask(const uint8_t* address, const uint8_t* type1Element, const uint8_t* type5Element);

// The engine's side.
// Opens the channel-load window of a pass: clears the noise and load state and
// the device's cycle counters, and reads the noise values of the radio's channel.
void ccxChanLoadStart(WLAN_DEV_INFO& adapter);
// Reads the cycle counts and the PHY observation.
void ccxNoiseCountersRead(WLAN_DEV_INFO& adapter);
// Each stops its measurement; nothing when it does not run.
void ccxNoiseHistStop(WLAN_DEV_INFO& adapter);
void ccxFrameMeasStop(WLAN_DEV_INFO& adapter);
// Rebuilds the beacon table from the scan list.
void ccxBeaconTableFromScan(WLAN_DEV_INFO& adapter);
// The statistics group's counters as a baseline, and their change since it.
void ccxStatsSnapshot(WLAN_DEV_INFO& adapter, uint8_t group);
void ccxStatsDelta(WLAN_DEV_INFO& adapter, uint8_t group);
// Starts the item's measurement: 5 when it runs, else the code that ends it
// (0 refused silently, 1 refused, 2 incapable, 3 aborted).
uint32_t ccxCollectStart(WLAN_DEV_INFO& adapter, CCX_MEAS_ITEM& item);
// Writes the item's report element (a beacon measurement: one for each BSS) at
// `out`, whose bodies may take `space` bytes; the buffer holds a 12-byte header
// beyond that. Sets `full` when something did not fit. The bytes written.
uint32_t ccxReportElementWrite(WLAN_DEV_INFO& adapter, const CCX_MEAS_ITEM& item, uint8_t* out, uint32_t space,
                               bool& full);
// One beacon-table row from a descriptor, with its element copy.
void ccxBeaconRowFill(WLAN_DEV_INFO& adapter, CCX_BEACON_ROW& row, const BSSDESCR& bss);

// Receive tasklet. The samplers, each while its measurement runs.
void ccxBeaconReportCollect(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame);
void ccxFrameReportCollect(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame);
// What the airtime accounting reads of a received frame.
struct CcxRxStatus {
    uint16_t length;    // bytes on the air
    uint8_t rateFlags;  // bit 4 CCK; bit 2 short preamble; the low bits the rate
    uint8_t signal;
};
inline constexpr uint32_t ccxRxKindControl = 28;
void ccxRxAirtimeReset(WLAN_DEV_INFO& adapter);
void ccxRxAirtimeAccount(WLAN_DEV_INFO& adapter, const CcxRxStatus& status, uint32_t kind);
void ccxNoiseHistSample(WLAN_DEV_INFO& adapter, uint32_t final);

} // namespace zel
