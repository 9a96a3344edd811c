// Block-ack agreements (IEEE 802.11-2012, 8.5.5, 10.5): the ADDBA and DELBA
// frames the station sends and receives, and the BlockAckReq. The agreements
// themselves live in the device; the station builds and reads the frames and
// hands their fields on.

#include <cstring>

#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/nbuf.h"
#include "wlan/cserv/cserv.h"
#include "wlan/data/tx_queue.h"
#include "wlan/mlme/action.h"
#include "wlan/mlme/action_frame.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"

namespace zel {
namespace {

using action::Category;

// ADDBA request body: category, action, dialog token, parameter set, timeout,
// starting sequence control. The response's: category, action, dialog token,
// status, parameter set, timeout. Both are 9 bytes.
constexpr uint32_t addbaBodyLength = 9;
constexpr uint32_t addbaTokenAt = 2;
constexpr uint32_t addbaRequestParamsAt = 3;
constexpr uint32_t addbaRequestTimeoutAt = 5;
constexpr uint32_t addbaRequestSeqAt = 7;
constexpr uint32_t addbaResponseStatusAt = 3;
constexpr uint32_t addbaResponseParamsAt = 5;
constexpr uint32_t addbaResponseTimeoutAt = 7;
constexpr uint32_t delbaBodyLength = 6;

// The block-ack parameter set: A-MSDU (bit 0), policy (1), TID (2-5), buffer
// size (6-15).
constexpr unsigned paramsTidShift = 2;
constexpr uint16_t paramsTidMask = 0xF;
constexpr unsigned paramsBufferShift = 6;
constexpr uint16_t bufferSizeMax = 64;
// The DELBA parameter set: initiator (bit 11), TID (12-15).
constexpr unsigned delbaInitiatorShift = 11;
constexpr unsigned delbaTidShift = 12;

constexpr uint16_t statusSuccess = 0;
constexpr uint16_t statusDeclined = 37;

// The station numbers its ADDBA requests by the TID they are for.
constexpr uint8_t dialogTokenOf(uint32_t tid) { return static_cast<uint8_t>(tid + 1); }

// BlockAckReq (8.3.1.8): frame control, duration, receiver, transmitter, BAR
// control, starting sequence control.
constexpr uint32_t barLength = 20;
constexpr uint16_t barCompressedBitmap = 1u << 2;
constexpr unsigned barTidShift = 12;
constexpr unsigned sequenceShift = 4;
constexpr unsigned classTidShift = 4;

// The access-category queue of a BlockAckReq: with RIFS the TID's, else the
// voice queue.
AccessCategory barQueue(const WLAN_DEV_INFO& adapter, uint32_t tid)
{
    if (adapter.activeConfig.rifsMode == 0)
        return AccessCategory::Vo;
    switch (tid) {
    case 1:
    case 2: return AccessCategory::Bk;
    case 0:
    case 3: return AccessCategory::Be;
    case 4:
    case 5: return AccessCategory::Vi;
    default: return AccessCategory::Vo;
    }
}

// A block-ack agreement may be set up or torn down with the peer: an associated
// station in an infrastructure BSS, a joined one in an independent BSS.
bool agreementsAllowed(const WLAN_DEV_INFO& adapter)
{
    return action::independentBss(adapter) ? action::ownHas(adapter, NodeFlag::Joined)
                                           : action::ownHas(adapter, action::linkFlags);
}

const uint8_t* ownMac(const WLAN_DEV_INFO& adapter) { return adapter.pOwnSib ? adapter.pOwnSib->mac : nullptr; }

// A received block-ack frame from the BSS's node, with its fixed fields whole.
struct BaFrame {
    action::Received rx;
    SIB* sender;
};

// Status of the checks, or the frame. `byAddress2` compares the sender by
// address 2 whatever the kind of BSS.
Status readBaFrame(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame, uint32_t bodyLength, bool byAddress2,
                   std::optional<BaFrame>& out)
{
    const auto rx = action::received(frame);
    if (!rx || rx->fields.remaining() < bodyLength - action::categoryLength) {
        action::refused(adapter);
        return Status::FrameTooShort;
    }
    if (!action::ownHas(adapter, NodeFlag::Joined))
        return Status::WrongState;
    const bool fromBss = byAddress2 ? sameAddress(rx->view.address2(), action::currentBssid(adapter))
                                    : action::fromBss(adapter, rx->view);
    if (!fromBss)
        return Status::WrongState;
    SIB* sender = wlanSibFind(adapter, rx->view.address2());
    if (sender == nullptr)
        return Status::NoNode;
    out = BaFrame{*rx, sender};
    return Status::Done;
}

} // namespace

int wlanSendAddbaRequest(WLAN_DEV_INFO& adapter, SIB* node, uint32_t tid, uint32_t bufferSize)
{
    if (node == nullptr || tid > paramsTidMask)
        return action::sendResult(Status::NoNode);
    if (!agreementsAllowed(adapter))
        return action::sendResult(Status::WrongState);
    auto out = action::frameAlloc(adapter, addbaBodyLength, node->mac, ownMac(adapter), action::currentBssid(adapter),
                                  nullptr);
    if (!out)
        return action::sendResult(Status::TransmitRefused);
    uint8_t* body = out->frame->data + out->bodyOffset;
    out->body.u8(static_cast<uint8_t>(Category::BlockAck)).u8(action::AddbaRequest).u8(dialogTokenOf(tid));
    out->body.fill(0, addbaBodyLength - 3);
    devAddbaReqBuild(adapter.glue, node, tid, body + addbaRequestParamsAt, body + addbaRequestTimeoutAt,
                     body + addbaRequestSeqAt, bufferSize);
    node->addbaAsked = static_cast<uint16_t>(node->addbaAsked | 1u << tid);
    cservStampActivity(adapter);
    return action::sendResult(action::frameSend(adapter, *out, node, nullptr));
}

int wlanSendDelba(WLAN_DEV_INFO& adapter, SIB* node, uint32_t tid, uint32_t direction, uint16_t reason)
{
    if (node == nullptr)
        return action::sendResult(Status::NoNode);
    if (!agreementsAllowed(adapter))
        return action::sendResult(Status::WrongState);
    auto out = action::frameAlloc(adapter, delbaBodyLength, node->mac, ownMac(adapter), action::currentBssid(adapter),
                                  nullptr);
    if (!out)
        return action::sendResult(Status::TransmitRefused);
    const auto params = static_cast<uint16_t>((direction != 0 ? 1u : 0u) << delbaInitiatorShift |
                                              (tid & paramsTidMask) << delbaTidShift);
    out->body.u8(static_cast<uint8_t>(Category::BlockAck)).u8(action::Delba).le16(params).le16(reason);
    cservStampActivity(adapter);
    return action::sendResult(action::frameSend(adapter, *out, node, nullptr));
}

Status wlanBarBuild(WLAN_DEV_INFO& adapter, SIB* node, uint32_t tid, uint16_t startSeq, NBUF_DESC** out)
{
    *out = nullptr;
    const uint8_t* own = ownMac(adapter);
    if (node == nullptr || own == nullptr)
        return Status::NoNode;
    NBUF_DESC* frame = nullptr;
    if (osNbufAlloc(adapter, barLength, frame) != 0 || frame == nullptr)
        return Status::TransmitRefused;
    ByteWriter w{frame->data, barLength};
    const auto subtype = static_cast<uint8_t>(dot11::ControlSubtype::BlockAckRequest);
    w.u8(dot11::frameControl0(dot11::FrameType::Control, subtype)).u8(0).le16(0);
    w.bytes({node->mac, dot11::addressLength}).bytes({own, dot11::addressLength});
    w.le16(static_cast<uint16_t>((tid & paramsTidMask) << barTidShift | barCompressedBitmap));
    w.le16(static_cast<uint16_t>(startSeq << sequenceShift));
    nbuf::setSingle(*frame, barLength);
    frame->classWord =
        static_cast<uint16_t>((tid & paramsTidMask) << classTidShift | static_cast<uint32_t>(barQueue(adapter, tid)));
    *out = frame;
    return Status::Done;
}

int wlanSendBar(WLAN_DEV_INFO& adapter, SIB* node, uint32_t tid, uint16_t startSeq)
{
    NBUF_DESC* frame = nullptr;
    const Status built = wlanBarBuild(adapter, node, tid, startSeq, &frame);
    if (!succeeded(built))
        return action::sendResult(built == Status::NoNode ? Status::NoNode : Status::TransmitRefused);
    return action::sendResult(wlanMgtFrameSend(adapter, frame, node, nullptr, nullptr, 0));
}

Status wlanRecvAddbaRequest(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame)
{
    std::optional<BaFrame> f;
    if (const Status checked = readBaFrame(adapter, frame, addbaBodyLength, false, f); !succeeded(checked))
        return checked;
    ByteReader fields = f->rx.fields;
    const uint8_t token = fields.u8();
    const uint8_t* paramSet = f->rx.body + addbaRequestParamsAt;
    const uint16_t params = fields.le16();
    const uint16_t timeout = fields.le16();
    const uint16_t startSeqCtl = fields.le16();

    auto out = action::frameAlloc(adapter, addbaBodyLength, f->sender->mac, ownMac(adapter),
                                  action::currentBssid(adapter), nullptr);
    if (!out)
        return Status::TransmitRefused;
    uint8_t* body = out->frame->data + out->bodyOffset;
    out->body.u8(static_cast<uint8_t>(Category::BlockAck)).u8(action::AddbaResponse);
    if (wlanHtAggrAllowed(adapter, f->sender) == 0) {
        out->body.u8(token).le16(statusDeclined).le16(params).le16(timeout);
    } else {
        if (devAddbaRequestProcess(adapter.glue, f->sender, token, paramSet, timeout, startSeqCtl) != 0) {
            osNbufFree(adapter, out->frame);
            return Status::Done;
        }
        out->body.fill(0, addbaBodyLength - action::categoryLength);
        const uint32_t tid = params >> paramsTidShift & paramsTidMask;
        devAddbaRespParamsGet(adapter.glue, f->sender, tid, body + addbaTokenAt, body + addbaResponseStatusAt,
                              body + addbaResponseParamsAt, body + addbaResponseTimeoutAt);
    }
    cservStampActivity(adapter);
    action::frameSend(adapter, *out, f->sender, nullptr);
    return Status::Done;
}

Status wlanRecvAddbaResponse(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame)
{
    std::optional<BaFrame> f;
    if (const Status checked = readBaFrame(adapter, frame, addbaBodyLength, false, f); !succeeded(checked))
        return checked;
    ByteReader fields = f->rx.fields;
    const uint8_t token = fields.u8();
    uint16_t status = fields.le16();
    const uint8_t* paramSet = f->rx.body + addbaResponseParamsAt;
    const uint16_t params = fields.le16();
    const uint16_t timeout = fields.le16();

    // Only the answer to a request of ours counts, under the token it carried:
    // anyone on the air can send a response.
    SIB& node = *f->sender;
    const uint32_t tid = params >> paramsTidShift & paramsTidMask;
    const uint16_t asked = static_cast<uint16_t>(1u << tid);
    if ((node.addbaAsked & asked) == 0 || token != dialogTokenOf(tid)) {
        action::refused(adapter);
        return Status::WrongState;
    }
    node.addbaAsked = static_cast<uint16_t>(node.addbaAsked & ~asked);
    // An acceptance without a usable window ends the request as a refusal.
    const uint16_t bufferSize = static_cast<uint16_t>(params >> paramsBufferShift);
    if (status == statusSuccess && (bufferSize == 0 || bufferSize > bufferSizeMax)) {
        action::refused(adapter);
        status = statusDeclined;
    }
    if (status == statusSuccess) {
        node.baBufferSize = bufferSize;
        node.baTimeout = timeout;
    }
    devAddbaRespRxHandle(adapter.glue, &node, status, paramSet, timeout);
    return Status::Done;
}

Status wlanRecvDelba(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame)
{
    std::optional<BaFrame> f;
    if (const Status checked = readBaFrame(adapter, frame, delbaBodyLength, true, f); !succeeded(checked))
        return checked;
    ByteReader fields = f->rx.fields;
    const uint8_t* paramSet = f->rx.body + action::categoryLength;
    fields.skip(sizeof(uint16_t));
    const uint16_t reason = fields.le16();
    devDelbaDispatch(adapter.glue, f->sender, paramSet, reason);
    return Status::Done;
}

} // namespace zel
