#pragma once
// The Cisco client extensions' context, its timer and its settings. Attach,
// detach and the timer's set-up run at PASSIVE_LEVEL on NDIS's thread.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;

// Allocates and sets up CCX_INFO and its timer, once the device is attached and
// the adapter's timers are set up; 0, or -1 when there is no memory for them.
int ccxAttach(WLAN_DEV_INFO& adapter);
// Frees the context with the measurement request, the tables and the timer it
// still holds; nothing without one.
void ccxDetach(WLAN_DEV_INFO& adapter);
// Frees the beacon measurement's table with every row's element copy.
void ccxReportTableFree(WLAN_DEV_INFO& adapter);
// PASSIVE_LEVEL. The extensions' own driver timer: the result of osTimerInit,
// -1 without a context.
int ccxTimerInit(WLAN_DEV_INFO& adapter);
// IRQL <= DISPATCH_LEVEL. The timer will not fire for the active request.
void ccxTimerCancel(WLAN_DEV_INFO& adapter);
// PASSIVE_LEVEL. Cancels and frees the timer's NDIS object; -1 without a context.
int ccxTimerFree(WLAN_DEV_INFO& adapter);
// Common thread: the timer's callback; `arg` is the adapter.
void ccxTimerCb(void* arg);

// Receive tasklet. Checks the Cisco management-frame protection element (14
// bytes, followed by the 8-byte MIC) a protected frame ends with; 0, or -1 when it
// does not hold.
int ccxMfpIeCheck(WLAN_DEV_INFO& adapter, const uint8_t* element);

// Common thread. Replaces the preferred access points with the non-zero ones of
// the `count` addresses, in order, at most four.
void ccxPreferredApListSet(WLAN_DEV_INFO& adapter, uint32_t count, const uint8_t (*addresses)[6]);

// Settings the host changes through private OIDs, and small accessors. Any
// driver thread; each tolerates a missing context (a getter then answers 0).
// The mixed-privacy byte; ccxModeCheck is 0 while it is set, else -1.
void ccxModeSet(WLAN_DEV_INFO& adapter, uint8_t mode);
int ccxModeCheck(const WLAN_DEV_INFO& adapter);
// Bit 1 of `flags` sends the type-18 element carrying `value`; bit 8 logs frames.
void ccxProfileFlagsSet(WLAN_DEV_INFO& adapter, uint32_t flags, uint32_t value);
uint32_t ccxProfileFlag1Get(const WLAN_DEV_INFO& adapter);
uint32_t ccxFrameLogEnabled(const WLAN_DEV_INFO& adapter);
void ccxFrameLogEnable(WLAN_DEV_INFO& adapter, uint32_t on);
// The AP-list-received mark the connection poll reads and clears.
void ccxFlagSet(WLAN_DEV_INFO& adapter, uint8_t value);
uint8_t ccxFlagGet(const WLAN_DEV_INFO& adapter);
void ccxAssocStatusSet(WLAN_DEV_INFO* adapter, uint16_t value);
// The CCX reason of an association result's low byte.
uint8_t ccxStatusToReason(uint32_t code);
// The version value the query handler reports.
void ccxVersionValueGet(uint32_t* out);

// Common thread. Tells the host of a flaw in the current BSS's security element:
// one indication for each bit of the mask, with the finding.
void ccxAssocIeIndicateMask(WLAN_DEV_INFO& adapter, uint32_t selector, uint32_t mask);
// One indication of the element (selector 2 RSN, 1 WPA) with one finding bit.
void ccxAssocIeIndicate(WLAN_DEV_INFO& adapter, uint32_t selector, uint32_t bit);

// Common thread. What the scan keeps of a BSS's Cisco elements: stored with its
// descriptor from a Beacon or Probe Response.
struct BSSDESCR;
struct INFO_ELEMENT_SET;
void ccxBssIeStore(WLAN_DEV_INFO& adapter, BSSDESCR& bss, const INFO_ELEMENT_SET& elements);
// Common thread. The Cisco AP element of a Beacon of the current BSS, rebuilt into
// the descriptor's AC parameter element; 0, or -1 when the frame has none of the
// one usable size.
int ccxApIeStore(WLAN_DEV_INFO& adapter, BSSDESCR& bss, const INFO_ELEMENT_SET& elements);
// Common thread. The row of the CCX AP list that knows the BSS, or none.
struct CcxApRow;
const CcxApRow* ccxApListLookup(WLAN_DEV_INFO& adapter, const BSSDESCR& bss);
// Common thread. Takes the traffic-stream metrics interval of a frame's elements.
void ccxTsmIntervalSet(WLAN_DEV_INFO& adapter, const INFO_ELEMENT_SET& elements);
// Common thread. The CCX request elements of a Probe Request (kind 4) or an
// association request (kind 0), and the room they may take.
inline constexpr uint32_t ccxKindProbe = 4;
uint32_t ccxIeSpaceGet(WLAN_DEV_INFO& adapter, uint32_t kind);
class ByteWriter;
void ccxRequestIeBuild(WLAN_DEV_INFO& adapter, ByteWriter& out, uint32_t kind);
// The kind of the association request's CCX elements.
inline constexpr uint32_t ccxKindAssoc = 0;
// Common thread. The CCKM element of a reassociation request to `bssid`, with
// its integrity code; false, with nothing written, when the code cannot be made.
inline constexpr uint32_t ccxCckmIeRoom = 26;
// `securityElement` is the request's WPA or RSN element, whole, as written.
bool ccxCckmIeBuild(WLAN_DEV_INFO& adapter, ByteWriter& out, const uint8_t* bssid, const uint8_t* securityElement);
// Common thread, before an association request. Management-frame protection is
// offered only under a configuration profile: while the OIDs set the privacy
// settings, bit 0 of the active "ccx5FeatureEnable" is cleared, else the
// registry's value is restored.
void ccxMfpFeatureSync(WLAN_DEV_INFO& adapter);
// Common thread. What an association response's Cisco elements set up.
void ccxAssocRespIeApply(WLAN_DEV_INFO& adapter, const INFO_ELEMENT_SET& elements);

} // namespace zel
