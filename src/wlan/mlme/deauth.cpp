// Deauthentication and disassociation (11.3.4, 11.3.5): the frames the station
// sends and the ones it receives, and the answer to class-3 frames from a
// sender that is not associated.

#include "wlan/mlme/deauth.h"

#include <algorithm>
#include <cstring>

#include "base/byte_writer.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "security/ccx/ccx_station.h"
#include "wlan/data/crypto.h"
#include "wlan/data/tx_frame.h"
#include "wlan/keys/key_entry.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/assoc.h"
#include "wlan/mlme/mgt_view.h"
#include "wlan/mlme/mlme.h"
#include "wlan/mlme/sme_callbacks.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

using dot11::ManagementSubtype;
using dot11::ReasonCode;

constexpr uint32_t reasonLength = 2;
constexpr uint32_t plainFrameLength = dot11::managementHeaderLength + reasonLength;  // 26
// A protected frame carries the cipher header in front of the reason.
constexpr uint32_t cipherHeaderLength = 8;
constexpr uint32_t protectedFrameLength = plainFrameLength + cipherHeaderLength;  // 34
// The integrity element a TKIP peer's protected frame carries behind the body.
constexpr uint32_t tkipIntegrityRoom = 22;
// The reason byte the previous-AP record keeps for a Deauthentication or
// Disassociation the access point sent.
constexpr uint32_t prevApDisassociated = 9;

constexpr Flags<NodeFlag> authAndAssoc = NodeFlag::Authenticated | NodeFlag::Associated;

bool isBroadcast(const uint8_t* address)
{
    return std::all_of(address, address + dot11::addressLength, [](uint8_t b) { return b == 0xFF; });
}

bool isAccessPoint(const WLAN_DEV_INFO& adapter) { return adapter.pOwnSib && adapter.pOwnSib->peerRole == 1; }

void clearLink(SIB& node)
{
    node.flags.clear(authAndAssoc);
    node.operation = mlmeop::Idle;
}

void clearOwnLink(WLAN_DEV_INFO& adapter, Flags<NodeFlag> flags)
{
    adapter.pOwnSib->flags.clear(flags);
    wlanOwnOperationSet(adapter, mlmeop::Idle);
    rxDefragInvalidate(adapter.rx);
}

// The associated peer's state as the access point keeps it, released.
void releasePeerAssociation(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, SIB& node)
{
    devNodeCleanup(adapter.glue, node.devNode);
    wlanSibPsQueueClear(adapter, node);
    wlanAidFree(adapter, bss, node.aid);
    node.aid = 0;
    node.flags.clear(NodeFlag::Associated);
    wlanNodeAssocClear(node);
    wlanNodeNewAssoc(adapter, node, 0);
}

// A client's key on the way out: a static default key stays in the table but is
// no longer bound to the peer; a WPA key goes unless the peer still protects
// its management frames with it.
void releaseClientKey(WLAN_DEV_INFO& adapter, SIB& node)
{
    KEY_ENTRY* key = node.keys.key;
    if (key == nullptr)
        return;
    const WLAN_CONFIG& c = adapter.activeConfig;
    if (!c.wpaEnabled && !c.wpa2Enabled) {
        for (uint16_t i = 0; i < keyDefaultKeys; ++i)
            if (keyTableEntry(adapter, i) == key)
                key->flags &= static_cast<uint16_t>(~KeyFlag::Pairwise);
    } else if (!node.mgtProtection) {
        keyEntryClear(*key);
    }
}

// A Deauthentication or Disassociation to the peer, protected when the peer
// requires it; TransmitRefused when no buffer is left.
Status sendNotice(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const uint8_t* peer, SIB* node,
                  ManagementSubtype subtype, uint16_t reason)
{
    const bool protect = node && node->mgtProtection;
    const KEY_ENTRY* key = node ? node->keys.key : nullptr;
    uint32_t room = plainFrameLength;
    if (protect)
        room = protectedFrameLength + cryptoTrailerLen(key) +
               (key && key->cipher == CipherId::Tkip ? tkipIntegrityRoom : 0);
    const uint8_t* address2 = isAccessPoint(adapter) ? bss->bssid : adapter.activeConfig.macAddr;
    NBUF_DESC* frame = wlanMgtFrameAlloc(adapter, room, subtype, peer, address2, bss->bssid);
    if (frame == nullptr)
        return Status::TransmitRefused;
    const uint32_t reasonAt = dot11::managementHeaderLength + (protect ? cipherHeaderLength : 0);
    ByteWriter{frame->data + reasonAt, reasonLength}.le16(reason);
    nbuf::setSingle(*frame, reasonAt + reasonLength);
    frame->destNode = node;
    if (protect) {
        frame->pathFlags |= txflag::MgtProtection;
        wlanMgtFrameProtect(adapter, frame, reasonLength);
    }
    return wlanMgtFrameSend(adapter, frame, node, bss, nullptr, 0);
}

struct Notice {
    SIB* sender;
    uint16_t reason;
    bool toBroadcast;
    bool protectedFrame;
};

// The checks both received frames share; none for a frame the station ignores.
std::optional<Notice> readNotice(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const uint8_t* frame, uint16_t length)
{
    const auto rx = mgtView(frame, length);
    if (!rx || length < plainFrameLength || bss == nullptr || adapter.pOwnSib == nullptr ||
        !sameAddress(rx->address2(), bss->bssid))
        return std::nullopt;
    SIB* sender = wlanSibFind(adapter, rx->address2());
    if (sender == nullptr || (sender->mgtProtection && !rx->protectedFrame))
        return std::nullopt;
    // A protected frame's reason lies behind the cipher header.
    ByteReader body = rx->body(rx->protectedFrame ? cipherHeaderLength : 0);
    const uint16_t reason = body.le16();
    if (!body.ok())
        return std::nullopt;
    return Notice{sender, reason, isBroadcast(frame + dot11::address1Offset), rx->protectedFrame};
}

} // namespace

int wlanSendDeauth(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const uint8_t* peer, uint16_t reason, uint8_t sendFlag)
{
    SIB* own = adapter.pOwnSib;
    bss = bss ? bss : adapter.vportBaseBss;
    if (own == nullptr || bss == nullptr || peer == nullptr)
        return toInt(Status::BadArgument);
    if (own->operation & (mlmeop::Scanning | mlmeop::JoinAwaitsBeacon))
        return toInt(Status::Busy);
    SIB* node = wlanSibFind(adapter, peer);
    // The station's own link is the one with the BSS it joined; ending another
    // peer's leaves it alone.
    const bool ownLink = !isAccessPoint(adapter) && sameAddress(peer, bss->bssid);
    const Flags<NodeFlag> before = node ? node->flags : ownLink ? own->flags : Flags<NodeFlag>{};

    if ((ownLink && own->flags.any(NodeFlag::Associated)) || (node && node->flags.any(NodeFlag::Associated)))
        wlanSendDisassoc(adapter, bss, peer, value(ReasonCode::DisassocLeaving), 0);
    if (ownLink)
        clearOwnLink(adapter, authAndAssoc);
    if (node && node != own)
        clearLink(*node);

    if (sendFlag && !succeeded(sendNotice(adapter, bss, peer, node, ManagementSubtype::Deauthentication, reason)))
        return toInt(Status::TransmitRefused);
    if (node && node->mgtProtection) {
        if (node->keys.key)
            keyEntryClear(*node->keys.key);
        node->mgtProtection = 0;
    }
    if (before.any(NodeFlag::Authenticated))
        wlanSmeCall(adapter, &STA_SME_CALLBACKS::deauthConfirm, peer, reason);
    return toInt(Status::Done);
}

Status wlanSendDisassoc(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const uint8_t* peer, uint16_t reason,
                        uint8_t sendFlag)
{
    SIB* own = adapter.pOwnSib;
    bss = bss ? bss : adapter.vportBaseBss;
    if (own == nullptr || bss == nullptr || peer == nullptr)
        return Status::BadArgument;
    SIB* node = isBroadcast(peer) ? nullptr : wlanSibFind(adapter, peer);
    Flags<NodeFlag> before{};

    if (!isAccessPoint(adapter)) {
        if (node) {
            wlanNodeNewAssoc(adapter, *node, 0);
            releaseClientKey(adapter, *node);
        }
        ccxDisassocRecord(adapter);
        before = own->flags;
        clearOwnLink(adapter, NodeFlag::Associated);
        if (own->aid != 0) {
            own->aid = 0;
            wlanNodeAssocClear(*own);
            if (node) {
                devNodeCleanup(adapter.glue, node->devNode);
                wlanNodeAssocClear(*node);
            }
        }
    } else if (node) {
        before = node->flags;
        if (node->flags.any(NodeFlag::Associated))
            wlanSibPsQueueClear(adapter, *node);
        node->flags.clear(NodeFlag::Associated);
        wlanAidFree(adapter, bss, node->aid);
        node->aid = 0;
        devNodeCleanup(adapter.glue, node->devNode);
        wlanNodeAssocClear(*node);
        wlanNodeNewAssoc(adapter, *node, 0);
    }

    Status result = node ? Status::Done : Status::NoNode;
    if (sendFlag) {
        if (!succeeded(sendNotice(adapter, bss, peer, node, ManagementSubtype::Disassociation, reason)))
            return Status::TransmitRefused;
        result = Status::Done;
    }
    if (before.any(NodeFlag::Associated))
        wlanSmeCall(adapter, &STA_SME_CALLBACKS::disassocConfirm, peer, reason);
    return result;
}

Status wlanRecvDeauth(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const uint8_t* frame, uint16_t length)
{
    const auto notice = readNotice(adapter, bss, frame, length);
    if (!notice)
        return Status::WrongState;
    SIB* own = adapter.pOwnSib;
    SIB& sender = *notice->sender;
    if (notice->protectedFrame && notice->toBroadcast)
        ++own->protectedBcastDeauths;
    if (isAccessPoint(adapter))
        return Status::Done;

    if (own->flags.any(NodeFlag::Associated))
        wlanSendDisassoc(adapter, bss, sender.mac, value(ReasonCode::Leaving), 0);
    clearOwnLink(adapter, authAndAssoc);
    ccxPrevApRecord(adapter, prevApDisassociated);
    if (sender.flags.any(NodeFlag::Associated) && sender.aid != 0) {
        releasePeerAssociation(adapter, bss, sender);
        wlanDisassocIndicate(adapter, sender.mac, notice->reason);
    }
    clearLink(sender);
    sender.mgtProtection = 0;
    wlanSmeCall(adapter, &STA_SME_CALLBACKS::deauthIndication, static_cast<const uint8_t*>(sender.mac),
                notice->reason);
    return Status::Done;
}

Status wlanRecvDisassoc(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const uint8_t* frame, uint16_t length)
{
    const auto notice = readNotice(adapter, bss, frame, length);
    if (!notice)
        return Status::WrongState;
    SIB* own = adapter.pOwnSib;
    SIB& sender = *notice->sender;
    if (notice->protectedFrame && notice->toBroadcast)
        ++own->protectedBcastDisassocs;
    if (isAccessPoint(adapter))
        return Status::Done;

    ccxDisassocRecord(adapter);
    clearOwnLink(adapter, NodeFlag::Associated);
    own->aid = 0;
    devNodeCleanup(adapter.glue, sender.devNode);
    wlanNodeAssocClear(*own);
    wlanNodeNewAssoc(adapter, sender, 0);
    ccxPrevApRecord(adapter, prevApDisassociated);
    sender.flags.clear(NodeFlag::Associated);
    sender.operation = mlmeop::Idle;
    wlanDisassocIndicate(adapter, sender.mac, notice->reason);
    return Status::Done;
}

void wlanClass3Check(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const uint8_t* sender)
{
    bss = bss ? bss : adapter.vportBaseBss;
    if (bss == nullptr || sender == nullptr)
        return;
    // The partner of a Qz pair talks to the station without an association.
    const BSSDESCR* current = wlanCurrentBss(adapter);
    if (current && current->qzPair && !sameAddress(sender, bss->bssid) &&
        (sameAddress(sender, current->qzBaseBssid) || sameAddress(sender, current->qzBssid)))
        return;
    wlanSendDeauth(adapter, bss, sender, value(ReasonCode::Class3FromUnassociated), 1);
}

void wlanDisassocIndicate(WLAN_DEV_INFO& adapter, const uint8_t* peer, uint16_t reason)
{
    wlanSmeCall(adapter, &STA_SME_CALLBACKS::disassocIndication, peer, reason);
}

} // namespace zel
