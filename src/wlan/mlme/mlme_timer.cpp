// The one MLME timer and the own node's operation word.

#include "base/rules.h"
#include "ndis/adapter.h"
#include "ndis/os/os_timer.h"
#include "wlan/mlme/assoc.h"
#include "wlan/mlme/auth.h"
#include "wlan/mlme/mlme.h"
#include "wlan/mlme/sme_callbacks.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan.h"

namespace zel {
namespace {

// Authentication status: timed out waiting for the next frame in sequence.
constexpr uint16_t authStatusSequenceTimeout = 16;
// Association status: unspecified failure.
constexpr uint16_t assocStatusUnspecified = 1;
// Join confirm status of a join that heard nothing.
constexpr uint32_t powerChangeAwake = 1;
constexpr uint8_t timedOut = 1;

MlmeTimerKind takeKind(WLAN_DEV_INFO& adapter)
{
    const auto kind = static_cast<MlmeTimerKind>(adapter.mlmeTimer.arg2);
    adapter.mlmeTimer.arg2 = 0;
    return kind;
}

} // namespace

const char* mlmeTimerKindName(MlmeTimerKind kind)
{
    switch (kind) {
    case MlmeTimerKind::None: return "none";
    case MlmeTimerKind::Authentication: return "authentication";
    case MlmeTimerKind::Association: return "association";
    case MlmeTimerKind::Join: return "join";
    case MlmeTimerKind::ScanStep: return "scan-step";
    case MlmeTimerKind::Idle: return "idle";
    case MlmeTimerKind::PowerSave: return "power-save";
    case MlmeTimerKind::Reassociation: return "reassociation";
    }
    return "unknown";
}

const char* mlmeOperationName(uint32_t operation)
{
    struct Name {
        uint32_t operation;
        const char* name;
    };
    static constexpr Name names[] = {
        {mlmeop::Idle, "idle"},
        {mlmeop::AuthSeq2Awaited, "auth-2-awaited"},
        {mlmeop::AuthSeq4Awaited, "auth-4-awaited"},
        {mlmeop::AuthSeq2Sent, "auth-2-sent"},
        {mlmeop::AuthSeq4Sent, "auth-4-sent"},
        {mlmeop::AssocRequestSent, "assoc-request-sent"},
        {mlmeop::ReassocRequestSent, "reassoc-request-sent"},
        {mlmeop::AssocResponseSent, "assoc-response-sent"},
        {mlmeop::ReassocResponseSent, "reassoc-response-sent"},
        {mlmeop::JoinAwaitsBeacon, "join-awaits-beacon"},
        {mlmeop::PowerChangePending, "power-change-pending"},
    };
    const uint32_t exchange = operation & ~mlmeop::Scanning;
    if (exchange == mlmeop::Idle && operation != exchange)
        return "scan";
    for (const Name& n : names)
        if (n.operation == exchange)
            return n.name;
    return "unknown";
}

void wlanOwnOperationSet(WLAN_DEV_INFO& adapter, uint32_t operation)
{
    if (SIB* own = adapter.pOwnSib)
        own->operation = (own->operation & mlmeop::Scanning) | (operation & ~mlmeop::Scanning);
}

uint32_t wlanOwnOperation(const WLAN_DEV_INFO& adapter)
{
    return adapter.pOwnSib ? adapter.pOwnSib->operation & ~mlmeop::Scanning : 0;
}

int wlanMlmeTimerArm(WLAN_DEV_INFO& adapter, MlmeTimerKind kind, uint32_t periodMs)
{
    assertPassiveLevel(ZEL_HERE);
    return osTimerSet(adapter.mlmeTimer, periodMs, &adapter, static_cast<uint32_t>(kind));
}

void wlanMlmeTimerCancel(WLAN_DEV_INFO& adapter)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    osTimerCancel(adapter.mlmeTimer);
}

void wlanMlmeTimeout(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    SIB* own = adapter.pOwnSib;
    if (!own)
        return;
    // The word goes back to idle before any confirm, so that an answer or a
    // transmit completion arriving later finds nothing to confirm again. The scan
    // bit is the scan state machine's and stays.
    wlanOwnOperationSet(adapter, mlmeop::Idle);
    switch (takeKind(adapter)) {
    case MlmeTimerKind::Authentication: {
        const BSSDESCR* current = adapter.pOwnBss;
        wlanAuthConfirm(adapter, own->authAlgorithm, authStatusSequenceTimeout, current ? current->bssid : nullptr,
                        timedOut);
        break;
    }
    case MlmeTimerKind::Association:
        wlanAssocConfirm(adapter, assocStatusUnspecified, timedOut);
        break;
    case MlmeTimerKind::Join:
        own->flags.clear(NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined);
        wlanSmeCall(adapter, &STA_SME_CALLBACKS::joinConfirm, static_cast<uint32_t>(toInt(Status::TimedOut)));
        break;
    case MlmeTimerKind::ScanStep:
        if (!adapter.activeConfig.monitorMode)
            wlanScanStep(adapter, 0);
        break;
    case MlmeTimerKind::PowerSave:
        wlanPowerSaveTimeout(adapter, Status::TimedOut, powerChangeAwake);
        break;
    case MlmeTimerKind::Reassociation:
        wlanReassocConfirm(adapter, assocStatusUnspecified, timedOut);
        break;
    case MlmeTimerKind::None:
    case MlmeTimerKind::Idle:
        break;
    }
}

} // namespace zel
