#include "common/lmac/device/rx/rx_deliver.h"

#include "base/rules.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"

namespace zel {

NBUF_DESC* zel_rx_nbuf_get(ZelDevice* device, uint32_t size)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    return osl_nbuf_alloc(*device->os, OslNbufPool::Receive, static_cast<uint16_t>(size));
}

uint32_t zel_rx_deliver_up(ZelDevice* device, NBUF_DESC* frame, ZelRxStatus* status, uint32_t keyIndex)
{
    assertPassiveLevel(ZEL_HERE);
    const int result = device->upcalls->rxIndicate(device->glue, frame, status, keyIndex);
    switch (result) {
    case 0: return rxDeliveredFrame;
    case 1: return rxDeliveredOther;
    default: return rxDeliveredData;
    }
}

} // namespace zel
