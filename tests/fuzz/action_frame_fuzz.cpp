// The action-frame receivers, fed one frame from the access point: any category
// and action byte, any body, protected or not, to a station whose state the
// input chooses (associated or not, the access point of its own BSS or not,
// requests pending or not). Each receiver reads only what the frame holds.
//
// Input: one state byte, then the frame body behind the management header.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ndis/os/nbuf.h"
#include "tests/wlan/mlme/action_double.h"
#include "wlan/mlme/action.h"

using namespace zel;

namespace {

enum StateBit : uint8_t {
    Associated = 1u << 0,
    ServesBss = 1u << 1,
    Protected = 1u << 2,
    AddtsPending = 1u << 3,
    AddbaPending = 1u << 4,
    Independent = 1u << 5,
    PeerProtected = 1u << 6,
    NoAggregation = 1u << 7,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t state = data[0];
    auto s = std::make_unique<test::ActionStation>();
    BSSDESCR current{};
    std::memcpy(current.bssid, s->bss.bssid, 6);
    test::actionWorld.current = &current;
    if (state & Associated)
        s->setAssociated();
    if (state & ServesBss)
        s->own.flags.set(NodeFlag::PeerNode);
    if (state & Independent)
        s->adapter.activeConfig.bssType = 2;
    s->ap.addtsPending = (state & AddtsPending) ? 1 : 0;
    s->ap.addbaAsked = (state & AddbaPending) ? 0xFFFF : 0;
    s->ap.mgtProtection = (state & PeerProtected) ? 1 : 0;
    test::actionWorld.aggrAllowed = (state & NoAggregation) == 0;

    const test::Bytes body(data + 1, data + size);
    test::Bytes frame = test::mgtFrame(dot11::ManagementSubtype::Action, s->ownMac(), s->bssid(), s->bssid(), body,
                                       (state & Protected) != 0);
    NBUF_DESC desc{};
    desc.data = frame.data();
    nbuf::setSingle(desc, static_cast<uint32_t>(frame.size()));

    wlanRecvChanSwitch(s->adapter, desc);
    wlanRecvAddbaRequest(s->adapter, desc);
    wlanRecvAddbaResponse(s->adapter, desc);
    wlanRecvDelba(s->adapter, desc);
    wlanRecvNotifyChanWidth(s->adapter, desc);
    wlanRecvAddtsRequest(s->adapter, desc, s->bss.bssid);
    wlanRecvAddtsResponse(s->adapter, desc);
    return 0;
}
