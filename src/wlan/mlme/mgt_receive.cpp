// The receive dispatcher: every management frame the station hears, routed by
// subtype and, for action frames, by category and action.

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "base/byte_reader.h"
#include "base/rules.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_station.h"
#include "wlan/channel/channel.h"
#include "wlan/cserv/cserv.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/mlme/action.h"
#include "wlan/mlme/assoc.h"
#include "wlan/mlme/auth.h"
#include "wlan/mlme/deauth.h"
#include "wlan/mlme/join.h"
#include "wlan/mlme/mlme.h"
#include "wlan/mlme/probe.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/scan.h"

namespace zel {
namespace {

using dot11::ManagementSubtype;

// A protected action frame carries the cipher header in front of its body.
constexpr uint32_t cipherHeaderLength = 8;

// Authentication: algorithm, transaction, status.
constexpr uint32_t authTransactionOffset = 2;

enum class ActionCategory : uint8_t { SpectrumManagement = 0, BlockAck = 3, Ht = 7, Wmm = 17 };
constexpr uint8_t actionChannelSwitch = 4;
constexpr uint8_t actionAddbaRequest = 0;
constexpr uint8_t actionAddbaResponse = 1;
constexpr uint8_t actionDelba = 2;
constexpr uint8_t actionNotifyChannelWidth = 0;
constexpr uint8_t actionAddtsRequest = 0;
constexpr uint8_t actionAddtsResponse = 1;

// Shortest frames the dispatcher reads: the header, and the fields it reads
// behind it to route the frame.
struct LengthRule {
    ManagementSubtype subtype;
    bool protectedFrame;
    uint32_t shortest;
};
constexpr uint32_t authShortest = dot11::managementHeaderLength + authTransactionOffset + 2;
constexpr uint32_t actionShortest = dot11::managementHeaderLength + 2;
constexpr uint32_t protectedActionShortest = actionShortest + cipherHeaderLength;
constexpr LengthRule lengthRules[] = {
    {ManagementSubtype::Authentication, false, authShortest},
    {ManagementSubtype::Authentication, true, authShortest},
    {ManagementSubtype::Action, false, actionShortest},
    {ManagementSubtype::Action, true, protectedActionShortest},
};

uint32_t shortestFrame(ManagementSubtype subtype, bool protectedFrame)
{
    for (const LengthRule& rule : lengthRules)
        if (rule.subtype == subtype && rule.protectedFrame == protectedFrame)
            return rule.shortest;
    return dot11::managementHeaderLength;
}

// Subtypes that may arrive with the Protected bit.
constexpr ManagementSubtype mayBeProtected[] = {ManagementSubtype::Disassociation,
                                                 ManagementSubtype::Authentication,
                                                 ManagementSubtype::Deauthentication, ManagementSubtype::Action};

struct Received {
    std::span<const uint8_t> bytes;
    ManagementSubtype subtype;
    bool protectedFrame;
    std::span<const uint8_t> address1;
    uint16_t length;
};

std::optional<Received> parseHeader(const NBUF_DESC& frame)
{
    // A received management frame is one segment.
    const uint32_t length = std::min(frame.totalLen, nbuf::segLen(frame));
    if (!frame.data || length < dot11::managementHeaderLength)
        return std::nullopt;
    ByteReader header{frame.data, length};
    const uint8_t fc0 = header.u8();
    const uint8_t fc1 = header.u8();
    header.skip(2);
    const auto address1 = header.bytes(dot11::addressLength);
    if (!header.ok() || dot11::frameType(fc0) != dot11::FrameType::Management)
        return std::nullopt;
    return Received{.bytes = {frame.data, length},
                    .subtype = static_cast<ManagementSubtype>(dot11::frameSubtype(fc0)),
                    .protectedFrame = (fc1 & dot11::fc1Protected) != 0,
                    .address1 = address1,
                    .length = static_cast<uint16_t>(length)};
}

bool isBroadcast(std::span<const uint8_t> address)
{
    return std::all_of(address.begin(), address.end(), [](uint8_t b) { return b == 0xFF; });
}

// The station's own address: the BSSID of the BSS it serves as access point,
// otherwise its own MAC.
bool addressedToStation(const WLAN_DEV_INFO& adapter, const NBUF_DESC& frame, std::span<const uint8_t> address1)
{
    const SIB* own = adapter.pOwnSib;
    const BSS_CONTEXT* bss = frame.bssContext ? frame.bssContext : adapter.vportBaseBss;
    const uint8_t* station = own && own->peerRole == 1 && bss ? bss->bssid : own ? own->mac : nullptr;
    if (station && std::memcmp(address1.data(), station, dot11::addressLength) == 0)
        return true;
    return isBroadcast(address1);
}

bool htEnabled(const WLAN_DEV_INFO& adapter)
{
    return adapter.activeConfig.NetBand.any(wmode::AnyHt);
}

void dispatchAction(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame, const Received& rx)
{
    if ((frame.rxStatus & rxmark::ProtectionRequired) && !rx.protectedFrame)
        return;
    ByteReader body{rx.bytes.subspan(dot11::managementHeaderLength)};
    if (rx.protectedFrame) {
        body.skip(cipherHeaderLength);
        if (isBroadcast(rx.address1) && adapter.pOwnSib)
            ++adapter.pOwnSib->protectedBcastActions;
    }
    const auto category = static_cast<ActionCategory>(body.u8());
    const uint8_t action = body.u8();
    if (!body.ok())
        return;
    cservStampActivity(adapter);

    switch (category) {
    case ActionCategory::SpectrumManagement:
        if (action == actionChannelSwitch)
            wlanRecvChanSwitch(adapter, frame);
        break;
    case ActionCategory::BlockAck:
        if (!htEnabled(adapter))
            break;
        if (action == actionAddbaRequest)
            wlanRecvAddbaRequest(adapter, frame);
        else if (action == actionAddbaResponse)
            wlanRecvAddbaResponse(adapter, frame);
        else if (action == actionDelba)
            wlanRecvDelba(adapter, frame);
        break;
    case ActionCategory::Ht:
        if (htEnabled(adapter) && action == actionNotifyChannelWidth)
            wlanRecvNotifyChanWidth(adapter, frame);
        break;
    case ActionCategory::Wmm:
        if (action == actionAddtsRequest) {
            const BSS_CONTEXT* bss = frame.bssContext;
            wlanRecvAddtsRequest(adapter, frame, bss ? bss->bssid : nullptr);
        } else if (action == actionAddtsResponse) {
            wlanRecvAddtsResponse(adapter, frame);
        }
        break;
    }
}

void dispatchAuthentication(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, NBUF_DESC& frame, const Received& rx)
{
    if (rx.protectedFrame) {
        wlanRecvAuthShared3(adapter, bss, rx.bytes.data(), rx.length, frame.rx.errors);
        return;
    }
    ByteReader body{rx.bytes.subspan(dot11::managementHeaderLength)};
    body.skip(authTransactionOffset);
    switch (body.le16()) {
    case 1: wlanRecvAuth1(adapter, bss, rx.bytes.data(), rx.length); break;
    case 2: wlanRecvAuth2(adapter, rx.bytes.data(), rx.length); break;
    case 4: wlanRecvAuth4(adapter, rx.bytes.data(), rx.length); break;
    default: break;
    }
}

void dispatch(WLAN_DEV_INFO& adapter, NBUF_DESC& frame)
{
    const std::optional<Received> parsed = parseHeader(frame);
    if (!parsed)
        return;
    const Received& rx = *parsed;
    if (rx.length < shortestFrame(rx.subtype, rx.protectedFrame))
        return;
    if (!addressedToStation(adapter, frame, rx.address1))
        return;
    if (rx.protectedFrame && std::find(std::begin(mayBeProtected), std::end(mayBeProtected), rx.subtype) ==
                                 std::end(mayBeProtected))
        return;
    if (ccxFrameLogEnabled(adapter))
        ccxFrameLogIndicate(adapter, rx.bytes.data(), rx.length, 0);

    // A frame the receive path tied to no BSS context belongs to the station's own.
    BSS_CONTEXT* bss = frame.bssContext ? frame.bssContext : adapter.vportBaseBss;
    const uint8_t* bytes = rx.bytes.data();
    switch (rx.subtype) {
    case ManagementSubtype::AssocRequest: wlanRecvAssocRequest(adapter, bss, bytes, rx.length, 0); break;
    case ManagementSubtype::AssocResponse: wlanRecvAssocResponse(adapter, bytes, rx.length, 0); break;
    case ManagementSubtype::ReassocRequest: wlanRecvAssocRequest(adapter, bss, bytes, rx.length, 1); break;
    case ManagementSubtype::ReassocResponse: wlanRecvAssocResponse(adapter, bytes, rx.length, 1); break;
    case ManagementSubtype::ProbeRequest: wlanRecvProbeRequest(adapter, bss, bytes, rx.length); break;
    case ManagementSubtype::ProbeResponse: wlanRecvProbeResponse(adapter, &frame); break;
    case ManagementSubtype::Beacon: wlanRecvBeacon(adapter, &frame); break;
    case ManagementSubtype::Disassociation: wlanRecvDisassoc(adapter, bss, bytes, rx.length); break;
    case ManagementSubtype::Authentication: dispatchAuthentication(adapter, bss, frame, rx); break;
    case ManagementSubtype::Deauthentication: wlanRecvDeauth(adapter, bss, bytes, rx.length); break;
    case ManagementSubtype::Action: dispatchAction(adapter, frame, rx); break;
    case ManagementSubtype::Atim: break;
    }
}

} // namespace

void wlanRecvMgtFrame(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    assertPassiveLevel(ZEL_HERE);
    if (!frame)
        return;
    dispatch(adapter, *frame);
    osNbufChainFree(adapter, frame);
}

} // namespace zel
