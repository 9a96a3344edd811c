// What the dispatcher reaches beyond the scan: the exchanges of a join, the
// action frames and the Cisco frame log, each taking the frame and doing nothing.

#include "security/ccx/ccx.h"
#include "security/ccx/ccx_station.h"
#include "wlan/cserv/cserv.h"
#include "wlan/mlme/action.h"
#include "wlan/mlme/assoc.h"
#include "wlan/mlme/auth.h"
#include "wlan/mlme/deauth.h"
#include "wlan/mlme/probe.h"

namespace zel {

// Reports the log as on, so a caller that asks before logging goes on to ccxFrameLogIndicate,
// which discards the frame.
uint32_t ccxFrameLogEnabled(const WLAN_DEV_INFO&) { return 1; }
void ccxFrameLogIndicate(WLAN_DEV_INFO&, const uint8_t*, uint32_t, uint32_t) {}
void cservStampActivity(WLAN_DEV_INFO&) {}
void wlanRecvProbeRequest(WLAN_DEV_INFO&, BSS_CONTEXT*, const uint8_t*, size_t) {}
// Done is returned whatever the frame or its length, and no node or adapter state changes, so an
// exchange never advances here. The signature has to match the declaration in the header: a
// different parameter list would define another overload and leave the declared function
// unresolved at link time.
Status wlanRecvAuth1(WLAN_DEV_INFO&, BSS_CONTEXT*, const uint8_t*, uint16_t) { return Status::Done; }
Status wlanRecvAuth2(WLAN_DEV_INFO&, const uint8_t*, uint16_t) { return Status::Done; }
Status wlanRecvAuthShared3(WLAN_DEV_INFO&, BSS_CONTEXT*, const uint8_t*, uint16_t, uint8_t) { return Status::Done; }
Status wlanRecvAuth4(WLAN_DEV_INFO&, const uint8_t*, uint16_t) { return Status::Done; }
// The trailing byte, 0 or 1 in the exchange target's calls, is ignored, so both values end alike.
Status wlanRecvAssocResponse(WLAN_DEV_INFO&, const uint8_t*, uint16_t, uint8_t) { return Status::Done; }
Status wlanRecvAssocRequest(WLAN_DEV_INFO&, BSS_CONTEXT*, const uint8_t*, uint16_t, uint8_t) { return Status::Done; }
Status wlanRecvDeauth(WLAN_DEV_INFO&, BSS_CONTEXT*, const uint8_t*, uint16_t) { return Status::Done; }
Status wlanRecvDisassoc(WLAN_DEV_INFO&, BSS_CONTEXT*, const uint8_t*, uint16_t) { return Status::Done; }
Status wlanRecvChanSwitch(WLAN_DEV_INFO&, const NBUF_DESC&) { return Status::Done; }
Status wlanRecvAddbaRequest(WLAN_DEV_INFO&, const NBUF_DESC&) { return Status::Done; }
Status wlanRecvAddbaResponse(WLAN_DEV_INFO&, const NBUF_DESC&) { return Status::Done; }
Status wlanRecvDelba(WLAN_DEV_INFO&, const NBUF_DESC&) { return Status::Done; }
Status wlanRecvNotifyChanWidth(WLAN_DEV_INFO&, const NBUF_DESC&) { return Status::Done; }
// The extra pointer is never dereferenced, so null would do here as well.
Status wlanRecvAddtsRequest(WLAN_DEV_INFO&, const NBUF_DESC&, const uint8_t*) { return Status::Done; }
Status wlanRecvAddtsResponse(WLAN_DEV_INFO&, const NBUF_DESC&) { return Status::Done; }

} // namespace zel
