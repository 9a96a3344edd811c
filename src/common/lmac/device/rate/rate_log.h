#pragma once
// Rate control's records in the packet log. Same calling rules as rate_ctrl.h.

#include "common/lmac/device/core/device.h"
#include "common/lmac/device/pktlog/pktlog.h"
#include "common/lmac/device/rate/rate_ctrl.h"

namespace zel {

// While aggregation is on, only the finds the transmit path marked are logged; the
// mark is taken by the record.
inline void rcLogFind(ZelDevice& device, const RcFindLogRequest& request)
{
    const PktlogRateWriterTable* writers = pktlogRateWriters();
    if (writers == nullptr || writers->logRateFind == nullptr)
        return;
    if (device.flags.any(DevFlag::TxAggregation) && device.flags2.none(DevFlag2::RateCtrlHint))
        return;
    writers->logRateFind(&device, &request, 0);
    device.flags2.clear(DevFlag2::RateCtrlHint);
}

inline void rcLogUpdate(ZelDevice& device, const RcUpdateLogRequest& request)
{
    const PktlogRateWriterTable* writers = pktlogRateWriters();
    if (writers != nullptr && writers->logRateUpdate != nullptr)
        writers->logRateUpdate(&device, &request, 0);
}

} // namespace zel
