// HTC receive on a live adapter: whatever the target sends on the data-in pipe goes
// to the receive handler the host-target layer registered, which checks the frame,
// walks its trailer, answers control messages and hands the rest to the services
// (WMI, beacons, management and the four data services).
//
// Input: byte 0 picks the pipe; the rest is the transfer, in a driver buffer whose
// segment is exactly that long.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/lmac/htc/htc/htc.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "tests/fuzz/live_adapter.h"

using namespace zel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::LiveAdapter& live = fuzz::liveAdapter();
    if (size < 1 || size - 1 > nbuf::segLenMask || live.os->htcTarget == nullptr)
        return 0;
    fuzz::onCompletionPath([&] {
        NBUF_DESC* buffer = osl_nbuf_alloc(*live.os, OslNbufPool::General, static_cast<uint16_t>(size - 1));
        if (buffer == nullptr)
            return;
        std::memcpy(buffer->data, data + 1, size - 1);
        HTCRxHandler(live.os->htcTarget, buffer, data[0]);
    });
    return 0;
}
