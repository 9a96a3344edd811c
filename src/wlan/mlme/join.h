#pragma once
// Joining a BSS, its beacons, starting a BSS of the station's own and leaving.
// Common thread; no lock.

#include <cstdint>

#include "base/status.h"

namespace zel {

struct WLAN_DEV_INFO;
struct BSSDESCR;
struct NBUF_DESC;
struct SCAN_LIST;

// Joins the BSS and waits up to `timeoutMs` for its Beacon or Probe Response;
// the join confirm follows. Done; BadArgument (no descriptor, a privacy mismatch,
// or the channel could not be set); NoMemory (no current descriptor, or no
// security set-up for the BSS).
Status wlanJoinBss(WLAN_DEV_INFO& adapter, BSSDESCR* bss, uint32_t timeoutMs);
// The dispatcher's Beacon handler; the caller frees the frame.
void wlanRecvBeacon(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);
struct INFO_ELEMENT_SET;
// What a Beacon of the BSS the station joined or started keeps current (time
// stamps, TIM and power save, protection and slot time, WMM parameters, HT
// elements, channel switches, the double-rate mode, the beacon RSSI, the merge of
// independent BSSs, the peers' rates); true when the Beacon is not to be looked
// at further.
bool wlanBeaconLinkUpdate(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, const INFO_ELEMENT_SET& elements);
// The BSS announced a channel switch: the link goes down and the channel stays
// quiet until a BSS is heard on it again.
void wlanChanSwitchTrigger(WLAN_DEV_INFO& adapter);
// Switches the double-rate mode the access point offers on or off.
void wlanKelvoSet(WLAN_DEV_INFO& adapter, uint8_t on);
// The Qz partner entry of a paired BSS in the list, or none.
BSSDESCR* wlanScanListFindPartner(SCAN_LIST& list, const BSSDESCR& bss);

// Starts the BSS the current descriptor describes. Done, BadArgument (privacy
// mismatch, or the channel could not be set), WrongState (security set-up
// failed) or NoMemory.
Status wlanStartBss(WLAN_DEV_INFO& adapter, BSSDESCR* bss);
// Leaves the BSS; with `linkGone` no Deauthentication is sent.
void wlanLeaveBss(WLAN_DEV_INFO& adapter, uint32_t linkGone);

} // namespace zel
