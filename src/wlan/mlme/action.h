#pragma once
// Action frames received: spectrum management, block ack, HT and WMM. The
// dispatcher has checked the category and action; each receiver reads the rest
// of the frame itself. Common thread; no lock.

#include <cstdint>

#include "base/status.h"

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;
struct SIB;

Status wlanRecvChanSwitch(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame);
Status wlanRecvAddbaRequest(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame);
Status wlanRecvAddbaResponse(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame);
Status wlanRecvDelba(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame);
Status wlanRecvNotifyChanWidth(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame);
Status wlanRecvAddtsRequest(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame, const uint8_t* bssid);
Status wlanRecvAddtsResponse(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame);
// The 20/40 coexistence report of an associated station on an 11ng channel.
void wlanCoexReport(WLAN_DEV_INFO& adapter);
// What an ADDTS response from the BSS gives the own node: the admitted stream,
// or the Deauthentication of a refusal.
Status wlanAddtsResponseApply(WLAN_DEV_INFO& adapter, SIB* own, const uint8_t* frame, uint32_t length);

// Action frames sent. Common thread. Done; NoNode without a node (or a missing
// argument); WrongState when the station is not in the state the frame needs;
// TransmitRefused when no buffer is left or the transmit path refused it.

// A WMM ADDTS request for an EDCA stream with the caller's rates; every other
// TSPEC field is 0.
struct AddtsRequest {
    uint32_t direction;
    uint32_t psb;
    uint32_t tsid;
    uint16_t nominalMsduSize;
    uint32_t meanDataRate;
    uint32_t minPhyRate;
    uint16_t surplusBandwidth;
};
Status wlanSendAddtsRequest(WLAN_DEV_INFO& adapter, const uint8_t* destination, const AddtsRequest& request);
// A WMM ADDTS request with every TSPEC field the caller's; it is recorded as the
// stream asked for.
struct AddtsTspec {
    uint32_t trafficType;
    uint32_t direction;
    uint32_t tsid;
    uint32_t accessPolicy;
    uint32_t aggregation;
    uint32_t psb;
    uint32_t ackPolicy;
    uint16_t nominalMsduSize;
    uint16_t maxMsduSize;
    uint32_t minServiceInterval;
    uint32_t maxServiceInterval;
    uint32_t inactivityInterval;
    uint32_t suspensionInterval;
    uint32_t serviceStartTime;
    uint32_t minDataRate;
    uint32_t meanDataRate;
    uint32_t peakDataRate;
    uint32_t burstSize;
    uint32_t delayBound;
    uint32_t minPhyRate;
    uint16_t surplusBandwidth;
};
Status wlanSendAddtsRequestTspec(WLAN_DEV_INFO& adapter, const uint8_t* destination, SIB* node,
                                 const AddtsTspec& tspec);
// The WMM DELTS of the admitted stream; the stream's records are cleared once sent.
Status wlanSendDelts(WLAN_DEV_INFO& adapter, const uint8_t* destination, SIB* node);
// The SM Power Save action frame to the BSS: on (static or dynamic) or off.
Status wlanSendSmPowerSave(WLAN_DEV_INFO& adapter, uint32_t enable);
// The 20/40 BSS Coexistence frame: the information byte and at most 14 channels.
inline constexpr uint32_t coexChannelsMax = 14;
Status wlanSendCoexMgmt(WLAN_DEV_INFO& adapter, uint8_t information, uint8_t regulatoryClass, uint32_t count,
                        const uint8_t* channels);
// The BlockAckReq control frame for the node's TID; TransmitRefused without a buffer.
Status wlanBarBuild(WLAN_DEV_INFO& adapter, SIB* node, uint32_t tid, uint16_t startSeq, NBUF_DESC** out);

} // namespace zel
