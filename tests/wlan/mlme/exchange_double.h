#pragma once
// The world around the station's exchanges (authentication, association,
// deauthentication) as their cases see it: nodes found from a list, frames
// that are kept as sent, a timer, memory and a random source that the case
// controls, and the SME confirms as text.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/status.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"

namespace zel::test {

using Bytes = std::vector<uint8_t>;

struct SentFrame {
    Bytes bytes;
    SIB* destination;
    uint16_t classWord = 0;
    uint32_t pathFlags = 0;
};

struct ExchangeWorld {
    std::vector<std::string> calls;  // SME callbacks and the calls out, in order
    std::vector<SentFrame> sent;
    std::vector<SIB*> nodes;  // what wlanSibFind finds
    Status transmitResult = Status::Done;
    bool buffersFail = false;
    bool memoryFails = false;
    int memoryOut = 0;  // blocks allocated and not freed
    MlmeTimerKind timerKind = MlmeTimerKind::None;
    uint32_t timerMs = 0;
    int timerCancels = 0;
    uint8_t randomNext = 0;  // the random source yields randomNext, randomNext + 1, ...
    std::deque<std::pair<NBUF_DESC, Bytes>> buffers;
};

extern ExchangeWorld world;

// A station joined to an access point: the own node, the access point's node
// (ESS, peer role 1) and the base BSS context with the access point's BSSID.
struct Station {
    WLAN_DEV_INFO adapter{};
    OS_DEV_INFO os{};
    SIB own{};
    SIB ap{};
    BSS_CONTEXT bss{};

    Station();
    Bytes ownMac() const { return {own.mac, own.mac + 6}; }
    Bytes bssid() const { return {bss.bssid, bss.bssid + 6}; }
};

// A management frame: header to `to` from `from` with `bssid` as address 3,
// then the body.
Bytes mgtFrame(dot11::ManagementSubtype subtype, const Bytes& to, const Bytes& from, const Bytes& bssid,
               const Bytes& body, bool protectedFrame = false);

} // namespace zel::test
