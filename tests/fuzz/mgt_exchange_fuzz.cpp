// The receive handlers of the station's exchanges on a live adapter:
// Authentication (every transaction, open and shared key), Association and
// Reassociation Responses and Requests, Deauthentication and Disassociation,
// each over a copy of exactly the frame's bytes so that a read past it is
// caught. What a run does to the station's state stays for the next run.
//
// Input: byte 0 sets the station's state before the frame: bits 0-2 the
// exchange its own node awaits (idle, transaction 2, transaction 4, association,
// reassociation), bit 3 authenticated, bit 4 associated, bit 5 the station is
// the access point of its own BSS, bit 6 the frame comes from the joined BSS (or
// from the station's own client when it is the access point), bit 7 it is
// protected. Byte 1 picks the handler; the rest is the frame.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/dot11.h"
#include "tests/fuzz/live_adapter.h"
#include "wlan/mlme/assoc.h"
#include "wlan/mlme/auth.h"
#include "wlan/mlme/deauth.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "sim/kernel/bench.h"

using namespace zel;

namespace {

constexpr uint8_t bssid[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr uint8_t client[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr uint32_t awaited[] = {mlmeop::Idle, mlmeop::AuthSeq2Awaited, mlmeop::AuthSeq4Awaited,
                                mlmeop::AssocRequestSent, mlmeop::ReassocRequestSent};

SIB* nodeOf(WLAN_DEV_INFO& adapter, const uint8_t* mac)
{
    if (SIB* node = wlanSibFind(adapter, mac))
        return node;
    SIB* node = wlanSibAlloc(adapter, mac, adapter.vportBaseBss);
    if (node != nullptr && wlanSibAdd(node) != Status::Done)
        return nullptr;
    return node;
}

void setState(WLAN_DEV_INFO& adapter, uint8_t settings)
{
    SIB* own = adapter.pOwnSib;
    BSS_CONTEXT* bss = adapter.vportBaseBss;
    if (own == nullptr || bss == nullptr)
        return;
    std::memcpy(bss->bssid, bssid, sizeof bssid);
    SIB* ap = nodeOf(adapter, bssid);
    SIB* peer = nodeOf(adapter, client);
    const bool accessPoint = (settings & 0x20) != 0;
    own->peerRole = accessPoint ? 1 : 0;
    if (accessPoint)
        own->flags.set(NodeFlag::PeerNode);
    else
        own->flags.clear(NodeFlag::PeerNode);
    own->flags.set(NodeFlag::Joined);
    for (SIB* node : {own, ap, peer}) {
        if (node == nullptr)
            continue;
        if (settings & 0x08)
            node->flags.set(NodeFlag::Authenticated);
        if (settings & 0x10)
            node->flags.set(NodeFlag::Associated);
    }
    if (ap != nullptr) {
        ap->peerRole = 1;
        ap->capability = static_cast<uint16_t>(dot11::Capability::Ess);
    }
    wlanOwnOperationSet(adapter, awaited[(settings & 0x07) % std::size(awaited)]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 + dot11::managementHeaderLength)
        return 0;
    fuzz::LiveAdapter& live = fuzz::liveAdapter();
    WLAN_DEV_INFO& adapter = *live.adapter;
    const uint8_t settings = data[0];
    const uint8_t handler = data[1];
    std::vector<uint8_t> frame(data + 2, data + size);
    const bool accessPoint = (settings & 0x20) != 0;
    if (settings & 0x40) {
        std::memcpy(frame.data() + dot11::address2Offset, accessPoint ? client : bssid, 6);
        std::memcpy(frame.data() + dot11::address3Offset, bssid, 6);
    }
    if (settings & 0x80)
        frame[dot11::frameControlOffset + 1] |= dot11::fc1Protected;
    const uint16_t length = static_cast<uint16_t>(std::min<size_t>(frame.size(), 0xffff));

    zelsim::runOnNdisThread([&] {
        setState(adapter, settings);
        BSS_CONTEXT* bss = adapter.vportBaseBss;
        const uint8_t* f = frame.data();
        switch (handler % 10) {
        case 0: wlanRecvAuth1(adapter, bss, f, length); break;
        case 1: wlanRecvAuth2(adapter, f, length); break;
        case 2: wlanRecvAuthShared3(adapter, bss, f, length, handler >> 7); break;
        case 3: wlanRecvAuth4(adapter, f, length); break;
        case 4: wlanRecvAssocResponse(adapter, f, length, 0); break;
        case 5: wlanRecvAssocResponse(adapter, f, length, 1); break;
        case 6: wlanRecvAssocRequest(adapter, bss, f, length, 0); break;
        case 7: wlanRecvAssocRequest(adapter, bss, f, length, 1); break;
        case 8: wlanRecvDeauth(adapter, bss, f, length); break;
        case 9: wlanRecvDisassoc(adapter, bss, f, length); break;
        }
    });
    return 0;
}
