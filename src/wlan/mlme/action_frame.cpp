// The frame and the checks every action frame shares.

#include "wlan/mlme/action_frame.h"

#include <algorithm>

#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "wlan/data/crypto.h"
#include "wlan/data/tx_frame.h"
#include "wlan/keys/key_entry.h"
#include "wlan/mlme/mlme.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace zel::action {
namespace {

// The integrity element a TKIP peer's protected frame carries behind the body.
constexpr uint32_t tkipIntegrityRoom = 22;

} // namespace

std::optional<Received> received(const NBUF_DESC& frame)
{
    // A received management frame is one segment.
    const uint32_t length = std::min(frame.totalLen, nbuf::segLen(frame));
    const auto view = mgtView(frame.data, length);
    if (!view)
        return std::nullopt;
    const uint32_t bodyAt = dot11::managementHeaderLength + (view->protectedFrame ? cipherHeaderLength : 0);
    ByteReader fields = view->body(bodyAt - dot11::managementHeaderLength);
    fields.skip(categoryLength);
    if (!fields.ok())
        return std::nullopt;
    return Received{*view, view->bytes.data() + bodyAt, fields};
}

const uint8_t* currentBssid(WLAN_DEV_INFO& adapter)
{
    if (const BSSDESCR* current = wlanCurrentBss(adapter))
        return current->bssid;
    return adapter.vportBaseBss ? adapter.vportBaseBss->bssid : nullptr;
}

bool independentBss(const WLAN_DEV_INFO& adapter)
{
    return adapter.activeConfig.bssType == static_cast<uint32_t>(BssType::Independent);
}

bool ownHas(const WLAN_DEV_INFO& adapter, Flags<NodeFlag> flags)
{
    return adapter.pOwnSib != nullptr && adapter.pOwnSib->flags.all(flags);
}

bool fromBss(WLAN_DEV_INFO& adapter, const MgtView& view)
{
    return sameAddress(independentBss(adapter) ? view.address3() : view.address2(), currentBssid(adapter));
}

void refused(WLAN_DEV_INFO& adapter)
{
    if (adapter.pOwnSib)
        ++adapter.pOwnSib->actionRefused;
}

std::optional<Outgoing> frameAlloc(WLAN_DEV_INFO& adapter, uint32_t bodyRoom, const uint8_t* destination,
                                   const uint8_t* address2, const uint8_t* address3, const SIB* protectFor)
{
    if (destination == nullptr || address2 == nullptr || address3 == nullptr)
        return std::nullopt;
    const bool protect = protectFor != nullptr && protectFor->mgtProtection;
    const KEY_ENTRY* key = protectFor ? protectFor->keys.key : nullptr;
    const uint32_t bodyOffset = dot11::managementHeaderLength + (protect ? cipherHeaderLength : 0);
    uint32_t room = bodyOffset + bodyRoom;
    if (protect)
        room += cryptoTrailerLen(key) + (key && key->cipher == CipherId::Tkip ? tkipIntegrityRoom : 0);
    NBUF_DESC* frame = wlanMgtFrameAlloc(adapter, room, dot11::ManagementSubtype::Action, destination, address2,
                                         address3);
    if (frame == nullptr)
        return std::nullopt;
    return Outgoing{frame, ByteWriter{frame->data + bodyOffset, bodyRoom}, bodyOffset, protect};
}

Status frameSend(WLAN_DEV_INFO& adapter, Outgoing& out, SIB* destination, BSS_CONTEXT* bss)
{
    const auto bodyLength = static_cast<uint16_t>(out.body.written());
    nbuf::setSingle(*out.frame, out.bodyOffset + bodyLength);
    out.frame->destNode = destination;
    if (out.protect) {
        out.frame->pathFlags |= txflag::MgtProtection;
        wlanMgtFrameProtect(adapter, out.frame, bodyLength);
    }
    return wlanMgtFrameSend(adapter, out.frame, destination, bss, nullptr, 0);
}

} // namespace zel::action
