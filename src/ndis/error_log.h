#pragma once
// NDIS error-log entries written when initialisation fails. Each entry has four
// values: the miniport adapter handle, a number that says which step failed, and
// the adapter context's address twice (0 and 0 before a context exists, or where
// the step's entry says so).

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct WLAN_DEV_INFO;

// Error codes of the entries.
enum class ErrorCode : uint32_t {
    OutOfResources = 0xC0001389,
    HardwareFailure = 0xC000138A,
    UnsupportedConfiguration = 0xC0001391,
};

// Handle, location, and the adapter's address twice.
inline constexpr ULONG initFailureValueCount = 4;

// PASSIVE_LEVEL.
inline void logInitFailure(NDIS_HANDLE handle, uint32_t code, uint32_t location, const WLAN_DEV_INFO* adapter)
{
    const auto address = static_cast<ULONG>(reinterpret_cast<uintptr_t>(adapter));
    NdisWriteErrorLogEntry(handle, static_cast<NDIS_ERROR_CODE>(code), initFailureValueCount, static_cast<ULONG>(reinterpret_cast<uintptr_t>(handle)),
                           static_cast<ULONG>(location), address, address);
}

inline void logInitFailure(NDIS_HANDLE handle, ErrorCode code, uint32_t location, const WLAN_DEV_INFO* adapter)
{
    logInitFailure(handle, static_cast<uint32_t>(code), location, adapter);
}

} // namespace zel
