// Probe Requests to a station that answers them, the access point of a BSS of
// its own or a member of an ad-hoc network, around the station's tables double:
// the element walk over the request, the SSID match, the requester's rates and
// the Probe Response built for it. Each frame is a copy of exactly its bytes, so
// that a read past it is caught; the response must fit the room it was given.
//
// Input: byte 0 sets the station: bit 0 ad-hoc member (else access point), bits
// 1-2 the home channel (11g, 11b, 11a, 11ng), bit 3 gdraft5, bit 4 WPA2 and WPA
// enabled. The rest is the frame from its header.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/byte_writer.h"
#include "base/dot11.h"
#include "ndis/adapter.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/nbuf.h"
#include "security/ccx/ccx.h"
#include "tests/wlan/scan/scan_double.h"
#include "wlan/mlme/mlme.h"
#include "wlan/mlme/probe.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"

using namespace zel;

namespace {

uint32_t roomOfLastFrame = 0;

} // namespace

namespace zel {

int osNbufAlloc(WLAN_DEV_INFO&, uint32_t length, NBUF_DESC*& out)
{
    out = new NBUF_DESC{};
    out->data = new uint8_t[length]{};
    nbuf::setSingle(*out, length);
    roomOfLastFrame = length;
    return 0;
}
void osNbufFree(WLAN_DEV_INFO&, NBUF_DESC* frame)
{
    delete[] frame->data;
    delete frame;
}
NBUF_DESC* wlanMgtFrameAlloc(WLAN_DEV_INFO& adapter, uint32_t room, dot11::ManagementSubtype subtype,
                             const uint8_t* destination, const uint8_t* address2, const uint8_t* address3)
{
    NBUF_DESC* frame = nullptr;
    if (osNbufAlloc(adapter, room, frame) != 0 || frame == nullptr)
        return nullptr;
    frame->data[0] = dot11::frameControl0(subtype);
    std::memcpy(frame->data + dot11::address1Offset, destination, dot11::addressLength);
    std::memcpy(frame->data + dot11::address2Offset, address2, dot11::addressLength);
    std::memcpy(frame->data + dot11::address3Offset, address3, dot11::addressLength);
    return frame;
}
Status wlanMgtFrameSend(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, SIB*, BSS_CONTEXT*, SIB*, uint32_t)
{
    if (nbuf::segLen(*frame) > roomOfLastFrame)
        std::abort();
    osNbufFree(adapter, frame);
    return Status::Done;
}
uint32_t ccxIeSpaceGet(WLAN_DEV_INFO&, uint32_t) { return 0; }
void ccxRequestIeBuild(WLAN_DEV_INFO&, ByteWriter&, uint32_t) {}

} // namespace zel

namespace {

constexpr uint8_t ours[6] = {0x02, 0, 0, 0, 0, 0x01};
constexpr uint8_t bssRates[] = {0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24, 0x30, 0x48, 0x60, 0x6C};
constexpr uint8_t rsn[] = {48, 18, 1, 0, 0x00, 0x0F, 0xAC, 4, 1, 0, 0x00, 0x0F, 0xAC, 4, 1, 0, 0x00, 0x0F, 0xAC, 2};
constexpr decltype(chan::Mode11g) homeModes[] = {chan::Mode11g, chan::Mode11b, chan::Mode11a, chan::Mode11ng};
constexpr uint16_t homeFrequencies[] = {2437, 2412, 5180, 2462};

struct Station {
    test::TablesAdapter rig;
    SIB own{};
    BSSDESCR current{};
    BSS_CONTEXT bss{};
    WLAN_CHANNEL channel{};
};

Station& station()
{
    static Station* made = nullptr;
    if (made == nullptr) {
        made = new Station;
        WLAN_DEV_INFO& a = made->rig.adapter;
        a.pOwnSib = &made->own;
        a.vportBaseBss = &made->bss;
        a.activeConfig.pCurChannel = &made->channel;
        a.activeConfig.pHomeChannel = &made->channel;
        std::memcpy(a.activeConfig.macAddr, ours, sizeof ours);
        made->bss.rateSet.count = sizeof bssRates;
        std::memcpy(made->bss.rateSet.rates, bssRates, sizeof bssRates);
        std::memcpy(made->bss.bssid, ours, sizeof ours);
        made->current.ssid = {0, 4, {'h', 'o', 'm', 'e'}};
        made->current.beaconInterval = 100;
        std::memcpy(made->current.rsn, rsn, sizeof rsn);
        test::world.current = &made->current;
        if (wlanRateTablesCreate(a) != Status::Done)
            std::abort();
    }
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Station& s = station();
    const uint8_t settings = data[0];
    WLAN_DEV_INFO& adapter = s.rig.adapter;
    const bool adHoc = (settings & 0x01) != 0;
    s.current.type = adHoc ? BssType::Independent : BssType::Infrastructure;
    s.own.flags.clear(NodeFlag::PeerNode);
    s.own.flags.clear(NodeFlag::Joined);
    s.own.flags.set(adHoc ? NodeFlag::Joined : NodeFlag::PeerNode);
    s.own.peerRole = adHoc ? 0 : 1;
    const unsigned home = (settings >> 1) & 3;
    s.channel = WLAN_CHANNEL{.frequency = homeFrequencies[home], .flags = homeModes[home]};
    adapter.activeConfig.gdraft5 = (settings >> 3) & 1;
    adapter.activeConfig.wpa2Enabled = (settings >> 4) & 1;
    adapter.activeConfig.wpaEnabled = (settings >> 4) & 1;

    const std::vector<uint8_t> frame(data + 1, data + size);
    wlanRecvProbeRequest(adapter, &s.bss, frame.data(), frame.size());
    return 0;
}
