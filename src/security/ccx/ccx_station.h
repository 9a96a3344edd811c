#pragma once
// What the MAC management and connection services ask of the Cisco client
// extensions: the frame log, management-frame protection, measurements, the AP
// list and preferred APs, traffic-stream admission, roam records and reports.
// Common thread unless a declaration says otherwise; no lock.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;
struct BSSDESCR;
struct SCAN_LIST;

// Copies a received (transmitted 0) or sent (1) management frame to the log.
void ccxFrameLogIndicate(WLAN_DEV_INFO& adapter, const uint8_t* frame, uint32_t length, uint32_t transmitted);
// Writes the integrity element of a protected management frame (14 bytes) behind
// its first `length` bytes: the frame's own frame control with the retry, power
// and more-data bits cleared and the protected bit set, and the current BSSID.
void ccxMfpIeAdd(WLAN_DEV_INFO& adapter, uint8_t* frame, uint32_t length);
// A power change a measurement asked for is done.
void ccxMeasPowerDone(WLAN_DEV_INFO& adapter, int status, uint32_t value, uint32_t flag);
// Milliseconds left of a pending radio measurement; 0 none.
uint32_t ccxMeasRemainingTime(const WLAN_DEV_INFO& adapter);
// Re-arms the measurement timer after a background channel.
void ccxMeasTimerArm(WLAN_DEV_INFO& adapter);

// Marks the list's entries the AP list knows, and ranks preferred APs.
void ccxApListMark(WLAN_DEV_INFO& adapter, SCAN_LIST& list, const BSSDESCR* current);
void ccxPreferredApRank(WLAN_DEV_INFO& adapter, SCAN_LIST& list);
// Whether the entry qualifies for selection; adds to its selection trace.
bool ccxBssQualify(WLAN_DEV_INFO& adapter, BSSDESCR& entry, const BSSDESCR* current);
// The user priority of an admitted traffic stream; 0 none.
uint32_t ccxTsPriorityGet(const WLAN_DEV_INFO& adapter);
// Whether the entry can admit the running traffic stream.
bool ccxBssAdmitCheck(WLAN_DEV_INFO& adapter, const BSSDESCR& entry);
// One traffic-stream metrics tick of the poll; sends a due report.
void ccxTsmPollTick(WLAN_DEV_INFO& adapter);
// Traffic streams. Common thread. Records a WMM TSPEC element (whole, id first)
// for user priority 6 or 7 as asked for (ccxTspecRequested) or admitted
// (ccxTspecAdmitted); -1 for no element, rates below 1,000 or another priority.
inline constexpr uint32_t ccxTspecRequested = 1;
inline constexpr uint32_t ccxTspecAdmitted = 2;
int ccxTspecRecord(WLAN_DEV_INFO& adapter, uint32_t userPriority, const uint8_t* element, uint32_t kind);
// Writes the 63-byte WMM TSPEC element of the recorded stream (priority 6 when
// fromUp6, else 7) at `out`; the end of what was written.
inline constexpr uint32_t wmmTspecElementBytes = 63;
uint8_t* wmmTspecIeBuild(WLAN_DEV_INFO& adapter, uint8_t* out, uint32_t unused, uint32_t fromUp6);
void ccxTspecFlagsClear(WLAN_DEV_INFO& adapter);
// The metrics report's timing and accumulation, and the report itself.
void ccxTsmTick(WLAN_DEV_INFO& adapter);
bool ccxTsmTickDue(const WLAN_DEV_INFO& adapter);
void ccxTsmTickReset(WLAN_DEV_INFO& adapter);
void ccxTsmReset(WLAN_DEV_INFO& adapter);
void ccxTsmReportSend(WLAN_DEV_INFO& adapter);
// The roam check's RSSI threshold, raised to the configured minimum.
int32_t ccxRssiThresholdApply(WLAN_DEV_INFO& adapter, int32_t threshold);
// Forgets the AP list, its marks on the scan list and its roam threshold.
void ccxApListFree(WLAN_DEV_INFO& adapter);
// Counts a roam to the current BSS for the traffic-stream metrics.
void ccxRoamCountUpdate(WLAN_DEV_INFO& adapter, uint32_t count);

// The previous AP: records the current BSS with the reason, and reads the reason.
void ccxPrevApRecord(WLAN_DEV_INFO& adapter, uint32_t reason);
// The transmit completion: the location service's share of a sent frame, and the
// queue delay of a data frame for the traffic-stream metrics, each when on.
void ccxLocationTxDone(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);
void ccxTxDelayRecord(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);
// The CCKM key state, forgotten when the link goes down.
void ccxCckmStateClear(WLAN_DEV_INFO& adapter);
uint32_t ccxPrevApReasonGet(const WLAN_DEV_INFO& adapter);
// Common thread. A disassociation, sent or received: the previous AP recorded
// and the radio-measurement request in progress ended.
void ccxDisassocRecord(WLAN_DEV_INFO& adapter);
// Outcomes of a connect: a network-EAP failure, an association done (0) or
// reassociation done (1), the roam report after a refusal.
void ccxAuthFailedCb(WLAN_DEV_INFO& adapter, const uint8_t* peer, uint16_t status);
void ccxAssocDone(WLAN_DEV_INFO& adapter, uint32_t reassociation);
void ccxRoamReportIndicate(WLAN_DEV_INFO& adapter);
// A key was installed by the key OIDs: the roam report of an associated station
// whose link is secured goes out.
void ccxKeyPlumbed(WLAN_DEV_INFO& adapter);
// The keep-alive frame of the poll's roam tick.
void ccxKeepAliveSend(WLAN_DEV_INFO& adapter);

} // namespace zel
