// IAPP frames as the receive hand-off passes them to the CCX client: an
// associated station whose current AP may answer for several BSSIDs. The first
// byte picks the settings (measurements served, from any requester, the BSSID
// mask), the second whether the frame comes from the AP; the rest is the frame
// from the IAPP header on. The frame must come back as it was passed, and the AP
// list built from it must hold only rows inside what arrived.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "security/ccx/iapp.h"
#include "tests/security/ccx/station_double.h"

using namespace zel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t settings = data[0];
    const uint8_t* sender = (data[1] & 1) ? test::apBssid : test::stranger;
    test::StationRig station;
    WLAN_DEV_INFO& adapter = station.dev();
    adapter.activeConfig.rmEnable = settings & 1;
    adapter.activeConfig.rmAllowAnyRequester = (settings >> 1) & 1;
    test::world.bssidMaskBits = (settings >> 2) & 7;
    adapter.activeConfig.leapEnabled = (settings >> 5) & 1;

    std::vector<uint8_t> bytes(sender, sender + 6);
    bytes.insert(bytes.begin(), test::stationMac, test::stationMac + 6);
    const uint8_t head[10] = {0, 0, 0xAA, 0xAA, 0x03, 0x00, 0x40, 0x96, 0, 0};
    bytes.insert(bytes.end(), head, head + sizeof(head));
    bytes.insert(bytes.end(), data + 2, data + size);
    const std::vector<uint8_t> before = bytes;
    NBUF_DESC frame{};
    frame.data = bytes.data() + 22;
    nbuf::setSingle(frame, static_cast<uint32_t>(bytes.size() - 22));
    frame.rx.rssi = data[1];

    ccxIappRx(adapter, frame, bytes.data());

    if (frame.data != bytes.data() + 22 || nbuf::segLen(frame) != bytes.size() - 22)
        std::abort();
    // Only a link-test reply writes into the frame, and only inside its payload.
    if (std::memcmp(bytes.data(), before.data(), std::min<size_t>(bytes.size(), 22 + 16)) != 0)
        std::abort();
    if (station.ccx->apListCount * 11u > size)
        std::abort();
    return 0;
}
