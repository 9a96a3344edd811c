// Beacons and Probe Responses of the BSS the station joined, is joining or
// started, with the link state they keep current behind them. The first byte
// picks the station: infrastructure or independent, associated, a join waiting,
// WMM and the pre-standard HT elements on; the rest is the frame.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ndis/os/nbuf.h"
#include "tests/wlan/mlme/join_double.h"
#include "wlan/elements/info_element.h"
#include "wlan/mlme/join.h"
#include "wlan/mlme/join_complete.h"
#include "wlan/mlme/mlme.h"

using namespace zel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t settings = data[0];
    test::JoinStation station;
    WLAN_DEV_INFO& adapter = station.adapter;
    BSSDESCR d = station.infrastructureBss(station.channels[settings & 0x01]);
    if (settings & 0x02) {
        d.type = BssType::Independent;
        d.capability = static_cast<uint16_t>(dot11::Capability::Ibss);
        d.adhocHt = 1;
    }
    adapter.activeConfig.WmmEnabled = (settings & 0x10) ? 1 : 0;
    adapter.activeConfig.htVendorIeEnable = (settings & 0x20) ? 1 : 0;
    adapter.activeConfig.AdhocBand = (settings & 0x40) ? 3 : 1;
    adapter.activeConfig.fenix = 0xff;
    adapter.activeConfig.forceNormalSlotMrvl = 1;
    if (wlanJoinBss(adapter, &d, 300) != Status::Done)
        return 0;
    if (!(settings & 0x04))
        station.own.flags.set(NodeFlag::Joined | NodeFlag::Authenticated | NodeFlag::Associated);
    if (settings & 0x08)
        adapter.power.beaconWakeHeld = 1;

    // A copy of exactly the frame's bytes, so that a read past it is caught.
    std::vector<uint8_t> frame(data + 1, data + size);
    NBUF_DESC desc{};
    desc.data = frame.data();
    nbuf::setSingle(desc, static_cast<uint32_t>(frame.size()));
    INFO_ELEMENT_SET elements{};
    if (frame.size() > test::beaconFixedEnd)
        ieWalk(adapter, elements, frame.data() + test::beaconFixedEnd, frame.size() - test::beaconFixedEnd);
    if (settings & 0x04)
        wlanJoinComplete(adapter, &desc, elements);
    wlanBeaconLinkUpdate(adapter, &desc, elements);
    wlanBeaconLinkUpdate(adapter, &desc, elements);
    return 0;
}
