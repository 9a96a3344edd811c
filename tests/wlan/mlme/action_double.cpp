/*
 * Stands in at link time for the device, channel, scan, clock, deauthentication and IAPP functions
 * that the action-frame code calls. Recorded effects go as lines of text into world.calls, while
 * queries answer from actionWorld. A case therefore sets fields before the call under test and
 * compares strings after it. Constructing an ActionStation resets both, so a case's settings have
 * to follow it.
 */
#include "tests/wlan/mlme/action_double.h"

#include <cstring>

#include "base/byte_writer.h"

#include "common/lmac/device/glue/glue.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/os_memory.h"
#include "security/ccx/ccx_info.h"
#include "security/ccx/iapp.h"
#include "wlan/channel/channel_list.h"
#include "wlan/channel/channel_width.h"
#include "wlan/channel/cwm.h"
#include "wlan/cserv/cserv.h"
#include "wlan/mlme/mlme.h"

namespace zel::test {

ActionWorld actionWorld;

namespace {
void call(std::string what) { world.calls.push_back(std::move(what)); }
std::string num(uint32_t v) { return std::to_string(v); }
} // namespace

ActionStation::ActionStation()
{
    // The double is global and outlives a case, so this reset keeps one case's answers out of the
    // next. It also nulls current and scanList, which a fixture has to set afterwards.
    actionWorld = ActionWorld{};
    adapter.pCcxInfo = &ccx;
    adapter.activeConfig.WmmEnabled = 1;
    adapter.activeConfig.bssType = 1;
    ap.htNode = 1;
    world.calls.clear();
}

void ActionStation::setAssociated()
{
    for (SIB* node : {&own, &ap})
        node->flags.set(NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined);
}

} // namespace zel::test

using zel::test::actionWorld;
using zel::test::call;
using zel::test::num;

namespace {
uint16_t le16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
} // namespace

namespace zel {

BSSDESCR* wlanCurrentBss(WLAN_DEV_INFO&) { return actionWorld.current; }
WLAN_CHANNEL* wlanCurrentChannel(WLAN_DEV_INFO&) { return &actionWorld.channel; }
SCAN_LIST* cservScanList(WLAN_DEV_INFO&) { return actionWorld.scanList; }
uint32_t osGetSystemUpTime() { return actionWorld.nowMs; }
void cservStampActivity(WLAN_DEV_INFO&) {}
void cservLinkDown(WLAN_DEV_INFO&, uint32_t delayed, uint32_t keepBss, uint32_t leaveArg)
{
    call("linkDown " + num(delayed) + " " + num(keepBss) + " " + num(leaveArg));
}
// A null node or one with htNode 0 gets 0 even while aggrAllowed is true, which lets a case turn
// aggregation off for a single peer.
uint32_t wlanHtAggrAllowed(WLAN_DEV_INFO&, SIB* node) { return actionWorld.aggrAllowed && node && node->htNode; }
void osNbufFree(WLAN_DEV_INFO&, NBUF_DESC*) { call("nbufFree"); }
int wlanSendDeauth(WLAN_DEV_INFO&, BSS_CONTEXT*, const uint8_t* peer, uint16_t reason, uint8_t sendFlag)
{
    // Only the last address byte is recorded, in decimal: a peer ending in 0x55 gives a text
    // starting "deauth 85".
    call("deauth " + num(peer[5]) + " " + num(reason) + " " + num(sendFlag));
    return 0;
}
void ccxPrevApRecord(WLAN_DEV_INFO&, uint32_t reason) { call("prevAp " + num(reason)); }
ChannelWidth zel_cwm_getlocalchwidth(WLAN_DEV_INFO&)
{
    return actionWorld.localWidth40 ? ChannelWidth::Width2040 : ChannelWidth::Width20;
}
void zel_cwm_newchwidth(SIB& node) { call("newWidth " + num(node.chanWidth40)); }
std::optional<uint16_t> wlanBssHtCapInfo(const BSSDESCR& bss)
{
    // htCap[1] is the element's length byte; below two there is no capability field behind it to
    // read.
    if (bss.htCap[1] < 2)
        return std::nullopt;
    return le16At(bss.htCap + 2);
}

void devAddbaReqBuild(DevGlueHandle*, SIB*, uint32_t tid, uint8_t* paramSet, uint8_t* timeout, uint8_t* startSeq,
                      uint32_t value)
{
    call("addbaReqBuild " + num(tid) + " " + num(value));
    // Bit 1 is the immediate policy, the TID starts at bit 2 and the buffer size at bit 6: TID 5
    // with a value of 32 gives 2 + 20 + 2048 = 2070.
    ByteWriter{paramSet, 2}.le16(static_cast<uint16_t>(2 | tid << 2 | value << 6));
    ByteWriter{timeout, 2}.le16(0);
    ByteWriter{startSeq, 2}.le16(0x120);
}
int devAddbaRequestProcess(DevGlueHandle*, SIB*, uint8_t token, const uint8_t* paramSet, uint16_t timeout,
                           uint16_t startSeqCtl)
{
    call("addbaRequest " + num(token) + " " + num(le16At(paramSet)) + " " + num(timeout) + " " + num(startSeqCtl));
    return actionWorld.requestProcessResult;
}
void devAddbaRespParamsGet(DevGlueHandle*, SIB*, uint32_t tid, uint8_t* token, uint8_t* status, uint8_t* paramSet,
                           uint8_t* timeout)
{
    // The token 0x42 and the window of 32 are fixed here, so a case that requests with other
    // values can tell an answer built from the device's parameters from an echo of the request.
    call("addbaRespParams " + num(tid));
    *token = 0x42;
    ByteWriter{status, 2}.le16(0);
    ByteWriter{paramSet, 2}.le16(static_cast<uint16_t>(2 | tid << 2 | 32 << 6));
    ByteWriter{timeout, 2}.le16(0);
}
void devAddbaRespRxHandle(DevGlueHandle*, SIB*, uint16_t status, const uint8_t* paramSet, uint16_t timeout)
{
    call("addbaResponse " + num(status) + " " + num(le16At(paramSet)) + " " + num(timeout));
}
void devDelbaDispatch(DevGlueHandle*, SIB*, const uint8_t* paramSet, uint16_t reason)
{
    call("delba " + num(le16At(paramSet)) + " " + num(reason));
}

int ccxFrameSend(WLAN_DEV_INFO&, const uint8_t*, uint8_t type, const uint8_t* payload, uint32_t payloadLength,
                 uint8_t subtype, const uint8_t* frameDestination, const uint8_t*, const uint8_t*, uint16_t, uint32_t)
{
    call("iapp " + num(type) + " " + num(subtype) + " " + num(frameDestination[5]));
    actionWorld.iappPayload.assign(payload, payload + payloadLength);
    return 0;
}

} // namespace zel
