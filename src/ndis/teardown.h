#pragma once
// Taking an adapter down: halt, shutdown, PnP, the common stop routine, restart,
// and the release of what start-up built.

#include "base/status.h"
#include "platform/ndis.h"

namespace zel {

struct WLAN_DEV_INFO;

// Event codes of zelShutdownDriver.
enum class ShutdownEvent : uint32_t {
    Shutdown = 0,  // halt: stop and free everything
    PowerDown = 1, // D3: stop the timers and the device
    Config = 2,    // configuration change: stop the station; restartDriver follows
};

// NDIS handlers. PASSIVE_LEVEL, on NDIS's thread.
void NTAPI zelHalt(NDIS_HANDLE miniportAdapterContext);
void NTAPI zelShutdownHandler(void* shutdownContext);
void NTAPI zelPnPEventNotifyHandler(NDIS_HANDLE miniportAdapterContext, NDIS_DEVICE_PNP_EVENT event,
                                      void* informationBuffer, ULONG informationBufferLength);
// NDIS handler, at DISPATCH_LEVEL from NDIS's hang-check timer: reads counters only.
BOOLEAN NTAPI zelCheckForHang(NDIS_HANDLE miniportAdapterContext);

// PASSIVE_LEVEL.
void zelShutdownDriver(WLAN_DEV_INFO& adapter, ShutdownEvent event);
NDIS_STATUS restartDriver(WLAN_DEV_INFO& adapter);

// PASSIVE_LEVEL, with no driver thread left running. Frees every resource of the
// adapter, the two contexts included, and releases its adapter-table entry. Each
// step undoes only what start-up got as far as building.
void freeResources(WLAN_DEV_INFO* adapter);
// PASSIVE_LEVEL, on NDIS's thread. Stops whichever driver threads are running and
// waits until they have ended: nothing may run on contexts that are about to go.
void stopDriverThreads(WLAN_DEV_INFO& adapter);
// PASSIVE_LEVEL. Frees the station state that initializeHal and startStation built.
void freeStationResources(WLAN_DEV_INFO& adapter, bool deleteTimers);
// Common thread: the D3 timer's callback; stops the USB transfers and completes
// the pended set-power request.
void setPowerD3Complete(WLAN_DEV_INFO& adapter);

struct OS_DEV_INFO;
// PASSIVE_LEVEL. Turns the radio on or off, unless it is already as requested.
void zelDrvRadioSwitch(OS_DEV_INFO* os, uint32_t on);
// PASSIVE_LEVEL; take the power lock through powerSet, so it must not be held.
// The radio on (the powerSet result) or off (Failed when power management refuses).
Status zelDrvRadioEnable(WLAN_DEV_INFO& adapter);
Status zelDrvRadioDisable(WLAN_DEV_INFO& adapter);

} // namespace zel
