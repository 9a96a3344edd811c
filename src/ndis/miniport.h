#pragma once
// Driver entry, the miniport handler set and the driver-wide adapter table.

#include <array>
#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct WLAN_DEV_INFO;

inline constexpr uint32_t maxAdapters = 10;

// Adapters in use; a null entry is free. The set and query handlers refuse an
// adapter handle that is not in the table. Changed only on NDIS's thread, by
// initialise (taking an entry) and freeResources (releasing it).
extern std::array<WLAN_DEV_INFO*, maxAdapters> adapterTable;
extern uint32_t adapterTableSize;
extern uint32_t adapterCount;

// Any IRQL up to DISPATCH_LEVEL: the query and set handlers ask at DISPATCH_LEVEL.
// Returns the adapter slot of a context, or maxAdapters when it is not one of ours.
uint32_t adapterTableFind(const WLAN_DEV_INFO* adapter);

// The NDIS initialise handler. PASSIVE_LEVEL; NDIS calls no other handler of the
// adapter before it returns.
NDIS_STATUS NTAPI zelInitialize(NDIS_STATUS* openErrorStatus, UINT* selectedMediumIndex, NDIS_MEDIUM* mediumArray,
                                  UINT mediumArraySize, NDIS_HANDLE miniportAdapterHandle,
                                  NDIS_HANDLE wrapperConfigurationContext);

} // namespace zel

// PASSIVE_LEVEL. Registers the miniport with NDIS 5.1, or 5.0 when NDIS refuses 5.1.
extern "C" NTSTATUS NTAPI DriverEntry(DRIVER_OBJECT* driverObject, UNICODE_STRING* registryPath);
