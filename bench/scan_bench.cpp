// A received Beacon while scanning, with the list holding 1, 40 or 1,000 BSSs:
// the Beacon of the last one listed (a refresh), against the walk of its elements
// alone.

#include <benchmark/benchmark.h>

#include "tests/wlan/scan/scan_rig.h"
#include "wlan/elements/info_element.h"
#include "wlan/mlme/join.h"
#include "wlan/scan/scan.h"
#include "wlan/scan/scan_list.h"

namespace {

using namespace zel;
using namespace zel::test;

// Times the receipt of one Beacon against a bare walk of the same element bytes, so the gap
// between the two is what the list lookup, the refresh and the rest of the receive path cost.
// BeaconRig starts a scan and fills the list before timing begins; the timed loop then repeats the
// last BSSID's Beacon through measuredBeacon. Both benchmarks read this one constant buffer, which
// keeps their times comparable.
const Bytes beaconIes = join({ssid("bench-network"), element(1, {0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24}),
                              element(3, {1}), element(5, {0, 1, 0, 0}), element(42, {0}),
                              element(50, {0x30, 0x48, 0x60, 0x6C}),
                              element(48, {1, 0, 0x00, 0x0F, 0xAC, 4, 1, 0, 0x00, 0x0F, 0xAC, 4, 1, 0, 0x00, 0x0F,
                                           0xAC, 2, 0, 0}),
                              element(45, Bytes(26, 0)), element(61, Bytes(22, 0)),
                              vendor(wifiOui, 2, {1, 1, 0x80, 0, 3, 0xA4, 0, 0, 0x27, 0xA4, 0, 0, 0x42, 0x43, 94, 0,
                                                  0x62, 0x32, 47, 0})});

struct BeaconRig : ScanRig {
    explicit BeaconRig(uint32_t heard)
    {
        SCAN_CHAN_ORDER* o = order({0});
        wlanScanRequest(adapter(), scanAnyBss, nullptr, nullptr, 0, o, 50, 105, 105, 105, false);
        for (uint32_t i = 0; i < heard; ++i) {
            // The low 16 bits of i fill the last two bytes, so BSSIDs stay distinct up to 65,536
            // of them; i = 999 ends in 0x03, 0xE7.
            const uint8_t bssid[6] = {0x02, 0, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
            AirFrame frame(beaconSubtype, bssid, 100, 0x0011, beaconIes);
            wlanRecvBeacon(adapter(), &frame.desc);
        }
        // Must encode the index exactly as the loop does, or the timed Beacon would add a BSS
        // instead of refreshing one. heard must be at least 1, since 0 - 1 wraps and names a BSSID
        // that was not heard.
        last[4] = static_cast<uint8_t>((heard - 1) >> 8);
        last[5] = static_cast<uint8_t>(heard - 1);
    }
    uint8_t last[6] = {0x02, 0, 0, 0, 0, 0};
};

// The measured Beacons go through here alone, so that an instruction counter
// (valgrind --toggle-collect=measuredBeacon) sees them and not the set-up.
uint64_t measuredBeacons = 0;
[[gnu::noinline]] void measuredBeacon(WLAN_DEV_INFO& adapter, NBUF_DESC& frame)
{
    ++measuredBeacons;
    wlanRecvBeacon(adapter, &frame);
}

void BM_BeaconWhileScanning(benchmark::State& state)
{
    BeaconRig rig(static_cast<uint32_t>(state.range(0)));
    AirFrame frame(beaconSubtype, rig.last, 100, 0x0011, beaconIes);
    for (auto _ : state)
        measuredBeacon(rig.adapter(), frame.desc);
    state.counters["listed"] = rig.adapter().scanList->count;
    // The count runs on across repeated calls and all list sizes in the process, so it is the
    // divisor for an instruction total collected over the same whole process.
    state.counters["measured"] = static_cast<double>(measuredBeacons);
}
BENCHMARK(BM_BeaconWhileScanning)->Arg(1)->Arg(40)->Arg(1000);

void BM_ElementWalkAlone(benchmark::State& state)
{
    BeaconRig rig(1);
    for (auto _ : state) {
        INFO_ELEMENT_SET set{};
        ieWalk(rig.adapter(), set, beaconIes.data(), beaconIes.size());
        benchmark::DoNotOptimize(set);
    }
}
BENCHMARK(BM_ElementWalkAlone);

} // namespace

BENCHMARK_MAIN();
