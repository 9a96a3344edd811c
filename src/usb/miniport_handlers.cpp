#include "usb/miniport_handlers.h"

#include "base/atomic.h"
#include "base/rules.h"
#include "ndis/adapter.h"
#include "ndis/miniport.h"
#include "ndis/os/os_memory.h"
#include "ndis/os/packets.h"
#include "usb/driver_threads.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/node/own_node.h"

namespace zel {

namespace {

constexpr uint32_t resetPollUs = 100'000;
constexpr int resetPolls = 20;

bool sendTaken(WLAN_DEV_INFO& adapter)
{
    const OS_DEV_INFO& os = *adapter.pOsDevInfo;
    return os.connected && usbIsReady(adapter) && wlanOwnNodeConnected(adapter) && atomicLoad(os.threads.send.started);
}

// Queues a copy of the packet for the send thread; false when it was dropped.
bool queueCopy(WLAN_DEV_INFO& adapter, NDIS_PACKET* packet)
{
    if (!sendTaken(adapter))
        return false;
    NBUF_DESC* copy = osCopyPacketToNbuf(adapter, packet);
    if (!copy)
        return false;
    if (usbSendRingPut(adapter, copy, packet) != 0) {
        osNbufChainFree(adapter, copy);
        return false;
    }
    return true;
}

NDIS_STATUS pend(NDIS_HANDLE context, PendedKind kind, NDIS_OID oid, PVOID buffer, ULONG length, PULONG done,
                 PULONG needed)
{
    auto* adapter = static_cast<WLAN_DEV_INFO*>(context);
    if (!adapter || adapterTableFind(adapter) >= maxAdapters)
        return NDIS_STATUS_FAILURE;
    OS_DEV_INFO& os = *adapter->pOsDevInfo;
    if (!os.ready)
        return NDIS_STATUS_NOT_ACCEPTED;
    {
        const SpinLockGuard hold{os.threads.common.lock};
        os.threads.pended = {kind, adapter, oid, buffer, length, done, needed};
    }
    zelCommonThreadWake(*adapter);
    return NDIS_STATUS_PENDING;
}

bool requestPended(DRIVER_THREADS& threads)
{
    const SpinLockGuard hold{threads.common.lock};
    return threads.pended.kind != PendedKind::None;
}

} // namespace

VOID NTAPI zelMiniportSendPackets(NDIS_HANDLE miniportAdapterContext, PPNDIS_PACKET packetArray, UINT numberOfPackets)
{
    WLAN_DEV_INFO& adapter = *static_cast<WLAN_DEV_INFO*>(miniportAdapterContext);
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    const NDIS_HANDLE handle = os.miniportAdapterHandle;
    if (!os.ready) {
        for (UINT i = 0; i < numberOfPackets; ++i) {
            atomicDecrement(os.sendCompleteCounter);
            NdisMSendComplete(handle, packetArray[i], NDIS_STATUS_NOT_ACCEPTED);
        }
        return;
    }
    for (UINT i = 0; i < numberOfPackets; ++i) {
        NDIS_PACKET* packet = packetArray[i];
        if (!queueCopy(adapter, packet))
            atomicIncrement(os.threads.sendDropped);
        uint32_t sent = 0;
        if (wlanOwnNodeCountSent(adapter, sent))
            atomicStore(os.threads.rates.sendCount, sent);
        // A dropped packet is completed with success too: the protocols above
        // treat a lost frame as the network's, and retrying it here would only
        // hold NDIS's packet.
        atomicDecrement(os.sendCompleteCounter);
        NdisMSendComplete(handle, packet, NDIS_STATUS_SUCCESS);
    }
    usbSendThreadWake(adapter);
}

NDIS_STATUS NTAPI zelMiniportQueryInformation(NDIS_HANDLE miniportAdapterContext, NDIS_OID oid,
                                              PVOID informationBuffer, ULONG informationBufferLength,
                                              PULONG bytesWritten, PULONG bytesNeeded)
{
    return pend(miniportAdapterContext, PendedKind::Query, oid, informationBuffer, informationBufferLength,
                bytesWritten, bytesNeeded);
}

NDIS_STATUS NTAPI zelMiniportSetInformation(NDIS_HANDLE miniportAdapterContext, NDIS_OID oid,
                                            PVOID informationBuffer, ULONG informationBufferLength, PULONG bytesRead,
                                            PULONG bytesNeeded)
{
    return pend(miniportAdapterContext, PendedKind::Set, oid, informationBuffer, informationBufferLength, bytesRead,
                bytesNeeded);
}

NDIS_STATUS NTAPI zelMiniportReset(PBOOLEAN addressingReset, NDIS_HANDLE miniportAdapterContext)
{
    auto item = OsBlock<NDIS_WORK_ITEM>::allocate();
    if (!item) {
        // Nothing could complete a pended reset; NDIS sees it fail at once.
        *addressingReset = FALSE;
        return NDIS_STATUS_RESOURCES;
    }
    *addressingReset = TRUE;
    NdisInitializeWorkItem(item.get(), zelMiniportResetWorkItem, miniportAdapterContext);
    if (NdisScheduleWorkItem(item.get()) != NDIS_STATUS_SUCCESS) {
        *addressingReset = FALSE;
        return NDIS_STATUS_RESOURCES;
    }
    // The work item frees itself when it has run.
    static_cast<void>(item.release());
    return NDIS_STATUS_PENDING;
}

VOID NTAPI zelMiniportResetWorkItem(PNDIS_WORK_ITEM workItem, PVOID context)
{
    assertPassiveLevel(ZEL_HERE);
    osMemFree(workItem, sizeof(NDIS_WORK_ITEM));
    WLAN_DEV_INFO& adapter = *static_cast<WLAN_DEV_INFO*>(context);
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    // Give the OID request in progress time to finish before NDIS resumes.
    for (int polls = 0; polls < resetPolls;) {
        NdisMSleep(resetPollUs);
        ++polls;
        if (!requestPended(os.threads))
            break;
    }
    NdisMResetComplete(os.miniportAdapterHandle, NDIS_STATUS_SUCCESS, FALSE);
}

} // namespace zel
