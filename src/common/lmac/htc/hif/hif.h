#pragma once
// The host interface: HTC's view of the USB bus layer. To HTC there are four
// numbered pipes and three callbacks. HIF puts those pipes on the USB pipes, tells
// how many request slots an uplink pipe has free (the only transmit flow control
// there is) and passes received messages and sent buffers up to HTC.

#include <cstdint>

namespace zel {

struct OS_DEV_INFO;
struct NBUF_DESC;
struct HtcTarget;
struct HifDevice;

enum class HifPipe : uint8_t {
    None = 0,
    DataOut = 1,     // host to target, data (bulk)
    DataIn = 2,      // target to host, data (bulk)
    MessageIn = 3,   // target to host, messages (interrupt)
    CommandOut = 4,  // host to target, commands (bulk)
};

struct HifCallbacks {
    void* context;  // the HtcTarget
    // A buffer handed to HIFSend went out (or was packed); it is the callee's again.
    void (*txComplete)(void* context, NBUF_DESC* buffer);
    // A received message; the callee owns the buffer.
    int (*rx)(void* context, NBUF_DESC* buffer, uint8_t pipe);
};

struct HifDevice {
    OS_DEV_INFO* os;
    HifCallbacks callbacks;
    void* htcHandle;
};

// How the arrival and removal of the device reach HTC. Set once, before any device.
struct HifDeviceHooks {
    void* (*deviceInserted)(HifDevice* device, OS_DEV_INFO* os);
    void (*deviceRemoved)(HtcTarget* target);
};

// PASSIVE_LEVEL, before the first device. 0.
int HIFRegisterDeviceHooks(const HifDeviceHooks& hooks);
// PASSIVE_LEVEL. A zeroed device that keeps the OS context; null when memory is short.
HifDevice* HIFDeviceAlloc(OS_DEV_INFO& os);
// PASSIVE_LEVEL, the client's thread. Allocates the device (kept in the OS context)
// and returns the device-inserted hook's result; without a hook, the device or null.
void* HIFDeviceInserted(OS_DEV_INFO& os);
// PASSIVE_LEVEL, at detach. Tells HTC through the device-removed hook, then frees
// the device kept in the OS context.
void HIFDeviceRemoved(OS_DEV_INFO& os);
// PASSIVE_LEVEL, while HTC creates its target.
void HIFRegisterCallbacks(HifDevice* device, void* htcHandle, const HifCallbacks& callbacks);
// PASSIVE_LEVEL. Starts reception on the data-in and message-in pipes.
void HIFStart(HifDevice* device);

// Any IRQL up to DISPATCH_LEVEL, no HTC lock held. Sends the header buffer when
// there is one, else the data buffer; 0 queued, -1 refused (the buffer stays the
// caller's). A pipe that carries nothing to the target frees the buffer; 0.
int HIFSend(HifDevice* device, uint8_t pipe, NBUF_DESC* header, NBUF_DESC* data);
// Any IRQL up to DISPATCH_LEVEL.
uint32_t HIFGetFreeQueueNumber(HifDevice* device, uint8_t pipe);
uint32_t HIFGetMaxQueueNumber(HifDevice* device, uint8_t pipe);
// The pipes of the control endpoint.
void HIFGetDefaultPipe(HifDevice* device, uint8_t& uplink, uint8_t& downlink);
uint8_t HIFGetULPipeNum();
uint8_t HIFGetDLPipeNum();

// USB completion path, DISPATCH_LEVEL or below.
void HIFIndicateTxComplete(HifDevice* device, NBUF_DESC* buffer);
void HIFIndicateDataIn(HifDevice* device, NBUF_DESC* buffer);
void HIFIndicateIntrIn(HifDevice* device, NBUF_DESC* buffer);
// Any IRQL up to DISPATCH_LEVEL. The target is gone; the recovery thread reloads it.
void HIFSetTargetFatal(HifDevice* device);

} // namespace zel
