#pragma once
// What a node (SIB) keeps of its last association exchange. Common thread.

#include <cstdint>

namespace zel {

// The longest (Re)Association Request or Response the station sends or keeps.
inline constexpr uint32_t assocFrameMax = 512;

struct SIB_ASSOC {
    // The last request sent and response received (or, as the access point, the
    // peer's request and the station's answer), whole frames.
    uint8_t request[assocFrameMax];
    uint16_t requestLength;
    uint8_t requestReassoc;
    uint8_t response[assocFrameMax];
    uint16_t responseLength;
    uint8_t responseReassoc;
    uint16_t decompressionSlot;  // keySlotNone when the node has none
    uint8_t compression;         // compression is set up for the node
    uint8_t cckm;                // the node roams with the Cisco key management
    uint8_t securityPending;     // the peer associated and its keys are still to come
};

// What the station, as the access point of a BSS it started, has seen of the
// stations that associated: what some of them lack, for protection and rates.
struct BSS_PEER_MARKS {
    uint32_t nonKelvoSinceMs;  // up-time of the last station without double rate
    uint8_t nonKelvo[4];
    uint8_t nonKelvo2[2];      // without the second double-rate mode
    uint8_t longSlot;          // a station without Short Slot Time
    uint8_t longPreamble;      // a station without Short Preamble
    uint8_t nonErp;            // an 11b station on an 11g or 11ng channel
};

} // namespace zel
