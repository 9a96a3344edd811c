#pragma once
// Connection services: between the OID handlers above and the MLME below. They
// remember what the user asked for, run the connect sequence one MLME request at
// a time (scan, join, authenticate, associate), keep the scan list a BSS is
// chosen from, and drive it all from the 100 ms poll.
//
// Everything runs on the common thread (OID requests, driver timers and SME
// callbacks all run there), so the context has no lock. powerSet takes the power
// lock itself: no caller may hold it. Requests that find a step outstanding
// answer Busy and are tried again by a later poll; Accepted means the result
// follows through an SME callback.

#include <cstdint>

#include "base/status.h"
#include "wlan/channel/channel.h"

namespace zel {

struct WLAN_DEV_INFO;
struct WLAN_CHANNEL;
struct SCAN_LIST;
struct SSID_LIST;
struct SsidElement;
struct BSSDESCR;

// ---- Context and requests ---------------------------------------------------

// For the bench's trace: the steps an operation word still holds ("idle",
// "scan", "connect-scan", "join", "auth+assoc", ...).
const char* cservOperationName(uint32_t operation);

// The connection-services scan list; none before the station starts.
SCAN_LIST* cservScanList(WLAN_DEV_INFO& adapter);
// Keeps a copy of the profile to connect with again after a resume.
void cservProfileSave(WLAN_DEV_INFO& adapter, const SSID_LIST& profile);

// Starts a scan for the operation bits (Scan is added): Accepted, Busy,
// WrongState (no channel order, or the device would not listen), or the scan's
// refusal.
Status cservScanStart(WLAN_DEV_INFO& adapter, uint32_t scanType, uint32_t operationBits, uint8_t seenOnly);
// A connect scan counted against the request limit.
Status cservScanRequest(WLAN_DEV_INFO& adapter, uint32_t scanType, uint8_t seenOnly);
// Authentication, then association, with the current BSS.
Status cservAuthRequest(WLAN_DEV_INFO& adapter);
// Association with the current BSS.
Status cservAssocRequest(WLAN_DEV_INFO& adapter, uint32_t timeoutMs, uint16_t listenInterval);
// Joins the current BSS descriptor again.
Status cservRejoin(WLAN_DEV_INFO& adapter);
// A Deauthentication to the current BSSID, reason 2.
void cservDeauthCurrent(WLAN_DEV_INFO& adapter);
// The algorithm to authenticate with: 128 network EAP, 1 shared key, 0 open.
uint16_t cservAuthAlgorithm(const WLAN_DEV_INFO& adapter);
// Stops any scan of connection services and of the MLME, and restores the power
// state a background scan changed.
void cservScanAbort(WLAN_DEV_INFO& adapter);
// Whether a radio measurement of `dwellMs` may stretch the background step.
bool cservScanExtend(WLAN_DEV_INFO& adapter, uint32_t dwellMs);
// The reason of the running background scan (1 periodic, 2 other), else 0.
uint32_t cservScanType(const WLAN_DEV_INFO& adapter);
// The beacon path found the former BSS lost: the next poll reselects.
void cservFormerBssLost(WLAN_DEV_INFO& adapter);
// Any thread (receive, send and action paths): the time of the latest activity.
void cservStampActivity(WLAN_DEV_INFO& adapter);
// Any thread. Traffic recent enough that a background scan should wait.
bool cservRecentTraffic(const WLAN_DEV_INFO& adapter);
// Mode 0 reloads the link watch, mode 1 only when it is not running.
void cservPollCountdownReset(WLAN_DEV_INFO& adapter, uint32_t mode);
// The wireless-mode bit of an ad hoc band number (0 11b, 2 Kelvo A, 3 11g, 4 Kelvo
// G, 5 none, anything else 11a). Any thread.
WlanModes cservModeToBit(uint32_t mode);

// Connects with the profile: disconnects first, then joins a listed BSS or scans.
void cservConnect(WLAN_DEV_INFO& adapter, const SSID_LIST& profile, uint32_t delayedIndication, uint8_t seenOnly);
// Joins the best listed BSS for the profile, or starts a connect scan.
Status cservJoinOrScan(WLAN_DEV_INFO& adapter, uint8_t seenOnly);
// Drops the connection. With `delayedIndication` the OS hears of it only when
// the link watch runs down; without `keepBss` (and always for an independent
// BSS) the BSS leaves the scan list; `leaveArg` set: the link is already gone,
// no Deauthentication is sent.
void cservLinkDown(WLAN_DEV_INFO& adapter, uint32_t delayedIndication, uint32_t keepBss, uint32_t leaveArg);
// Traffic of the BSS: keeps the link watch from running down, or tells the OS of
// the connection.
void cservLinkUp(WLAN_DEV_INFO& adapter);

// Starts a background scan (reason 1 periodic, 2 other), one channel at a time
// while the station stays associated: Accepted, Busy, WrongState (not allowed
// now; the poll retries), TransmitRefused (the power change failed).
Status cservBackgroundScanStart(WLAN_DEV_INFO& adapter, uint32_t reason);
// One channel of a background scan: Done (the scan follows the power change),
// WrongState, Busy or TransmitRefused.
Status cservBkScanChannel(WLAN_DEV_INFO& adapter, WLAN_CHANNEL* channel, uint32_t passive);

// ---- BSS selection, join, independent BSS and roaming -----------------------

// Called for every entry of a selection walk.
using CservEntryCallback = void (*)(WLAN_DEV_INFO& adapter, BSSDESCR& entry);
inline constexpr int16_t cservNoSelection = -1;
inline constexpr int16_t cservWalked = -100;
// Chooses the best entry of the list for the BSS type (1 infrastructure, 2
// independent, 3 any), the SSIDs and the BSSID filter (none for any), and moves it
// to the head: 0, or cservNoSelection. With a callback only walks the entries:
// cservWalked.
int16_t cservSelectBss(WLAN_DEV_INFO& adapter, SCAN_LIST* list, uint32_t bssType, const SSID_LIST* ssids,
                       const uint8_t* bssid, CservEntryCallback callback);
// Selects over the connection-services list and joins the winner; false when none.
bool cservJoinBest(WLAN_DEV_INFO& adapter);
// Joins or reassociates to the entry: Done (already there), Accepted, or the
// join's refusal.
Status cservJoinBss(WLAN_DEV_INFO& adapter, BSSDESCR& entry);
// Starts an independent BSS with the SSID: Done, BadArgument (refused), or the
// start's refusal.
Status cservStartIbss(WLAN_DEV_INFO& adapter, const SsidElement& ssid, SCAN_LIST& list);
// A locally administered individual BSSID for a new independent BSS.
void cservRandomBssid(WLAN_DEV_INFO& adapter, uint8_t* bssid);
// The once-a-second roam decision of an associated station.
void cservRoamCheck(WLAN_DEV_INFO& adapter);
// Copies the own node's RSSI average into the list entry of the current BSS.
void cservCurrentRssiUpdate(WLAN_DEV_INFO& adapter);
// Clears penalty marks older than the penalty period.
void cservPenaltyAge(WLAN_DEV_INFO& adapter);
// Whether channel mode flags fit the enabled wireless modes.
bool cservBandAllowed(Flags<ChanFlag> channelFlags, WlanModes wirelessModes);
// The score tables' interpolation: points with x falling.
struct CservPoint {
    int32_t x;
    int32_t y;
};
int32_t cservInterpolate(const CservPoint* points, uint32_t count, int32_t x);

// ---- SME callbacks, poll and beacon misses ----------------------------------

// The driver timer of the station poll, every 100 ms.
void cservPollTimer(WLAN_DEV_INFO& adapter);
// One poll tick.
void cservPollFunction(WLAN_DEV_INFO& adapter);
// A beacon was missed: probe the access point, or give the link up.
void cservBmissNotify(WLAN_DEV_INFO& adapter);
// Marks the current BSS bad and roams, or disconnects.
void cservReselect(WLAN_DEV_INFO& adapter);
// What every successful association, reassociation or independent join shares.
void cservConnected(WLAN_DEV_INFO& adapter);

// The SME callbacks connection services register with the MLME.
void staSmeAuthCallback(WLAN_DEV_INFO& adapter, const uint8_t* peer, uint16_t algorithm, uint16_t status,
                        uint8_t timedOut);
void staSmeDeauthIndCallback(WLAN_DEV_INFO& adapter, const uint8_t* peer, uint16_t reason);
void staSmeAssocCallback(WLAN_DEV_INFO& adapter, uint16_t status, uint8_t timedOut);
void staSmeReassocCallback(WLAN_DEV_INFO& adapter, uint16_t status, uint8_t timedOut);
void staSmeDisassocCallback(WLAN_DEV_INFO& adapter, const uint8_t* peer, uint16_t reason);
void staSmeDisassocIndCallback(WLAN_DEV_INFO& adapter, const uint8_t* peer, uint16_t reason);
void staSmePowerMgtCallback(WLAN_DEV_INFO& adapter, int status, uint32_t value);
void staSmeScanCallback(WLAN_DEV_INFO& adapter, SCAN_LIST* list, uint32_t status, uint32_t aborted, uint32_t merged);
void staSmeJoinCallback(WLAN_DEV_INFO& adapter, uint32_t status);
void staSmeStartCallback(WLAN_DEV_INFO& adapter, uint32_t status);
void staSmeRssiCallback(WLAN_DEV_INFO& adapter, uint8_t rssi);

} // namespace zel
