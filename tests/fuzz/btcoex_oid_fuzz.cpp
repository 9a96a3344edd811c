// The Bluetooth side's reports through the private coexistence queries, on a live
// adapter that runs the three-wire scheme with the Bluetooth agent on: activity
// words, link records and level samples, each read from the query's own buffer
// by the coexistence state machine. With coexistence off these records are never
// read, so the OID target does not reach them.
//
// Input: byte 0 picks the query; the rest is its buffer, exactly as long.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "sim/kernel/bench.h"
#include "tests/fuzz/live_adapter.h"

using namespace zel;

namespace {

constexpr NDIS_OID coexistenceQueries[] = {0xFF700001, 0xFF700002, 0xFF700003, 0xFF700004, 0xFF700005, 0xFF700008};
constexpr uint32_t threeWireScheme = 4;

} // namespace

namespace zel::fuzz {

void liveAdapterSettings()
{
    zelsim::config().setDword("btCoexEnable", threeWireScheme);
    zelsim::config().setDword("btCoexAgent", 1);
}

} // namespace zel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz::LiveAdapter& live = fuzz::liveAdapter();
    const NDIS_OID oid = coexistenceQueries[data[0] % std::size(coexistenceQueries)];
    live.host->query(*live.ndis, oid, std::vector<uint8_t>(data + 1, data + size));
    return 0;
}
