// What a sent management frame finishes once the device reports it: a request
// that was never acknowledged is confirmed as failed, and the station's answers
// as an access point take effect only when the peer acknowledged them.

#include <cstring>

#include "base/byte_reader.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_station.h"
#include "wlan/mlme/assoc.h"
#include "wlan/mlme/auth.h"
#include "wlan/mlme/deauth.h"
#include "wlan/mlme/mlme.h"
#include "wlan/mlme/sme_callbacks.h"
#include "wlan/node/sib.h"

namespace zel {
namespace {

using dot11::ManagementSubtype;

constexpr uint16_t statusSuccess = 0;
constexpr uint16_t statusUnspecified = 1;
constexpr uint8_t timedOut = 1;
// Disassociation reason: the previous authentication is no longer valid.
constexpr uint16_t reasonAuthInvalid = 2;
// Behind the WEP header of a protected Authentication frame.
constexpr uint32_t wepHeaderLength = 4;
constexpr uint16_t algorithmOpen = 0;
constexpr uint16_t algorithmShared = 1;

struct Sent {
    ByteReader body;
    ManagementSubtype subtype;
    bool protectedFrame;
    const uint8_t* address1;
};

const NBUF_DESC& lastSegment(const NBUF_DESC& frame)
{
    const NBUF_DESC* seg = &frame;
    while (seg->next && nbuf::hasMore(*seg))
        seg = seg->next;
    return *seg;
}

void authenticationDone(WLAN_DEV_INFO& adapter, SIB* node, Sent& sent, bool acked)
{
    ByteReader body = sent.body;
    if (sent.protectedFrame)
        body.skip(wepHeaderLength);
    const uint16_t algorithm = body.le16();
    const uint16_t transaction = body.le16();
    const uint16_t status = body.le16();
    if (!body.ok())
        return;
    SIB* own = adapter.pOwnSib;

    if (!acked && (transaction == 1 || transaction == 3)) {
        const uint32_t op = wlanOwnOperation(adapter);
        if (op == mlmeop::AuthSeq2Awaited || op == mlmeop::AuthSeq4Awaited || status != statusSuccess) {
            wlanOwnOperationSet(adapter, mlmeop::Idle);
            wlanMlmeTimerCancel(adapter);
            wlanAuthConfirm(adapter, own ? own->authAlgorithm : algorithm, statusUnspecified, sent.address1, timedOut);
        }
        return;
    }
    if (transaction == 2 && algorithm != algorithmOpen)
        return;  // a shared-key challenge: the exchange goes on
    const bool lastFrame = (transaction == 2 && algorithm == algorithmOpen) ||
                           (transaction == 4 && algorithm == algorithmShared);
    if (!lastFrame || !node)
        return;
    const bool awaited = node->operation == mlmeop::AuthSeq2Sent || node->operation == mlmeop::AuthSeq4Sent;
    node->operation = mlmeop::Idle;
    if (awaited && acked && status == statusSuccess) {
        node->flags.set(NodeFlag::Authenticated);
        node->authAlgorithm = algorithm;
        if (own)
            own->authAlgorithm = algorithm;
        wlanSmeCall(adapter, &STA_SME_CALLBACKS::authIndication, sent.address1, algorithm);
    } else {
        node->flags.clear(NodeFlag::Authenticated);
    }
}

// The station's own (Re)Association Request. Only the request still awaited is
// confirmed: a late completion after the answer or the time-out confirmed it
// already.
void requestDone(WLAN_DEV_INFO& adapter, bool reassociation, bool acked)
{
    if (acked)
        return;
    const uint32_t awaited = reassociation ? mlmeop::ReassocRequestSent : mlmeop::AssocRequestSent;
    if (wlanOwnOperation(adapter) != awaited)
        return;
    wlanMlmeTimerCancel(adapter);
    wlanOwnOperationSet(adapter, mlmeop::Idle);
    if (reassociation)
        wlanReassocConfirm(adapter, statusUnspecified, timedOut);
    else
        wlanAssocConfirm(adapter, statusUnspecified, timedOut);
}

// The station's (Re)Association Response as the access point of its BSS.
void responseDone(WLAN_DEV_INFO& adapter, SIB* node, Sent& sent, bool reassociation, bool acked)
{
    if (!node)
        return;
    ByteReader body = sent.body;
    body.skip(2);  // capability
    const uint16_t status = body.le16();
    const uint16_t aid = body.le16();
    if (!body.ok())
        return;
    if (!reassociation) {
        const bool awaited = (node->operation == mlmeop::AssocResponseSent ||
                              node->operation == mlmeop::ReassocResponseSent) &&
                             node->flags.all(NodeFlag::Authenticated);
        acked = acked && awaited;
    }
    node->operation = mlmeop::Idle;
    if (acked && status == statusSuccess) {
        node->flags.set(NodeFlag::Associated);
        node->aid = aid;
        devNodeRateSetUpdate(adapter.glue, node);
        wlanNodeNewAssoc(adapter, *node, 1);
        wlanSmeCall(adapter, reassociation ? &STA_SME_CALLBACKS::reassocIndication : &STA_SME_CALLBACKS::assocIndication,
                    sent.address1);
        return;
    }
    if (!reassociation) {
        wlanSendDisassoc(adapter, node->bssContext, sent.address1, reasonAuthInvalid, 0);
        return;
    }
    node->flags.clear(NodeFlag::Associated);
    node->listenInterval = 0;
    if (node->aid)
        wlanAidFree(adapter, node->bssContext, node->aid);
    devNodeCleanup(adapter.glue, node->devNode);
    wlanNodeAssocClear(*node);
    node->aid = 0;
}

} // namespace

void wlanMgtTxComplete(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    if (!frame || !frame->data)
        return;
    const uint32_t length = nbuf::segLen(*frame);
    ByteReader reader{frame->data, length};
    const uint8_t fc0 = reader.u8();
    const uint8_t fc1 = reader.u8();
    reader.skip(2);
    const auto address1 = reader.bytes(dot11::addressLength);
    reader.skip(dot11::managementHeaderLength - dot11::address2Offset);
    if (!reader.ok())
        return;
    const bool acked = lastSegment(*frame).rxLength == 0;
    if (acked && ccxFrameLogEnabled(adapter))
        ccxFrameLogIndicate(adapter, frame->data, length, 1);

    Sent sent{.body = reader,
              .subtype = static_cast<ManagementSubtype>(dot11::frameSubtype(fc0)),
              .protectedFrame = (fc1 & dot11::fc1Protected) != 0,
              .address1 = address1.data()};
    SIB* node = frame->destNode;
    switch (sent.subtype) {
    case ManagementSubtype::Authentication: authenticationDone(adapter, node, sent, acked); break;
    case ManagementSubtype::AssocRequest: requestDone(adapter, false, acked); break;
    case ManagementSubtype::ReassocRequest: requestDone(adapter, true, acked); break;
    case ManagementSubtype::AssocResponse: responseDone(adapter, node, sent, false, acked); break;
    case ManagementSubtype::ReassocResponse: responseDone(adapter, node, sent, true, acked); break;
    default: break;
    }
}

} // namespace zel
