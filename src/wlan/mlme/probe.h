#pragma once
// Probe Requests the station sends (scanning, joining, passive channels, checking
// on its access point) and the Probe Responses it sends for a BSS it started.
// Received Probe Responses belong to the scan (wlan/scan/scan.h).
//
// Common thread; no lock.

#include <cstddef>
#include <cstdint>

#include "base/status.h"

namespace zel {

struct WLAN_DEV_INFO;
struct BSS_CONTEXT;

// A Probe Request to `destination` (a group address asks every BSS) for the SSID
// element (an empty one asks any BSS): Done, or TransmitRefused when no buffer
// could be had or the transmit path refused the frame.
Status wlanSendProbeRequest(WLAN_DEV_INFO& adapter, const uint8_t* destination, const uint8_t* ssidElement);

// The dispatcher's handler of a received Probe Request of `length` bytes, header
// first: answered only for a BSS the station started or joined as an IBSS.
void wlanRecvProbeRequest(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const uint8_t* frame, size_t length);

// The rate elements of a Probe Response, whole; a length byte of 0 leaves the
// element out.
struct ProbeRateElements {
    uint8_t supported[2 + 12];
    uint8_t extended[2 + 255];
};
// A Probe Response for the current BSS to `destination`; a failure loses it.
void wlanSendProbeResponse(WLAN_DEV_INFO& adapter, const ProbeRateElements& rates, const uint8_t* destination,
                           BSS_CONTEXT* bss);

} // namespace zel
