#pragma once
// IAPP: the control messages Cisco access points and clients carry inside data
// frames, under the SNAP header AA AA 03 00 40 96 and a 16-byte IAPP header. The
// one sender every CCX message goes through, the receive dispatcher, and the
// small messages: link test, AP list, failed-AP and previous-AP reports, and the
// host's location request and response.
//
// Every entry runs on the common thread: the receive tasklet is one of its
// deferred calls, OIDs and MLME callbacks run there too. The link-test completion
// runs on the transmit-completion path and touches only its own counter.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;

namespace iapp {
inline constexpr uint32_t headerLength = 16;
inline constexpr uint32_t snapLength = 8;
inline constexpr uint32_t ethernetHeaderLength = 14;

// Message types.
inline constexpr uint8_t TypePrevAp = 0x30;
inline constexpr uint8_t TypeRadioMeasurement = 0x32;
inline constexpr uint8_t TypeApList = 0x33;
inline constexpr uint8_t TypeFailedAp = 0x40;
inline constexpr uint8_t TypeLinkTest = 0x41;
inline constexpr uint8_t TypeLocation = 0x61;
} // namespace iapp

// Any driver thread. Builds one IAPP frame around `payload` and sends it: as an
// 802.3 frame through the data path, or with `fourAddress` as an 802.11 data frame
// through the power-save gate. The transmit path's result, or -1 when the frame
// could not be built or sent.
int ccxFrameSend(WLAN_DEV_INFO& adapter, const uint8_t* iappSource, uint8_t type, const uint8_t* payload,
                 uint32_t payloadLength, uint8_t subtype, const uint8_t* frameDestination, const uint8_t* frameSource,
                 const uint8_t* iappDestination, uint16_t protocolId, uint32_t fourAddress);

// Receive tasklet. An 802.3 frame carrying the Cisco SNAP header, with the SNAP
// protocol id where the length field was and the data pointer behind the SNAP
// header; `ethernetHeader` is the frame's first byte. The frame is left as it was
// passed. 0, or -1 for a frame that is refused.
int ccxIappRx(WLAN_DEV_INFO& adapter, NBUF_DESC& frame, const uint8_t* ethernetHeader);
// Transmit completion of a link-test reply: keeps its attempts; 1.
uint32_t ccxIappTxDoneCb(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);

// The failed-AP table. Add: 0, or 2 when all rows are taken.
int ccxFailedApAdd(WLAN_DEV_INFO& adapter, const uint8_t* bssid, const uint8_t* ssidElement, uint32_t reason);
// Clears the row of the BSSID, if any.
void ccxFailedApFind(WLAN_DEV_INFO& adapter, const uint8_t* bssid);
void ccxFailedApListClear(WLAN_DEV_INFO& adapter);
// Reports every failed AP to the current one, `newAp`, and empties the table.
void ccxFailedApReport(WLAN_DEV_INFO& adapter, const uint8_t* newAp);
int ccxFailedApReportSend(WLAN_DEV_INFO& adapter, const uint8_t* bssid, uint16_t reason);
// The private OIDs that tell of a network-EAP failure; NDIS status of the set.
uint32_t ccxAuthFailureSet(WLAN_DEV_INFO& adapter, const void* buffer, uint32_t length, uint32_t* needed);
uint32_t ccxAuthFailureSet2(WLAN_DEV_INFO& adapter, const void* buffer, uint32_t length, uint32_t* needed);

// The previous-AP report to the current AP, once per disassociation.
int ccxPrevApReportSend(WLAN_DEV_INFO& adapter);

// The host's location request (subtype byte, u16 length at 2, payload from 4, of
// `length` bytes in all), and the response indicated back to it.
int ccxLocationRequestSend(WLAN_DEV_INFO& adapter, const uint8_t* buffer, uint32_t length);
// `length` is what arrived from the IAPP header on.
void ccxLocationResponseIndicate(WLAN_DEV_INFO& adapter, const uint8_t* iappHeader, uint32_t length);

// Receive tasklet; `payload` follows the IAPP header and holds `length` bytes.
void ccxApListRx(WLAN_DEV_INFO& adapter, uint8_t subtype, const uint8_t* payload, uint32_t length);
// Receive tasklet. The frame's data starts at the IAPP header, followed by
// `payloadLength` bytes; the reply is written over the request's payload.
void ccxLinkTestRx(WLAN_DEV_INFO& adapter, uint8_t subtype, NBUF_DESC& frame, uint32_t payloadLength,
                   const uint8_t* ethernetHeader);

} // namespace zel
