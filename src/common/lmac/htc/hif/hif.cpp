#include "common/lmac/htc/hif/hif.h"

#include "base/rules.h"
#include "common/lmac/device/os_shim.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "ndis/adapter.h"
#include "usb/command_out.h"
#include "usb/data_in.h"
#include "usb/data_out.h"
#include "usb/message_in.h"
#include "usb/recovery.h"

namespace zel {

namespace {

// Set once by HTC before any device exists; plain data, so no constructor runs.
HifDeviceHooks deviceHooks;

} // namespace

int HIFRegisterDeviceHooks(const HifDeviceHooks& hooks)
{
    assertPassiveLevel(ZEL_HERE);
    deviceHooks = hooks;
    return 0;
}

HifDevice* HIFDeviceAlloc(OS_DEV_INFO& os)
{
    assertPassiveLevel(ZEL_HERE);
    auto* device = static_cast<HifDevice*>(zel_zalloc(sizeof(HifDevice)));
    if (device != nullptr)
        device->os = &os;
    return device;
}

void* HIFDeviceInserted(OS_DEV_INFO& os)
{
    assertPassiveLevel(ZEL_HERE);
    HifDevice* device = HIFDeviceAlloc(os);
    os.hifDevice = device;
    if (device != nullptr && deviceHooks.deviceInserted != nullptr)
        return deviceHooks.deviceInserted(device, &os);
    return device;
}

void HIFDeviceRemoved(OS_DEV_INFO& os)
{
    assertPassiveLevel(ZEL_HERE);
    if (os.htcTarget != nullptr && deviceHooks.deviceRemoved != nullptr)
        deviceHooks.deviceRemoved(os.htcTarget);
    if (os.hifDevice != nullptr) {
        zel_free(os.hifDevice);
        os.hifDevice = nullptr;
    }
}

void HIFRegisterCallbacks(HifDevice* device, void* htcHandle, const HifCallbacks& callbacks)
{
    assertPassiveLevel(ZEL_HERE);
    device->htcHandle = htcHandle;
    device->callbacks = callbacks;
}

void HIFStart(HifDevice* device)
{
    assertPassiveLevel(ZEL_HERE);
    usbRxRestart(*device->os);
    usbIntrRestart(*device->os);
}

int HIFSend(HifDevice* device, uint8_t pipe, NBUF_DESC* header, NBUF_DESC* data)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    NBUF_DESC* const buffer = header != nullptr ? header : data;
    switch (static_cast<HifPipe>(pipe)) {
    case HifPipe::CommandOut:
        return usbHifSendCmd(*device->os, buffer->data, osl_nbuf_len(buffer), buffer);
    case HifPipe::DataOut:
        return usbHifSendData(*device->os, buffer->data, osl_nbuf_len(buffer), buffer);
    default:
        osl_nbuf_free(buffer);
        return 0;
    }
}

uint32_t HIFGetFreeQueueNumber(HifDevice* device, uint8_t pipe)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    switch (static_cast<HifPipe>(pipe)) {
    case HifPipe::DataOut:
        return usbTxQueueFreeSlots(*device->os);
    case HifPipe::CommandOut:
        return usbCmdQueueFreeSlots(*device->os);
    default:
        return 0;
    }
}

uint32_t HIFGetMaxQueueNumber(HifDevice*, uint8_t pipe)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    return static_cast<HifPipe>(pipe) == HifPipe::DataOut ? usbTxQueueSlots : 0;
}

void HIFGetDefaultPipe(HifDevice*, uint8_t& uplink, uint8_t& downlink)
{
    uplink = static_cast<uint8_t>(HifPipe::CommandOut);
    downlink = static_cast<uint8_t>(HifPipe::MessageIn);
}

uint8_t HIFGetULPipeNum() { return static_cast<uint8_t>(HifPipe::CommandOut); }
uint8_t HIFGetDLPipeNum() { return static_cast<uint8_t>(HifPipe::DataIn); }

// Until HTC has registered, nothing above can take a buffer: it is freed here.
void HIFIndicateTxComplete(HifDevice* device, NBUF_DESC* buffer)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    if (device->callbacks.txComplete == nullptr) {
        osl_nbuf_free(buffer);
        return;
    }
    device->callbacks.txComplete(device->callbacks.context, buffer);
}

static void indicateReceive(HifDevice* device, NBUF_DESC* buffer, HifPipe pipe)
{
    if (device->callbacks.rx == nullptr) {
        osl_nbuf_free(buffer);
        return;
    }
    device->callbacks.rx(device->callbacks.context, buffer, static_cast<uint8_t>(pipe));
}

void HIFIndicateDataIn(HifDevice* device, NBUF_DESC* buffer) { indicateReceive(device, buffer, HifPipe::DataIn); }

void HIFIndicateIntrIn(HifDevice* device, NBUF_DESC* buffer) { indicateReceive(device, buffer, HifPipe::MessageIn); }

void HIFSetTargetFatal(HifDevice* device) { usbMarkTargetLost(*device->os); }

} // namespace zel
