// The OID handlers of a live adapter, as a protocol reaches them through NDIS: a
// set or a query of any OID the driver lists as supported (and of its private
// tunnel, whose queries carry sets, and of the private values that stand for the
// 802.11 OIDs), with a buffer exactly as long as the input so that a read past it
// is caught. A run that took the device to a sleep state
// brings it back, so that the next run finds it working.
//
// Most runs that reach the scan or the connection set an SSID, and each such
// run tunes the chip to every channel of the list: the board leaves the country
// to the registry, which names one of three 2.4 GHz channels, so that the list
// is still built from its regulatory domain but a run costs a third as much.
//
// A run can leave the station down for good: a configuration whose wireless
// modes leave the country no channel fails its restart, and from then on every
// OID is refused. Such a run gets a fresh adapter after it, and is counted; so
// that a dead adapter can never make the runs after it hollow unnoticed, every
// so often (and after each fresh adapter) an SSID set must reach the target.
//
// Input: bytes 0-3 name the OID (one the driver does not serve stands for the one
// of the list it falls on), byte 4 bit 0 asks a query rather than a set; the rest
// is the buffer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "ndis/request/oids.h"
#include "sim/adapter/adapter.h"
#include "sim/adapter/eeprom_builder.h"
#include "sim/kernel/bench.h"
#include "tests/fuzz/live_adapter.h"

using namespace zel;

namespace {

constexpr uint32_t deviceD0 = 1;

// The private values that stand for the 802.11 OIDs, which the list leaves out.
constexpr NDIS_OID dot11PrivateFirst = 0xFF210000;
constexpr NDIS_OID dot11PrivateLast = 0xFF210010;

// The private control and state values and the Wi-Fi test commands, which the
// list leaves out too.
constexpr NDIS_OID privateControl[] = {
    0xFF300000, 0xFF00001C, 0xFF000022, 0xFF000024, 0xFF000020, 0xFF000023, 0xFF000029, 0xFF000017,
    0xFF000018, 0xFF000016, 0xFF000030, 0xFF000032, 0xFF000033, 0xFF100102, 0xFF100103, 0xFF000009,
    0xFF240001, 0xFF000034, 0xFF000036, 0xFF400009, 0xFF40000A, 0xFF000055, 0xFF000056, 0xFF00002D,
    0xFF00002E, 0xFF000057, 0xFF000044, 0xFF000043, 0xFF000049, 0xFF129902, 0xFF129901, 0xFF100013,
    0xFF00001D, 0xFF000028, 0xFF700003, 0xFF700007, 0xFF00003D, 0xFF000041, 0xFFEDC101, 0xFF230002,
    0xFF230003, 0xFF230004, 0xFF230005, 0xFF000037, 0xFF710001,
};
constexpr NDIS_OID radioSwitch = 0xFF300000;

// The OIDs the driver lists, read once, and the private ones it does not list.
const std::vector<NDIS_OID>& oids()
{
    static std::vector<NDIS_OID>* list = nullptr;
    if (list != nullptr)
        return *list;
    fuzz::LiveAdapter& live = fuzz::liveAdapter();
    list = new std::vector<NDIS_OID>{OID_ZEL_OID_TUNNEL};
    for (NDIS_OID oid = dot11PrivateFirst; oid <= dot11PrivateLast; ++oid)
        list->push_back(oid);
    list->insert(list->end(), std::begin(privateControl), std::end(privateControl));
    const auto answer = live.host->query(*live.ndis, OID_GEN_SUPPORTED_LIST, 4096);
    for (size_t at = 0; at + 4 <= answer.bytesDone; at += 4)
        list->push_back(answer.data[at] | answer.data[at + 1] << 8 | answer.data[at + 2] << 16 |
                        static_cast<uint32_t>(answer.data[at + 3]) << 24);
    return *list;
}

// Runs between two SSID sets that prove the adapter still talks to its target.
constexpr unsigned probePeriod = 10'000;

unsigned runs = 0;
unsigned probes = 0;
unsigned replacements = 0;

void reportReplacements()
{
    std::fprintf(stderr, "oid_set_fuzz: %u runs, %u SSID probes, %u fresh adapters for a station left down\n", runs,
                 probes, replacements);
}

// Whether an SSID set reaches the target with at least one WMI command, as the
// scan it starts must.
bool ssidSetReachesTarget(fuzz::LiveAdapter& live)
{
    ++probes;
    const size_t before = zelsim::adapter(0).transferCount(zelsim::Pipe::CommandOut);
    std::vector<uint8_t> ssid(36, 0);
    ssid[0] = 4;
    std::copy_n("home", 4, ssid.begin() + 4);
    live.host->set(*live.ndis, OID_802_11_SSID, std::move(ssid));
    return zelsim::adapter(0).transferCount(zelsim::Pipe::CommandOut) != before;
}

// After a run: a station that is down gets a fresh adapter, and a periodic SSID
// set that sends nothing gets one too; a fresh adapter that does not answer
// ends the process, rather than leave every later run hollow.
void keepAlive(fuzz::LiveAdapter& live)
{
    if (runs == 1)
        std::atexit(reportReplacements);
    bool fresh = false;
    if (live.os->ready == 0 || (runs % probePeriod == 0 && !ssidSetReachesTarget(live))) {
        ++replacements;
        fuzz::replaceLiveAdapter();
        fresh = true;
    }
    if (fresh && !ssidSetReachesTarget(fuzz::liveAdapter())) {
        std::fprintf(stderr, "oid_set_fuzz: a fresh adapter sent no command for an SSID set, "
                             "so every later run would be hollow\n");
        std::abort();
    }
}

} // namespace

namespace zel::fuzz {

void liveAdapterSettings()
{
    // No country on the board (domain 0), New Zealand's from the registry.
    zelsim::adapter(0).registers().setEeprom(zelsim::EepromBuilder{}.le16(zelsim::eeprom1::regDomain1, 0).words());
    zelsim::config().setString("ccode", "NZ");
}

} // namespace zel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    fuzz::LiveAdapter& live = fuzz::liveAdapter();
    const std::vector<NDIS_OID>& list = oids();
    NDIS_OID oid = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
    if (std::find(list.begin(), list.end(), oid) == list.end())
        oid = list[oid % list.size()];
    std::vector<uint8_t> buffer(data + 5, data + size);
    if ((data[4] & 1) != 0)
        live.host->query(*live.ndis, oid, std::move(buffer));
    else
        live.host->set(*live.ndis, oid, std::move(buffer));
    if (oid == OID_PNP_SET_POWER)
        live.host->set(*live.ndis, OID_PNP_SET_POWER, {deviceD0, 0, 0, 0});
    // A disassociate switches the radio off; an SSID set brings it back, so that
    // the next run reaches the cases that need it.
    if (oid == radioSwitch)
        live.host->set(*live.ndis, radioSwitch, {1});
    if (oid == OID_802_11_DISASSOCIATE || oid == OID_ZEL_DISASSOCIATE)
        live.host->set(*live.ndis, OID_802_11_SSID, std::vector<uint8_t>(36, 0));
    ++runs;
    keepAlive(live);
    return 0;
}
