// Bring-up below the station: the USB device, its target firmware, the pipes, the
// driver threads, and the driver buffers.

#include "ndis/startup.h"

#include "base/rules.h"
#include "ndis/adapter.h"
#include "ndis/os/buffer_pool.h"
#include "usb/bringup.h"
#include "usb/driver_threads.h"
#include "usb/firmware/firmware.h"
#include "usb/pipes.h"

namespace zel {
namespace {

// The target needs a moment after each of these steps before it answers again.
constexpr ULONG settleMicroseconds = 100'000;

// Each step that builds something, in order, with what it leaves for freeResources.
struct AttachStep {
    int (*run)(WLAN_DEV_INFO&);
    Built built;
};

int getConfigDescriptor(WLAN_DEV_INFO& adapter) { return usbGetConfigDescriptor(adapter) == 0 ? 0 : -1; }
int selectConfiguration(WLAN_DEV_INFO& adapter) { return usbSelectConfiguration(adapter) == 0 ? 0 : -1; }

constexpr AttachStep pipesAndThreads[] = {
    {getConfigDescriptor, Built::DeviceDescriptor},
    {selectConfiguration, Built::DeviceDescriptor},
    {usbTxPipeAlloc, Built::TxPipe},
    {usbRxPipeAlloc, Built::RxPipe},
    {usbIntrPipeAlloc, Built::IntrPipe},
    {usbCmdPipeAlloc, Built::CmdPipe},
    {zelCommonThreadStart, {}},
    {usbSendThreadStart, {}},
    {usbSendCompleteThreadStart, {}},
};

} // namespace

NDIS_STATUS hwAttachTarget(WLAN_DEV_INFO& adapter, NDIS_HANDLE wrapperConfigurationContext)
{
    assertPassiveLevel(ZEL_HERE);
    OS_DEV_INFO& os = *adapter.pOsDevInfo;

    NdisMGetDeviceProperty(os.miniportAdapterHandle, nullptr, nullptr, &os.nextDeviceObject, nullptr, nullptr);
    if (usbGetDeviceDescriptor(adapter) != 0)
        return NDIS_STATUS_FAILURE;
    adapter.built.set(Built::DeviceDescriptor);
    NdisMSleep(settleMicroseconds);

    const FirmwareImage choice = chooseFirmwareImage(adapter.activeConfig.isCobble, usbDeviceRelease(adapter));
    usbPreDownloadRequest(adapter);  // the target may already be prepared
    NdisMSleep(settleMicroseconds);
    if (usbDownloadFirmware(adapter, firmwareImageBytes(choice), firmwareLoadAddress) != 0)
        return NDIS_STATUS_FAILURE;
    NdisMSleep(settleMicroseconds);

    for (const AttachStep& step : pipesAndThreads) {
        if (step.run(adapter) != 0)
            return NDIS_STATUS_FAILURE;
        adapter.built.set(step.built);
    }

    deferredCallListInit(os.threads);
    KeInitializeEvent(&os.targetReadyEvent, SynchronizationEvent, FALSE);
    os.usbReady = 1;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS hwAllocateSharedMemory(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    adapter.built.set(Built::DescMemory);  // a partial allocation is freed with the rest
    if (hwAllocateDescMemory(adapter) != 0)
        return NDIS_STATUS_RESOURCES;
    adapter.built.set(Built::BufMemory);
    if (hwAllocateBufMemory(adapter) != 0)
        return NDIS_STATUS_RESOURCES;
    return NDIS_STATUS_SUCCESS;
}

} // namespace zel
