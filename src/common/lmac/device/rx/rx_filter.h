#pragma once
// The receive filter of the operating mode and the receive-side MAC state around
// it: start and stop of reception and the flush of frames still parked.
//
// PASSIVE_LEVEL on a driver thread, inside the caller's wake bracket: each HAL
// access is a WMI exchange.

#include <cstdint>

#include "common/lmac/hal/op_mode.h"

namespace zel {

struct ZelDevice;

// HAL receive filter bits.
namespace rxfilter {
inline constexpr uint32_t Unicast = 0x1;
inline constexpr uint32_t Multicast = 0x2;
inline constexpr uint32_t Broadcast = 0x4;
inline constexpr uint32_t Beacon = 0x10;
inline constexpr uint32_t Promiscuous = 0x20;
inline constexpr uint32_t ProbeRequest = 0x80;
inline constexpr uint32_t PsPoll = 0x4000;
// Set by the noise-immunity and radar code; the filter keeps them as they are.
inline constexpr uint32_t PhyErrorKept = 0x2100;
} // namespace rxfilter

// The station layer's receive-filter flags (upcall 0).
namespace rxfilterflag {
inline constexpr uint32_t Promiscuous = 0x2;
inline constexpr uint32_t AllMulticast = 0x4;
inline constexpr uint32_t BeaconControl = 0x8;  // in station mode: no beacons
} // namespace rxfilterflag

// What the filter depends on.
struct RxFilterInputs {
    uint32_t halFilter;      // the HAL's current filter
    HalOpMode opMode;
    uint32_t stationFlags;   // rxrequest; not asked in access-point mode
    bool scanning;
    bool noStationBeacons;
};

// Any IRQL; pure.
uint32_t rxFilterCompute(const RxFilterInputs& in);

// The filter for the device's current state.
uint32_t zel_calcrxfilter(ZelDevice* device);
// Device operation 70: filter, BSSID mask, operating mode, MAC address and
// multicast filter.
void zel_mode_init(ZelDevice* device);
// 0. Receive DMA on, mode init, PCU receive on.
uint32_t zel_startrecv(ZelDevice* device);
// 1. Filter off, the target told to stop receiving, the receive link cleared.
uint32_t zel_stoprecv(ZelDevice* device);
// Frees every frame still parked for the receive tasklet; a tasklet run in
// progress stops at its next frame.
void zel_rx_drain_pending(ZelDevice* device);

} // namespace zel
