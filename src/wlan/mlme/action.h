#pragma once
// Action frames received: spectrum management, block ack, HT and WMM. The
// dispatcher has checked the category and action; each receiver reads the rest
// of the frame itself. Common thread; no lock.

#include <cstdint>

#include "base/status.h"

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;

Status wlanRecvChanSwitch(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame);
Status wlanRecvAddbaRequest(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame);
Status wlanRecvAddbaResponse(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame);
Status wlanRecvDelba(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame);
Status wlanRecvNotifyChanWidth(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame);
Status wlanRecvAddtsRequest(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame, const uint8_t* bssid);
Status wlanRecvAddtsResponse(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame);
// The 20/40 coexistence report of an associated station on an 11ng channel.
void wlanCoexReport(WLAN_DEV_INFO& adapter);

} // namespace zel
