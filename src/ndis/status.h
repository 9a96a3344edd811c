#pragma once
// The one place where the driver's own results become NDIS status values.

#include "base/status.h"
#include "platform/ndis.h"

namespace zel {

// Any IRQL.
constexpr NDIS_STATUS toNdisStatus(Status status)
{
    switch (status) {
    case Status::Done: return NDIS_STATUS_SUCCESS;
    case Status::Pending: return NDIS_STATUS_PENDING;
    case Status::NoMemory: return NDIS_STATUS_RESOURCES;
    case Status::BadArgument: return NDIS_STATUS_INVALID_DATA;
    default: return NDIS_STATUS_FAILURE;
    }
}

} // namespace zel
