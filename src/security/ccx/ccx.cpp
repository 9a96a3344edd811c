// The Cisco client extensions' context: its life with the adapter, the one CCX
// timer the radio-measurement engine drives, and the settings and small accessors
// the OIDs and the station use.

#include "security/ccx/ccx.h"

#include <cstring>

#include "base/rules.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/stats.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "security/ccx/ccx_info.h"
#include "security/ccx/measurement.h"

namespace zel {
namespace {

// Creates the adapter's CCX_INFO, hangs it on adapter.pCcxInfo and tears it down again; the
// functions that need it look it up through context() and do nothing, or return a fixed answer,
// when it is null. One timer serves the active measurement request, and the request's timerState
// tells ccxTimerCb whether to run the measurement, retry the channel or check progress. Cancelling
// or freeing the timer sets that state to None, so a callback that still arrives finds nothing to
// do. The remaining functions store or read settings, some in the context and the mixed-privacy
// byte in the adapter's active configuration.
constexpr uint32_t ccxVersionValue = 2;

// The CCX reason of an association result, by ranges of its low byte; any other
// result has reason 0.
struct ReasonRange {
    uint8_t first;
    uint8_t last;
    uint8_t reason;
};
// The ranges do not overlap, so their order does not affect the result. A low byte of 2 falls
// between the entries and gets reasonOther.
constexpr ReasonRange reasonRanges[] = {
    {0, 0, 5},
    {1, 1, 19},
    {3, 3, 3},
    {200, 203, 3},
};
constexpr uint8_t reasonOther = 0;

// Null before ccxAttach, after ccxDetach and after a failed attach, so callers test the result.
CCX_INFO* context(const WLAN_DEV_INFO& adapter) { return adapter.pCcxInfo; }

void requestFree(CCX_MEAS_REQUEST* request)
{
    for (CCX_MEAS_ITEM* item = request->firstItem; item;) {
        // The link is read before the item is freed, because it lives inside that memory.
        CCX_MEAS_ITEM* next = item->next;
        osMemFree(item, sizeof(CCX_MEAS_ITEM));
        item = next;
    }
    osMemFree(request, sizeof(CCX_MEAS_REQUEST));
}

// What the measurements still hold: the active request and both tables.
void contextFree(WLAN_DEV_INFO& adapter, CCX_INFO& ccx)
{
    if (ccx.activeRequest) {
        requestFree(ccx.activeRequest);
        ccx.activeRequest = nullptr;
    }
    if (ccx.frameTable) {
        osMemFree(ccx.frameTable, sizeof(CCX_FRAME_ROW) * ccxFrameTableRows);
        ccx.frameTable = nullptr;
        ccx.frameRowCount = 0;
    }
    // Finds the table through adapter.pCcxInfo, so the context must still be attached at this
    // point.
    ccxReportTableFree(adapter);
    adapter.ccxBusy.beaconMeas = 0;
    if (ccx.locRequest) {
        // The block's size varies, so the size kept beside the pointer is the one to free it with.
        osMemFree(ccx.locRequest, ccx.locRequestBytes);
        ccx.locRequest = nullptr;
    }
    adapter.ccxBusy.locationBurst = 0;
}

bool isZero(const uint8_t (&address)[6])
{
    for (uint8_t b : address)
        if (b)
            return false;
    return true;
}

} // namespace

int ccxAttach(WLAN_DEV_INFO& adapter)
{
    auto block = OsBlock<CCX_INFO>::allocateZeroed();
    if (!block)
        return -1;
    CCX_INFO* ccx = block.get();
    // Published early because ccxTimerInit looks the context up through the adapter. The block
    // still owns the memory until release() below, so the failure path has to take the pointer
    // back before returning.
    adapter.pCcxInfo = ccx;
    ccx->version = ccxVersion;

    // Channel load and the noise histogram need a cycle counter that advances.
    ZelMibCycleCounts first{};
    // Both start at zero, so if the reads deliver nothing they compare equal and the counter is
    // taken as stopped.
    ZelMibCycleCounts second{};
    devMibCycleCountsGet(adapter.glue, &first);
    devMibCycleCountsGet(adapter.glue, &second);
    ccx->cycleCounterRunning = first.cycles != second.cycles ? 1 : 0;
    ccx->apListReceived = 0;

    // The adapter's timers were set up before the context existed, so the CCX
    // timer gets its NDIS object here.
    if (ccxTimerInit(adapter) != 0) {
        adapter.pCcxInfo = nullptr;
        return -1;
    }
    adapter.pCcxInfo = block.release();  // ccxDetach frees it
    return 0;
}

void ccxDetach(WLAN_DEV_INFO& adapter)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx)
        return;
    contextFree(adapter, *ccx);
    // Normally freed with the adapter's timers already; the memory must not go
    // with a timer object still in it.
    osTimerFree(ccx->measTimer);
    // Cleared only after contextFree, which still reaches the beacon table through this pointer.
    adapter.pCcxInfo = nullptr;
    osMemFree(ccx, sizeof(CCX_INFO));
}

// Clears the pointer and the count after freeing, so a second call returns at the first test.
void ccxReportTableFree(WLAN_DEV_INFO& adapter)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx || !ccx->beaconTable)
        return;
    // Every row position, not only those in use: a row may keep a copy past the count.
    for (uint32_t i = 0; i < ccxBeaconTableRows; ++i)
        if (uint8_t* copy = ccx->beaconTable[i].ieCopy)
            osMemFree(copy, ccxBeaconIeCopyBytes);
    osMemFree(ccx->beaconTable, sizeof(CCX_BEACON_ROW) * ccxBeaconTableRows);
    ccx->beaconTable = nullptr;
    ccx->beaconRowCount = 0;
}

int ccxTimerInit(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    CCX_INFO* ccx = context(adapter);
    if (!ccx)
        return -1;
    return osTimerInit(adapter, ccx->measTimer, ccxTimerCb, false);
}

void ccxTimerCancel(WLAN_DEV_INFO& adapter)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    CCX_INFO* ccx = context(adapter);
    if (!ccx)
        return;
    // The state is cleared before the timer is cancelled: a callback that runs anyway then reads
    // None and starts no measurement step.
    if (ccx->activeRequest)
        ccx->activeRequest->timerState = MeasTimerState::None;
    osTimerCancel(ccx->measTimer);
}

int ccxTimerFree(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    CCX_INFO* ccx = context(adapter);
    if (!ccx)
        return -1;
    if (ccx->activeRequest)
        ccx->activeRequest->timerState = MeasTimerState::None;
    osTimerCancel(ccx->measTimer);
    return osTimerFree(ccx->measTimer);
}

void ccxTimerCb(void* arg)
{
    assertPassiveLevel(ZEL_HERE);
    auto* adapter = static_cast<WLAN_DEV_INFO*>(arg);
    CCX_INFO* ccx = adapter ? context(*adapter) : nullptr;
    CCX_MEAS_REQUEST* request = ccx ? ccx->activeRequest : nullptr;
    if (!request)
        return;
    // The state is taken and cleared before the dispatch, so a new state set by the functions
    // called below is not overwritten. The request is not touched again after those calls return.
    const MeasTimerState state = request->timerState;
    request->timerState = MeasTimerState::None;
    switch (state) {
    case MeasTimerState::Run:
        request->resumed = 1;
        ccxMeasRun(*adapter, request);
        break;
    case MeasTimerState::RetryChannel: {
        constexpr int onChannel = 0;
        constexpr int waiting = 23;
        // Three outcomes: 0 means the channel is reached and the measurement resumes at once; 23
        // leaves the request as it is, to wait; any other result gives up on this channel and goes
        // on through ccxMeasStep.
        const int result = ccxMeasChannelGo(*adapter, ccx->pendingChannel, ccx->pendingDuration);
        if (result == onChannel) {
            request->resumed = 1;
            ccxMeasRun(*adapter, request);
        } else if (result != waiting) {
            ccxMeasStep(*adapter);
        }
        break;
    }
    case MeasTimerState::Check: ccxMeasCheck(*adapter, request, 0); break;
    case MeasTimerState::None: break;
    }
}

// The old list is wiped first, so a null pointer or a count of 0 leaves it empty. Zero addresses
// take no slot: for zero, A, zero, B the list becomes A, B with a count of 2. Addresses beyond
// ccxPreferredApMax non-zero ones are ignored.
void ccxPreferredApListSet(WLAN_DEV_INFO& adapter, uint32_t count, const uint8_t (*addresses)[6])
{
    assertPassiveLevel(ZEL_HERE);
    CCX_INFO* ccx = context(adapter);
    if (!ccx)
        return;
    std::memset(ccx->preferredAps, 0, sizeof(ccx->preferredAps));
    ccx->preferredApCount = 0;
    for (uint32_t i = 0; addresses && i < count && ccx->preferredApCount < ccxPreferredApMax; ++i) {
        if (isZero(addresses[i]))
            continue;
        std::memcpy(ccx->preferredAps[ccx->preferredApCount++], addresses[i], sizeof(addresses[i]));
    }
}

// The byte lives in the adapter's active configuration, so this works without a CCX context.
void ccxModeSet(WLAN_DEV_INFO& adapter, uint8_t mode) { adapter.activeConfig.mixedPrivacyAllow = mode; }

int ccxModeCheck(const WLAN_DEV_INFO& adapter) { return adapter.activeConfig.mixedPrivacyAllow != 0 ? 0 : -1; }

// Replaces both settings rather than adding to them: a bit missing from flags is switched off.
// Passing only FrameLog therefore also clears Element18 and resets its value to 0.
void ccxProfileFlagsSet(WLAN_DEV_INFO& adapter, uint32_t flags, uint32_t value)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx)
        return;
    if (flags & ccxprofile::Element18) {
        ccx->profileFlags |= ccxprofile::Element18;
        ccx->profileValue = value;
    } else {
        ccx->profileFlags &= ~ccxprofile::Element18;
        ccx->profileValue = 0;
    }
    // Passes the masked bit, not 1; ccxFrameLogEnable takes any non-zero value as on.
    ccxFrameLogEnable(adapter, flags & ccxprofile::FrameLog);
}

uint32_t ccxProfileFlag1Get(const WLAN_DEV_INFO& adapter)
{
    const CCX_INFO* ccx = context(adapter);
    return ccx && (ccx->profileFlags & ccxprofile::Element18) ? 1 : 0;
}

uint32_t ccxFrameLogEnabled(const WLAN_DEV_INFO& adapter)
{
    const CCX_INFO* ccx = context(adapter);
    return ccx && (ccx->profileFlags & ccxprofile::FrameLog) ? 1 : 0;
}

void ccxFrameLogEnable(WLAN_DEV_INFO& adapter, uint32_t on)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx)
        return;
    if (on)
        ccx->profileFlags |= ccxprofile::FrameLog;
    else
        ccx->profileFlags &= ~ccxprofile::FrameLog;
}

void ccxFlagSet(WLAN_DEV_INFO& adapter, uint8_t value)
{
    if (CCX_INFO* ccx = context(adapter))
        ccx->apListReceived = value;
}

uint8_t ccxFlagGet(const WLAN_DEV_INFO& adapter)
{
    const CCX_INFO* ccx = context(adapter);
    return ccx ? ccx->apListReceived : 0;
}

// Takes a pointer, unlike its neighbours, and accepts a null adapter as well as a missing context.
void ccxAssocStatusSet(WLAN_DEV_INFO* adapter, uint16_t value)
{
    if (CCX_INFO* ccx = adapter ? context(*adapter) : nullptr)
        ccx->assocStatus = value;
}

uint8_t ccxStatusToReason(uint32_t code)
{
    // The upper bits are dropped before the lookup: 257 has low byte 1 and gives 19, and 201 lies
    // in 200 to 203 and gives 3.
    const auto low = static_cast<uint8_t>(code);
    for (const ReasonRange& range : reasonRanges)
        if (low >= range.first && low <= range.last)
            return range.reason;
    return reasonOther;
}

void ccxVersionValueGet(uint32_t* out)
{
    if (out)
        *out = ccxVersionValue;
}

} // namespace zel
