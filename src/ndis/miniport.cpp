// Driver entry and the miniport handler set.

#include "ndis/miniport.h"

#include "base/rules.h"
#include "ndis/adapter.h"
#include "ndis/os/packets.h"
#include "ndis/teardown.h"
#include "usb/miniport_handlers.h"

namespace zel {

std::array<WLAN_DEV_INFO*, maxAdapters> adapterTable;
uint32_t adapterTableSize;
uint32_t adapterCount;

uint32_t adapterTableFind(const WLAN_DEV_INFO* adapter)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    for (uint32_t i = 0; i < adapterTableSize; ++i)
        if (adapter && adapterTable[i] == adapter)
            return i;
    return maxAdapters;
}

namespace {

constexpr UCHAR ndisMajorVersion = 5;
constexpr UCHAR ndisMinorVersion51 = 1;
constexpr UCHAR ndisMinorVersion50 = 0;

// The handlers we register. Left out: interrupt, ISR, single-packet send, transfer
// data, reconfigure, allocate complete, connection-oriented and cancel send.
INIT_CODE void fillCharacteristics(NDIS_MINIPORT_CHARACTERISTICS& chars)
{
    NdisZeroMemory(&chars, sizeof(chars));
    chars.MajorNdisVersion = ndisMajorVersion;
    chars.MinorNdisVersion = ndisMinorVersion51;
    chars.CheckForHangHandler = zelCheckForHang;
    chars.HaltHandler = zelHalt;
    chars.InitializeHandler = zelInitialize;
    chars.QueryInformationHandler = zelMiniportQueryInformation;
    chars.ResetHandler = zelMiniportReset;
    chars.SetInformationHandler = zelMiniportSetInformation;
    chars.ReturnPacketHandler = zelReturnPacket;
    chars.SendPacketsHandler = zelMiniportSendPackets;
    chars.PnPEventNotifyHandler = zelPnPEventNotifyHandler;
    chars.AdapterShutdownHandler = zelShutdownHandler;
}

} // namespace
} // namespace zel

extern "C" INIT_CODE NTSTATUS NTAPI DriverEntry(DRIVER_OBJECT* driverObject, UNICODE_STRING* registryPath)
{
    using namespace zel;
    adapterTableSize = maxAdapters;
    adapterCount = 0;

    NDIS_HANDLE wrapper = nullptr;
    NdisInitializeWrapper(&wrapper, driverObject, registryPath, nullptr);

    NDIS_MINIPORT_CHARACTERISTICS chars;
    fillCharacteristics(chars);
    NDIS_STATUS status = NdisMRegisterMiniport(wrapper, &chars, NDIS51_MINIPORT_CHARACTERISTICS_LENGTH);

    // An NDIS that predates 5.1 refuses the longer structure: register again as 5.0,
    // with the structure cut after the connection-oriented handlers.
    if (status == NDIS_STATUS_BAD_VERSION || status == NDIS_STATUS_BAD_CHARACTERISTICS) {
        chars.MinorNdisVersion = ndisMinorVersion50;
        status = NdisMRegisterMiniport(wrapper, &chars, NDIS50_MINIPORT_CHARACTERISTICS_LENGTH);
    }
    if (status != NDIS_STATUS_SUCCESS) {
        // Nothing will be loaded to use the wrapper: give it back before failing.
        NdisTerminateWrapper(wrapper, nullptr);
        return STATUS_FAILED_DRIVER_ENTRY;
    }
    return STATUS_SUCCESS;
}
