#pragma once
// IAPP frames: the Cisco management messages carried in SNAP-encapsulated data
// frames between the station and its access point.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;

// Any driver thread. Builds one IAPP frame around `payload` and sends it: as an
// 802.3 frame through the data path, or with `fourAddress` as an 802.11 data frame
// through the power-save gate. The transmit path's result, or -1.
int ccxFrameSend(WLAN_DEV_INFO& adapter, const uint8_t* iappSource, uint8_t type, const uint8_t* payload,
                 uint32_t payloadLength, uint8_t subtype, const uint8_t* frameDestination, const uint8_t* frameSource,
                 const uint8_t* iappDestination, uint16_t protocolId, uint32_t fourAddress);

} // namespace zel
