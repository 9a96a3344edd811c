#include "tests/wlan/mlme/mlme_double.h"

#include <cstdlib>
#include <cstring>

#include "common/lmac/device/glue/glue.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/os_timer.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_station.h"
#include "wlan/cserv/cserv.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/mlme/action.h"
#include "wlan/mlme/assoc.h"
#include "wlan/mlme/auth.h"
#include "wlan/mlme/deauth.h"
#include "wlan/mlme/join.h"
#include "wlan/mlme/mlme.h"
#include "wlan/mlme/probe.h"
#include "wlan/power/power.h"
#include "wlan/scan/scan.h"

namespace zel::test {

MlmeWorld world;
STA_SME_CALLBACKS smeTable{};

MlmeStation::MlmeStation()
{
    world = MlmeWorld{};
    adapter.pOsDevInfo = &os;
    os.pWlanDevInfo = &adapter;
    adapter.pOwnSib = &own;
    adapter.vportBaseBss = &bss;
    const uint8_t mac[6] = {0x00, 0x03, 0x7F, 0x01, 0x02, 0x03};
    const uint8_t bssid[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    std::memcpy(own.mac, mac, 6);
    std::memcpy(bss.bssid, bssid, 6);
    adapter.mlmeTimer.owner = &adapter;
}

MlmeStation::~MlmeStation() = default;

RxFrame::RxFrame(std::vector<uint8_t> frame, BSS_CONTEXT* bss) : bytes(std::move(frame))
{
    desc.data = bytes.data();
    desc.totalLen = static_cast<uint32_t>(bytes.size());
    nbuf::setSegLen(desc, static_cast<uint32_t>(bytes.size()));
    desc.bssContext = bss;
}

} // namespace zel::test

using zel::test::world;

namespace zel {

namespace {
void call(std::string what) { world.calls.push_back(std::move(what)); }
} // namespace

const STA_SME_CALLBACKS* wlanSmeCallbacks(const WLAN_DEV_INFO&) { return &test::smeTable; }

int osTimerSet(OS_TIMER& timer, uint32_t periodMs, void* arg, uint32_t arg2)
{
    ++world.timerArms;
    world.timerPeriodMs = periodMs;
    timer.arg = arg;
    timer.arg2 = arg2;
    return 0;
}
bool osTimerCancel(OS_TIMER& timer)
{
    ++world.timerCancels;
    timer.arg2 = 0;
    return true;
}
void osNbufChainFree(WLAN_DEV_INFO&, NBUF_DESC*) { ++world.framesFreed; }
// The core's cases build no frames of their own.
int osNbufAlloc(WLAN_DEV_INFO&, uint32_t, NBUF_DESC*&) { return 2; }

Status powerSet(WLAN_DEV_INFO& adapter, uint32_t source, uint32_t value, uint32_t sendFlag, PowerChangeDone done)
{
    call("powerSet " + std::to_string(source) + " " + std::to_string(value) + " " + std::to_string(sendFlag));
    if (world.powerResult == Status::Pending)
        world.pendingCompletion = done;
    else if (succeeded(world.powerResult) && done && world.powerCompletesAtOnce)
        done(adapter, Status::Done, 1);
    return world.powerResult;
}
Status powerFrameTransmit(WLAN_DEV_INFO&, NBUF_DESC*)
{
    call("transmit");
    return world.transmitResult;
}

uint32_t ccxFrameLogEnabled(const WLAN_DEV_INFO&) { return world.ccxFrameLog; }
void ccxFrameLogIndicate(WLAN_DEV_INFO&, const uint8_t*, uint32_t, uint32_t transmitted)
{
    call(transmitted ? "log tx" : "log rx");
}
void ccxMfpIeAdd(WLAN_DEV_INFO&, uint8_t*, uint32_t length) { call("mfp " + std::to_string(length)); }
void ccxMeasPowerDone(WLAN_DEV_INFO&, int, uint32_t, uint32_t) {}
void cservStampActivity(WLAN_DEV_INFO&) { call("activity"); }
void devNodeCleanup(DevGlueHandle*, DevNodeHandle*) { call("devNodeCleanup"); }
void devNodeRateSetUpdate(DevGlueHandle*, SIB*) { call("devNodeRateSetUpdate"); }
void wlanAidFree(WLAN_DEV_INFO&, BSS_CONTEXT*, uint32_t) { call("aidFree"); }
void wlanNodeAssocClear(SIB&) { call("assocClear"); }
void wlanNodeNewAssoc(WLAN_DEV_INFO&, SIB&, uint32_t) { call("newAssoc"); }
Status wlanSendDisassoc(WLAN_DEV_INFO&, BSS_CONTEXT*, const uint8_t*, uint16_t reason, uint8_t sendFlag)
{
    call("disassoc " + std::to_string(reason) + " " + std::to_string(sendFlag));
    return Status::Done;
}

Status wlanAuthConfirm(WLAN_DEV_INFO&, uint16_t algorithm, uint16_t status, const uint8_t*, uint8_t timedOut)
{
    call("authConfirm " + std::to_string(algorithm) + " " + std::to_string(status) + " " + std::to_string(timedOut));
    return Status::Done;
}
Status wlanAssocConfirm(WLAN_DEV_INFO&, uint16_t status, uint8_t timedOut)
{
    call("assocConfirm " + std::to_string(status) + " " + std::to_string(timedOut));
    return Status::Done;
}
Status wlanReassocConfirm(WLAN_DEV_INFO&, uint16_t status, uint8_t timedOut)
{
    call("reassocConfirm " + std::to_string(status) + " " + std::to_string(timedOut));
    return Status::Done;
}
int32_t wlanScanStep(WLAN_DEV_INFO&, uint32_t first)
{
    call("scanStep " + std::to_string(first));
    return 0;
}

// The dispatcher's handlers.
Status wlanRecvAssocRequest(WLAN_DEV_INFO&, BSS_CONTEXT*, const uint8_t*, uint16_t, uint8_t re)
{
    call(re ? "reassocRequest" : "assocRequest");
    return Status::Done;
}
Status wlanRecvAssocResponse(WLAN_DEV_INFO&, const uint8_t*, uint16_t, uint8_t re)
{
    call(re ? "reassocResponse" : "assocResponse");
    return Status::Done;
}
void wlanRecvProbeRequest(WLAN_DEV_INFO&, BSS_CONTEXT*, const uint8_t*, size_t) { call("probeRequest"); }
void wlanRecvProbeResponse(WLAN_DEV_INFO&, NBUF_DESC*) { call("probeResponse"); }
void wlanRecvBeacon(WLAN_DEV_INFO&, NBUF_DESC*) { call("beacon"); }
Status wlanRecvDisassoc(WLAN_DEV_INFO&, BSS_CONTEXT*, const uint8_t*, uint16_t)
{
    call("disassoc");
    return Status::Done;
}
Status wlanRecvDeauth(WLAN_DEV_INFO&, BSS_CONTEXT*, const uint8_t*, uint16_t)
{
    call("deauth");
    return Status::Done;
}
Status wlanRecvAuth1(WLAN_DEV_INFO&, BSS_CONTEXT*, const uint8_t*, uint16_t)
{
    call("auth1");
    return Status::Done;
}
Status wlanRecvAuth2(WLAN_DEV_INFO&, const uint8_t*, uint16_t)
{
    call("auth2");
    return Status::Done;
}
Status wlanRecvAuth4(WLAN_DEV_INFO&, const uint8_t*, uint16_t)
{
    call("auth4");
    return Status::Done;
}
Status wlanRecvAuthShared3(WLAN_DEV_INFO&, BSS_CONTEXT*, const uint8_t*, uint16_t, uint8_t)
{
    call("auth3");
    return Status::Done;
}
Status wlanRecvChanSwitch(WLAN_DEV_INFO&, const NBUF_DESC&)
{
    call("chanSwitch");
    return Status::Done;
}
Status wlanRecvAddbaRequest(WLAN_DEV_INFO&, const NBUF_DESC&)
{
    call("addbaRequest");
    return Status::Done;
}
Status wlanRecvAddbaResponse(WLAN_DEV_INFO&, const NBUF_DESC&)
{
    call("addbaResponse");
    return Status::Done;
}
Status wlanRecvDelba(WLAN_DEV_INFO&, const NBUF_DESC&)
{
    call("delba");
    return Status::Done;
}
Status wlanRecvNotifyChanWidth(WLAN_DEV_INFO&, const NBUF_DESC&)
{
    call("notifyChanWidth");
    return Status::Done;
}
Status wlanRecvAddtsRequest(WLAN_DEV_INFO&, const NBUF_DESC&, const uint8_t*)
{
    call("addtsRequest");
    return Status::Done;
}
Status wlanRecvAddtsResponse(WLAN_DEV_INFO&, const NBUF_DESC&)
{
    call("addtsResponse");
    return Status::Done;
}

} // namespace zel

namespace zel {
// The contexts built here own their pipe and ring blocks, so their take-down links
// the free; no case allocates through it.
void osMemFree(void* pointer, uint32_t) { std::free(pointer); }
} // namespace zel
