#pragma once
// The glue's host-target client, and the only client HTC and WMI have. When the
// target object is made it registers with HTC, brings HTC and WMI up and connects
// the services; it passes data-service frames to the device layer, finishes what
// HTC has sent and handles the target's WMI events. Around resets and at detach it
// stops, restarts or removes the host-target layers.

#include <cstdint>

#include "base/status.h"

namespace zel {

struct NBUF_DESC;
struct DevGlueHandle;
struct OS_DEV_INFO;
struct WLAN_DEV_INFO;
struct HtcTarget;

// Services 0x101 to 0x108, in service order.
inline constexpr uint32_t htcClientServices = 8;
// What an endpoint field holds while its service is not connected; HTC refuses
// every send on it.
inline constexpr uint32_t htcEndpointNotConnected = 0xFFFFFFFF;

// The WMI events the client understands.
namespace wmievent {
inline constexpr uint32_t Beacon = 0x1002;
inline constexpr uint32_t BeaconMiss = 0x1005;
inline constexpr uint32_t CommandDone = 0x1006;
inline constexpr uint32_t TargetTxStatus = 0x1008;
} // namespace wmievent

// The client's part of the OS context.
struct HtcClientState {
    uint32_t wmiEndpoint;                  // service 0x100
    uint32_t endpoints[htcClientServices]; // services 0x101..0x108
    uint32_t targetTxWord;                 // of the last event 0x1008, host order; atomic
    uint8_t targetTxBytes[2];              // the second is read by rate control
    uint32_t modeValue;                    // the last value given to devTargetModeSet
    Status startResult;                    // of the last start-up: Done when the services are connected
};

// Index of a service's endpoint in HtcClientState::endpoints.
constexpr uint32_t htcClientEndpointIndex(uint16_t service) { return service - 0x101u; }

// PASSIVE_LEVEL, the initialising thread. Registers with HTC and inserts the HIF
// device, which creates the target and runs the start-up. 0 when the target is
// there and its services are connected; -1 otherwise (the target waits for a
// restart).
Status htcClientRegister(OS_DEV_INFO* os);
// PASSIVE_LEVEL: HTC's target-created callback. Keeps the target and starts up.
Status htcClientTargetReady(OS_DEV_INFO* os, HtcTarget* target);
// PASSIVE_LEVEL. Hands the OS handles to HTC, attaches WMI and connects.
Status htcClientStart(OS_DEV_INFO* os);
// PASSIVE_LEVEL; waits up to 5 s for READY and 2 s for each connection. HTCStart's
// result, or the failure of the wait (then nothing is connected).
Status htcServicesConnect(OS_DEV_INFO* os, void* unused);

// PASSIVE_LEVEL. Stops WMI and drains every HTC ring: around a target reload and
// at power-down.
void htcClientStop(DevGlueHandle* glue);
// Any IRQL up to DISPATCH_LEVEL. Stops WMI only (the glue's stop path).
void htcClientWmiStop(WLAN_DEV_INFO* adapter);
// PASSIVE_LEVEL; waits for the target. After a firmware download and target
// restart: reconnects the services, restarts WMI and sends the target its
// interface, node and device records again.
void htcClientRestart(DevGlueHandle* glue);
// PASSIVE_LEVEL: HTC's target-removed callback. Detaches WMI and destroys HTC.
void htcClientRemoved(WLAN_DEV_INFO* adapter);
// PASSIVE_LEVEL, at glue detach.
void htcClientDeviceRemoved(OS_DEV_INFO* os);

// DISPATCH_LEVEL or below, the USB completion path: the receive and
// transmit-complete callbacks of services 0x101-0x108. They only hand buffers on.
void htcRxDispatch(void* os, NBUF_DESC* buffer, uint8_t endpointId);
void htcTxComplete(void* os, NBUF_DESC* buffer, uint8_t endpointId);

// Send-complete thread. Finishes one sent frame.
void htcTxStatusLocal(NBUF_DESC* buffer);
// PASSIVE_LEVEL. Finishes every frame the send-complete thread still holds.
void htcTxStatusDrain(OS_DEV_INFO* os);

// Common thread: the WMI event callback.
void wmiEventHandler(WLAN_DEV_INFO* adapter, uint32_t eventId, const uint8_t* data, uint32_t length);

// PASSIVE_LEVEL. Send the target the interface, node and device records again.
int devTargetVapCreate(DevGlueHandle* glue);
int devTargetNodeCreate(DevGlueHandle* glue);
int devTargetIcUpdate(DevGlueHandle* glue);

// PASSIVE_LEVEL. An EEPROM request through the device: 0 done, 14 no request,
// 15 buffer too short, 22 failure, 17 anything else. The record (u16 kind, u16
// data length, u32 direction, then the data) must hold the data its length word
// gives; the caller checks that.
uint32_t devEepromRequest(DevGlueHandle* glue, void* request, uint32_t read);
// PASSIVE_LEVEL. Passes a changed mode value to the device.
void devTargetModeSet(DevGlueHandle* glue, uint32_t value);

} // namespace zel
