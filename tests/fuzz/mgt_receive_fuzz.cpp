// The management-frame dispatcher over any received frame, with the scan's
// handling of Beacons and Probe Responses behind it while a scan runs. The first
// byte picks the station's state: scanning, acting as the access point of its
// own BSS, a sender whose frames must be protected, and 11n enabled.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ndis/os/nbuf.h"
#include "tests/wlan/scan/scan_rig.h"
#include "wlan/channel/channel.h"
#include "wlan/mlme/mlme.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/scan.h"
#include "wlan/scan/scan_list.h"
#include "wlan/scan/scan_table.h"

using namespace zel;

namespace {

struct World {
    test::ScanRig rig;
    BSS_CONTEXT bss{};
};

void startScan(WLAN_DEV_INFO& adapter, test::ScanRig& rig)
{
    SCAN_CHAN_ORDER* order = rig.order({0, 1, 2, 3});
    wlanScanRequest(adapter, scanAnyBss, nullptr, nullptr, 0, order, 50, 105, 105, 105, false);
    wlanScanChanListFree(order);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World* world = new World;
    if (size < 1)
        return 0;
    WLAN_DEV_INFO& adapter = world->rig.adapter();
    SIB& own = world->rig.own();
    const uint8_t settings = data[0];
    adapter.vportBaseBss = &world->bss;
    own.peerRole = (settings & 0x02) ? 1 : 0;
    adapter.activeConfig.NetBand = (settings & 0x08) ? WlanMode::G | WlanMode::Ng : WlanMode::G;
    if ((settings & 0x01) && !(own.operation & mlmeop::Scanning))
        startScan(adapter, world->rig);

    // A copy of exactly the frame's bytes, so that a read past it is caught.
    std::vector<uint8_t> frame(data + 1, data + size);
    NBUF_DESC desc{};
    desc.data = frame.data();
    nbuf::setSingle(desc, static_cast<uint32_t>(frame.size()));
    desc.bssContext = &world->bss;
    desc.rxStatus = (settings & 0x04) ? 1 : 0;
    desc.rx.rssi = static_cast<uint8_t>(settings);
    wlanRecvMgtFrame(adapter, &desc);
    return 0;
}
