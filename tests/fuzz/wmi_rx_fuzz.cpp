// WMI receive on a live adapter: a message of the WMI endpoint, as HTC hands it on
// with its HTC header taken off. Responses meet the waiting command, events go to
// the event ring and from there, on the event tasklet, to their handlers in the
// device layer.
//
// Input: the message, in a driver buffer whose segment is exactly that long.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "common/lmac/htc/wmi/wmi.h"
#include "tests/fuzz/live_adapter.h"

using namespace zel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::LiveAdapter& live = fuzz::liveAdapter();
    if (size > nbuf::segLenMask || live.os->wmiContext == nullptr)
        return 0;
    fuzz::onCompletionPath([&] {
        NBUF_DESC* buffer = osl_nbuf_alloc(*live.os, OslNbufPool::General, static_cast<uint16_t>(size));
        if (buffer == nullptr)
            return;
        std::memcpy(buffer->data, data, size);
        wmi_recv(live.os->wmiContext, buffer);
    });
    return 0;
}
