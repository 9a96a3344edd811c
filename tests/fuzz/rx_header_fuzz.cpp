// The target's receive header in front of every received frame: the parse, the
// status the frame goes up with and the packet log's record of it. The input is
// the received buffer; its last byte also picks the frame kind and monitor mode.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/lmac/device/rx/htc_rx.h"

using namespace zel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto header = htcRxHeaderParse({data, size});
    if (!header)
        return 0;
    const uint8_t mode = data[size - 1];
    uint8_t lastRssi = mode;
    HtcRxCounters counters{};
    ZelRxStatus status{};
    const RxRate rate{.kbps = 54'000, .hwRate = header->rateCode};
    const bool up = htcRxStatusBuild(*header, (mode & 1) != 0, (mode & 2) != 0, rate, lastRssi, counters, status);
    const HalRxStatus logged = htcRxPktlogStatus(*header);
    // A frame with a bad checksum never goes up outside monitor mode.
    if (up && (mode & 2) == 0 && (header->status & htcrx::CrcError) != 0)
        std::abort();
    if (logged.dataLength != header->length)
        std::abort();
    return 0;
}
