#pragma once
// What each radio measurement collects while it runs and writes into its report
// element: channel load and the noise histogram from the device's cycle counters,
// the frames and beacons heard, and the station's own counters.
//
// The samplers run on the receive tasklet, one at a time, and read the busy bytes
// and table pointers without a lock. Starting, stopping and report writing run in
// the engine's context. A table is replaced or emptied only while its busy byte is
// clear; a start sets the byte once its table is ready, and a stop clears it first.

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
