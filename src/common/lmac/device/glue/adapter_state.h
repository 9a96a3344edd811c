#pragma once
// What the adapter keeps for the device side: the request words and bytes that the
// call-down wrappers and the upcalls set, and the values they remember between
// calls. One member of WLAN_DEV_INFO.
//
// No lock: each field is a plain store by one wrapper or upcall, read by the
// station's power management, receive filter and OID handlers.

#include <cstdint>

namespace zel {

// Bits of DevAdapterState::rxFilterRequest.
namespace rxrequest {
inline constexpr uint32_t BeaconFilter = 1u << 0;  // the device's filter flag 8
inline constexpr uint32_t Promiscuous = 1u << 1;   // the device's filter flag 2
} // namespace rxrequest

// The station's PS-Poll pacing: with nothing pending, only every fourth request
// from the device sends a PS-Poll.
struct PsPollPacing {
    uint32_t word;     // the device's last request
    uint8_t pending;   // a PS-Poll is outstanding
    uint8_t counter;   // requests held back since the last send
    uint8_t failed;    // the PS-Poll-failed mark, cleared with the counter
    uint8_t coexNotice;  // the coexistence PS-Poll notice is enabled
    uint32_t sent;       // PS-Polls the station sent for coexistence
    uint32_t tsfLimit;   // low TSF word after which no PS-Poll is sent
};

struct DevAdapterState {
    uint32_t rxFilterRequest;  // rxrequest bits
    uint8_t btCoexRequest;     // a coexistence request is outstanding
    int32_t rssiTrigger;       // dBm, set by an OID; 0 none
    int32_t rssiLast;          // dBm last compared with the trigger
    uint16_t txPower;          // half dB, as the device last reported it
    uint32_t airTime;          // microseconds of air time of completed frames
    uint8_t radioDisabled;     // aggregation requests are refused while set
    PsPollPacing psPoll;
};

} // namespace zel
