// Authentication (11.2.3): open system and shared key, as the station that
// joins an access point and as the access point of a BSS the station started.
// Network EAP is answered like open system; its exchange runs above.

#include "wlan/mlme/auth.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/byte_writer.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "ndis/os/os_random.h"
#include "wlan/elements/info_element.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/mgt_view.h"
#include "wlan/mlme/mlme.h"
#include "wlan/mlme/sme_callbacks.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"

namespace zel {
namespace {

using dot11::AuthAlgorithm;
using dot11::ManagementSubtype;
using dot11::StatusCode;

// Algorithm, transaction sequence number and status code behind the header.
constexpr uint32_t authFixedLength = 6;
constexpr uint32_t authFrameLength = dot11::managementHeaderLength + authFixedLength;  // 30
// Transaction 3 travels under WEP: its fields start behind the IV and key id.
constexpr uint32_t wepHeaderLength = 4;
constexpr uint32_t protectedAuthLength = authFrameLength + wepHeaderLength;  // 34

constexpr uint8_t challengeTextLength = 128;
constexpr uint32_t challengeElementSize = elementHeaderLength + challengeTextLength;  // 130
// The largest challenge element the station echoes.
constexpr uint32_t echoedChallengeMax = 253;

constexpr uint16_t transaction1 = 1;
constexpr uint16_t transaction2 = 2;
constexpr uint16_t transaction3 = 3;
constexpr uint16_t transaction4 = 4;

constexpr uint16_t unauthenticated = value(dot11::ReasonCode::Unspecified);
constexpr uint8_t noFrame = 0;

struct AuthFields {
    uint16_t algorithm;
    uint16_t transaction;
    uint16_t status;
};

std::optional<AuthFields> parseAuth(ByteReader body)
{
    const AuthFields fields{.algorithm = body.le16(), .transaction = body.le16(), .status = body.le16()};
    return body.ok() ? std::optional{fields} : std::nullopt;
}

bool isShared(uint16_t algorithm) { return algorithm == value(AuthAlgorithm::SharedKey); }

BSS_CONTEXT* contextOf(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss) { return bss ? bss : adapter.vportBaseBss; }

const uint8_t* bssidOf(const WLAN_DEV_INFO& adapter)
{
    return adapter.vportBaseBss ? adapter.vportBaseBss->bssid : nullptr;
}

bool isAccessPoint(const WLAN_DEV_INFO& adapter)
{
    return adapter.pOwnSib && adapter.pOwnSib->flags.any(NodeFlag::PeerNode);
}

bool hasCapability(uint16_t word, dot11::Capability bit) { return (word & static_cast<uint16_t>(bit)) != 0; }

// Both ends of a successful exchange are authenticated.
void markAuthenticated(SIB& own, SIB& peer)
{
    own.flags.set(NodeFlag::Authenticated);
    peer.flags.set(NodeFlag::Authenticated);
}

// The requester's exchange ends: one confirm.
void requesterFinish(WLAN_DEV_INFO& adapter, uint16_t algorithm, uint16_t status, const uint8_t* peer)
{
    wlanOwnOperationSet(adapter, mlmeop::Idle);
    wlanMlmeTimerCancel(adapter);
    wlanAuthConfirm(adapter, algorithm, status, peer, 0);
}

// A frame with the fixed fields written behind the header; the caller adds the
// rest and sends it.
NBUF_DESC* authFrame(WLAN_DEV_INFO& adapter, uint32_t room, const uint8_t* to, const uint8_t* address2,
                     const uint8_t* bssid, uint32_t fieldsAt, const AuthFields& fields)
{
    NBUF_DESC* frame = wlanMgtFrameAlloc(adapter, room, ManagementSubtype::Authentication, to, address2, bssid);
    if (frame == nullptr)
        return nullptr;
    ByteWriter{frame->data + fieldsAt, authFixedLength}
        .le16(fields.algorithm)
        .le16(fields.transaction)
        .le16(fields.status);
    return frame;
}

// Transaction 3: the challenge echoed under WEP, to the BSSID.
Status sendSharedResponse(WLAN_DEV_INFO& adapter, std::span<const uint8_t> challenge)
{
    const uint8_t* bssid = bssidOf(adapter);
    const uint32_t room = protectedAuthLength + static_cast<uint32_t>(challenge.size());
    NBUF_DESC* frame = authFrame(adapter, room, bssid, adapter.activeConfig.macAddr, bssid, protectedAuthLength -
                                 authFixedLength, {value(AuthAlgorithm::SharedKey), transaction3, 0});
    if (frame == nullptr)
        return Status::TransmitRefused;
    frame->data[dot11::frameControlOffset + 1] |= dot11::fc1Protected;
    std::copy(challenge.begin(), challenge.end(), frame->data + protectedAuthLength);
    return wlanMgtFrameSend(adapter, frame, nullptr, adapter.vportBaseBss, adapter.pOwnSib,
                            mlmeop::AuthSeq4Awaited);
}

void challengeForget(SIB& node)
{
    if (node.elementBuffer == nullptr)
        return;
    osMemFree(node.elementBuffer, sibElementBufferSize);
    node.elementBuffer = nullptr;
}

// A fresh challenge element in the node's element buffer; false without memory.
bool challengeMake(WLAN_DEV_INFO& adapter, SIB& node)
{
    if (node.elementBuffer == nullptr)
        node.elementBuffer = static_cast<uint8_t*>(osMemAlloc(sibElementBufferSize));
    if (node.elementBuffer == nullptr)
        return false;
    node.elementBuffer[0] = toByte(ElementId::ChallengeText);
    node.elementBuffer[1] = challengeTextLength;
    osRandomFill(adapter, {node.elementBuffer + elementHeaderLength, challengeTextLength});
    return true;
}

// The status the access point gives transaction 3, by the first test that fails.
uint16_t sharedResponseStatus(const SIB& node, const AuthFields& fields, ByteReader challenge, uint8_t rxError)
{
    if (node.operation != mlmeop::AuthSeq2Sent && node.operation != mlmeop::AuthSeq4Sent)
        return value(StatusCode::SequenceUnexpected);
    if (rxError != 0)
        return value(StatusCode::ChallengeFailure);
    if (!isShared(fields.algorithm))
        return value(StatusCode::AlgorithmUnsupported);
    if (node.elementBuffer == nullptr)
        return value(StatusCode::Refused);
    if (fields.transaction != transaction3)
        return value(StatusCode::SequenceUnexpected);
    const uint8_t* stored = node.elementBuffer;
    const uint8_t id = challenge.u8();
    const uint8_t length = challenge.u8();
    const auto text = challenge.bytes(length);
    if (!challenge.ok() || id != stored[0] || length != stored[1] ||
        !std::equal(text.begin(), text.end(), stored + elementHeaderLength))
        return value(StatusCode::ChallengeFailure);
    return value(StatusCode::Success);
}

} // namespace

Status wlanSendAuthRequest(WLAN_DEV_INFO& adapter, const uint8_t* peer, uint16_t algorithm, uint32_t timeoutMs)
{
    SIB* own = adapter.pOwnSib;
    SIB* node = peer ? wlanSibFind(adapter, peer) : nullptr;
    if (node == nullptr || own == nullptr)
        return Status::BadArgument;
    const bool joinedAccessPoint = hasCapability(node->capability, dot11::Capability::Ess) &&
                                   !hasCapability(node->capability, dot11::Capability::Ibss) &&
                                   node->peerRole == 1;
    if (!joinedAccessPoint)
        return Status::BadArgument;
    // Nothing changes for a request the station is not in a state to make.
    const uint8_t* bssid = bssidOf(adapter);
    if (wlanOwnOperation(adapter) != mlmeop::Idle || !own->flags.any(NodeFlag::Joined) ||
        (own->flags.any(NodeFlag::Authenticated) && sameAddress(peer, bssid)))
        return Status::WrongState;

    node->authAlgorithm = algorithm;
    own->authAlgorithm = algorithm;
    const WLAN_CONFIG& c = adapter.activeConfig;
    if (c.privacyInvoked && !c.wpaEnabled && !c.wpa2Enabled)
        wlanKeyEnable(adapter, *node, c.defaultKeyInUse);
    // The shared-key exchange waits for two answers.
    if (isShared(algorithm))
        timeoutMs *= 2;

    NBUF_DESC* frame = authFrame(adapter, authFrameLength, peer, c.macAddr, bssid, dot11::managementHeaderLength,
                                 {algorithm, transaction1, 0});
    if (frame == nullptr)
        return Status::TransmitRefused;
    if (!succeeded(wlanMgtFrameSend(adapter, frame, node, adapter.vportBaseBss, own, mlmeop::AuthSeq2Awaited)))
        return Status::TransmitRefused;
    wlanMlmeTimerArm(adapter, MlmeTimerKind::Authentication, timeoutMs);
    return Status::Done;
}

Status wlanAuthConfirm(WLAN_DEV_INFO& adapter, uint16_t algorithm, uint16_t status, const uint8_t* peer,
                       uint8_t timedOut)
{
    wlanSmeCall(adapter, &STA_SME_CALLBACKS::authConfirm, peer, algorithm, status, timedOut);
    return Status::Done;
}

Status wlanRecvAuth2(WLAN_DEV_INFO& adapter, const uint8_t* frame, uint16_t length)
{
    SIB* own = adapter.pOwnSib;
    const auto rx = mgtView(frame, length);
    const uint8_t* bssid = bssidOf(adapter);
    // Only the answer of the access point the station asked.
    if (!rx || own == nullptr || own->flags.any(NodeFlag::Authenticated) ||
        wlanOwnOperation(adapter) != mlmeop::AuthSeq2Awaited || !sameAddress(rx->address3(), bssid) ||
        !sameAddress(rx->address2(), bssid))
        return Status::WrongState;
    ByteReader body = rx->body();
    const auto fields = parseAuth(body.sub(authFixedLength));
    if (!fields || fields->algorithm != own->authAlgorithm)
        return Status::BadArgument;
    const uint8_t* sender = rx->address2();

    switch (static_cast<AuthAlgorithm>(fields->algorithm)) {
    case AuthAlgorithm::OpenSystem:
    case AuthAlgorithm::NetworkEap:
        if (fields->status == value(StatusCode::Success)) {
            SIB* node = wlanSibFind(adapter, sender);
            if (node == nullptr)
                return Status::BadArgument;
            markAuthenticated(*own, *node);
        }
        requesterFinish(adapter, fields->algorithm, fields->status, sender);
        return Status::Done;

    case AuthAlgorithm::SharedKey: {
        // The challenge element, whole; an element header with a zero length
        // counts as none.
        ByteReader element = body;
        element.skip(1);
        const uint8_t elementLength = element.u8();
        const uint32_t size = elementLength ? elementLength + elementHeaderLength : 0;
        uint16_t status = fields->status;
        if (status == value(StatusCode::Success) &&
            (size == 0 || size > echoedChallengeMax || length < authFrameLength + size))
            status = value(StatusCode::ChallengeFailure);
        if (status != value(StatusCode::Success)) {
            requesterFinish(adapter, fields->algorithm, status, sender);
            return Status::Done;
        }
        // The MLME timer armed for transaction 1 keeps running.
        return sendSharedResponse(adapter, rx->bytes.subspan(authFrameLength, size));
    }
    }
    requesterFinish(adapter, own->authAlgorithm, value(StatusCode::AlgorithmUnsupported), sender);
    return Status::Refused;
}

Status wlanRecvAuth4(WLAN_DEV_INFO& adapter, const uint8_t* frame, uint16_t length)
{
    SIB* own = adapter.pOwnSib;
    const auto rx = mgtView(frame, length);
    if (!rx || own == nullptr || own->flags.any(NodeFlag::Authenticated) ||
        wlanOwnOperation(adapter) != mlmeop::AuthSeq4Awaited || !sameAddress(rx->address2(), bssidOf(adapter)))
        return Status::WrongState;
    const auto fields = parseAuth(rx->body());
    if (!fields)
        return Status::BadArgument;
    wlanOwnOperationSet(adapter, mlmeop::Idle);
    const uint8_t* sender = rx->address2();
    if (fields->status == value(StatusCode::Success)) {
        SIB* node = wlanSibFind(adapter, sender);
        if (node == nullptr)
            return Status::BadArgument;
        markAuthenticated(*own, *node);
    }
    wlanMlmeTimerCancel(adapter);
    wlanAuthConfirm(adapter, own->authAlgorithm, fields->status, sender, 0);
    return Status::Done;
}

Status wlanRecvAuth1(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const uint8_t* frame, uint16_t length)
{
    const auto rx = mgtView(frame, length);
    if (!rx || !isAccessPoint(adapter))
        return Status::WrongState;
    SIB* node = wlanSibFind(adapter, rx->address2());
    if (node == nullptr)
        return Status::WrongState;
    const auto fields = parseAuth(rx->body());
    if (!fields)
        return Status::BadArgument;
    BSS_CONTEXT* context = contextOf(adapter, bss);
    if (context == nullptr)
        return Status::WrongState;

    // A new exchange ends whatever the peer had with the station before.
    wlanSendDeauth(adapter, context, node->mac, unauthenticated, noFrame);
    node->authAlgorithm = fields->algorithm;
    const WLAN_CONFIG& c = adapter.activeConfig;
    const bool shared = isShared(fields->algorithm) && c.authShared == 1;
    uint16_t status = value(StatusCode::Success);
    if (shared) {
        if (!challengeMake(adapter, *node))
            return Status::TransmitRefused;
    } else if (!(fields->algorithm == value(AuthAlgorithm::OpenSystem) && c.authOpen == 1)) {
        status = value(StatusCode::AlgorithmUnsupported);
    }

    const uint32_t room = authFrameLength + (shared ? challengeElementSize : 0);
    NBUF_DESC* answer = authFrame(adapter, room, node->mac, context->bssid, context->bssid,
                                  dot11::managementHeaderLength, {fields->algorithm, transaction2, status});
    if (answer == nullptr) {
        challengeForget(*node);
        return Status::TransmitRefused;
    }
    if (shared)
        std::memcpy(answer->data + authFrameLength, node->elementBuffer, challengeElementSize);
    return wlanMgtFrameSend(adapter, answer, node, context, node, mlmeop::AuthSeq2Sent);
}

Status wlanRecvAuthShared3(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const uint8_t* frame, uint16_t length,
                           uint8_t rxError)
{
    const auto rx = mgtView(frame, length);
    if (!rx || !isAccessPoint(adapter) || !adapter.activeConfig.authShared)
        return Status::WrongState;
    SIB* node = wlanSibFind(adapter, rx->address2());
    BSS_CONTEXT* context = contextOf(adapter, bss);
    if (node == nullptr || context == nullptr)
        return Status::WrongState;
    // The fixed fields always, and the whole challenge when one is outstanding.
    if (length < protectedAuthLength || (node->elementBuffer && length < protectedAuthLength + challengeElementSize))
        return Status::BadArgument;
    ByteReader body = rx->body(wepHeaderLength);
    const auto fields = parseAuth(body.sub(authFixedLength));
    if (!fields)
        return Status::BadArgument;
    const uint16_t status = sharedResponseStatus(*node, *fields, body, rxError);
    challengeForget(*node);

    NBUF_DESC* answer = authFrame(adapter, authFrameLength, node->mac, context->bssid, context->bssid,
                                  dot11::managementHeaderLength, {fields->algorithm, transaction4, status});
    if (answer == nullptr)
        return Status::TransmitRefused;
    return wlanMgtFrameSend(adapter, answer, node, context, node, mlmeop::AuthSeq4Sent);
}

} // namespace zel
