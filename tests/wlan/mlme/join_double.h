#pragma once
// The world around the join, the beacon path, the start and the leave as their
// cases see it: the calls out as text in order, the nodes wlanSibFind finds, and
// what the radio, the device and the security set-up answer.

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "base/dot11.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "wlan/channel/channel.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace zel::test {

using Bytes = std::vector<uint8_t>;

struct JoinWorld {
    std::vector<std::string> calls;
    std::vector<SIB*> nodes;
    std::deque<std::pair<NBUF_DESC, Bytes>> buffers;  // frames the station built
    bool memoryFails = false;
    bool channelFails = false;
    bool securityFails = false;
    bool dsChannelOk = true;
    uint64_t deviceTsf = 0;
    WlanModes deviceModes;
    uint32_t targetMode = 0;
    uint32_t slot = 0xff;
    uint32_t nowMs = 1000;
};

extern JoinWorld world;

constexpr size_t beaconFixedEnd = dot11::managementHeaderLength + dot11::beaconFixedLength;

// A station with its own node, the base BSS context with the 11g rates, the
// SME table of the double, three channels (2437 11g, 5180 11na HT40, 2412 11g)
// and a peer node: the access point or the IBSS peer.
struct JoinStation {
    WLAN_DEV_INFO adapter{};
    OS_DEV_INFO os{};
    SIB own{};
    SIB peer{.mac = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}};
    BSS_CONTEXT bss{};
    WLAN_CHANNEL channels[3]{};

    JoinStation();
    ~JoinStation();
    BSSDESCR infrastructureBss(WLAN_CHANNEL& channel) const;
    Bytes peerMac() const { return {peer.mac, peer.mac + 6}; }
};

// A Beacon from `sender` in `bssid` with the fixed fields and the elements.
Bytes beaconFrame(const Bytes& bssid, const Bytes& sender, uint64_t timestamp, uint16_t capability,
                  const Bytes& elements, uint16_t interval = 100);

struct Received {
    Bytes bytes;
    NBUF_DESC desc{};
    explicit Received(Bytes frame);
};

} // namespace zel::test
