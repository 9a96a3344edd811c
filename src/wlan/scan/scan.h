#pragma once
// The MLME scan: a channel order visited one channel at a time, listening or
// probing on each for a dwell, every Beacon and Probe Response heard turned into
// an entry of the adapter's scan list, then home and the scan confirm. A
// background scan fills a list of its own, merged into the main one at the end.
//
// The own node's operation word holds its scan bit while a scan runs; only the
// scan sets and clears it.
//
// Everything here runs on the common thread: the MLME timer (kind 4) expires into
// the common thread's list and received frames are handled there. No lock.

#include <cstdint>
#include <span>

#include "base/status.h"

namespace zel {

struct WLAN_DEV_INFO;
struct WLAN_CHANNEL;
struct WLAN_CHANNEL_LIST;
struct SCAN_CHAN_ORDER;
struct SSID_LIST;
struct NBUF_DESC;
struct INFO_ELEMENT_SET;

// The scan type that listens on every channel.
inline constexpr uint32_t scanTypePassive = 1;
// The BSS-type filter that takes any BSS.
inline constexpr uint32_t scanAnyBss = 3;

// Starts a scan, or goes on with an interrupted one: Done when the first step
// went well, BadArgument when it failed, Busy while a scan runs, WrongState when no
// list can be had or a fresh scan has no channel order. The order is taken over
// (the caller's pointer is cleared). Times are in milliseconds.
Status wlanScanRequest(WLAN_DEV_INFO& adapter, uint32_t bssTypeFilter, const uint8_t* bssid, const SSID_LIST* ssids,
                       uint32_t scanType, SCAN_CHAN_ORDER*& order, uint32_t activeDwell, uint32_t activeTimer,
                       uint32_t passiveDwell, uint32_t passiveTimer, bool background);

// What a step did besides Done and a failed channel change's status.
inline constexpr int32_t scanStepRearmed = 30;
// One step of the scan: first is 1 when the request starts it. Also the MLME
// timer's scan kind, and the Probe Response and Beacon handlers, with first 0.
// Returns 0, scanStepRearmed when it waits out the rest of the dwell, or the
// status of a failed channel change (the scan still runs).
int32_t wlanScanStep(WLAN_DEV_INFO& adapter, uint32_t first);
// Ends the scan: home, merge, scan confirm, list emptied.
void wlanScanComplete(WLAN_DEV_INFO& adapter, uint32_t aborted, uint32_t status);
void wlanScanAbort(WLAN_DEV_INFO& adapter);

// The dispatcher's handler of a received Probe Response; the caller frees the frame.
void wlanRecvProbeResponse(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);
struct SCAN_LIST;
struct BSSDESCR;
// A descriptor of a frame heard while scanning into the list, with the frame's
// elements and, for a Qz pair, its partner.
void wlanScanInsert(WLAN_DEV_INFO& adapter, SCAN_LIST& list, BSSDESCR& descr, std::span<const uint8_t> ies,
                    bool keepRssi);
// One more entry per SSID of an SSID-list element (whole, id first), each with the
// security its entry names; false when the element is too short for a count.
bool wlanScanSsidListTake(WLAN_DEV_INFO& adapter, SCAN_LIST& list, BSSDESCR& descr, const uint8_t* element,
                          std::span<const uint8_t> ies);
// False when a frame's HT Information names another primary channel than the
// current one.
bool wlanHtInfoChanCheck(WLAN_DEV_INFO& adapter, const INFO_ELEMENT_SET& elements);

// The plain scan order of a channel list: 2.4 GHz first, then 5 GHz, without the
// excluded channels (with seenOnly, only channels a BSS was heard on). Done;
// Failed without a list; NoMemory.
Status wlanInitScanList(WLAN_DEV_INFO& adapter, WLAN_CHANNEL_LIST* channels, SCAN_CHAN_ORDER*& out, bool seenOnly);
// An order of one channel. Done; Failed without a channel (the empty order is
// still handed out, for the caller to free); NoMemory.
Status wlanScanChanListOne(WLAN_CHANNEL* channel, SCAN_CHAN_ORDER*& out);
// Builds the background order (channels of known BSSs first) into the
// connection-services context and returns the first channel to scan.
WLAN_CHANNEL* wlanScanMode(WLAN_DEV_INFO& adapter);

} // namespace zel
