// Routines that built code already calls but that are not written yet. Each returns
// its failure result and does nothing else, so a caller sees a clean refusal.

#include "common/lmac/device/glue/glue.h"
#include "ndis/station_start.h"
#include "ndis/teardown.h"
#include "security/ccx/ccx.h"
#include "usb/bringup.h"
#include "usb/firmware/firmware.h"
#include "usb/pipes.h"
#include "usb/recovery.h"
#include "wlan/channel/channel_list.h"
#include "wlan/channel/cwm.h"
#include "wlan/power/power_caps.h"
#include "wlan/rates/rate_tables.h"

namespace zel {

// Device layer glue.
DevGlueHandle* glueAttach(uint16_t, uint32_t, WLAN_DEV_INFO*, OS_DEV_INFO*) { return nullptr; }
void devDetach(DevGlueHandle*) {}
uint16_t glueWirelessModesGet(DevGlueHandle*) { return 0; }
uint32_t devCountryIsSet(DevGlueHandle*) { return 0; }
uint16_t devSetCountry(DevGlueHandle*, const char*, uint32_t) { return 1; }
void devGetCurrentCountry(DevGlueHandle*, DevCountry&) {}
uint32_t devHasCapability(DevGlueHandle*, uint32_t) { return 0; }
void devTxTunableSet(DevGlueHandle*, uint8_t, uint32_t) {}
void devSwRadioOffSet(DevGlueHandle*, uint32_t) {}

// USB bring-up and pipes.
NTSTATUS usbGetDeviceDescriptor(WLAN_DEV_INFO&) { return STATUS_UNSUCCESSFUL; }
uint16_t usbDeviceRelease(const WLAN_DEV_INFO&) { return 0; }
int usbPreDownloadRequest(WLAN_DEV_INFO&) { return -1; }
int usbDownloadFirmware(WLAN_DEV_INFO&, std::span<const uint8_t>, uint32_t) { return -1; }
NTSTATUS usbGetConfigDescriptor(WLAN_DEV_INFO&) { return STATUS_UNSUCCESSFUL; }
NDIS_STATUS usbSelectConfiguration(WLAN_DEV_INFO&) { return NDIS_STATUS_RESOURCES; }
void usbFreeDescriptors(WLAN_DEV_INFO&) {}
int usbCmdSendTerminator(WLAN_DEV_INFO&) { return -1; }
std::span<const uint8_t> firmwareImageBytes(FirmwareImage) { return {}; }

int usbTxPipeAlloc(WLAN_DEV_INFO&) { return -1; }
int usbRxPipeAlloc(WLAN_DEV_INFO&) { return -1; }
int usbIntrPipeAlloc(WLAN_DEV_INFO&) { return -1; }
int usbCmdPipeAlloc(WLAN_DEV_INFO&) { return -1; }
int usbTxPipeFree(WLAN_DEV_INFO&) { return 0; }
int usbRxPipeFree(WLAN_DEV_INFO&) { return 0; }
int usbIntrPipeFree(WLAN_DEV_INFO&) { return 0; }
int usbCmdPipeFree(WLAN_DEV_INFO&) { return 0; }
int usbTxCancel(WLAN_DEV_INFO&) { return 0; }
int usbRxCancel(WLAN_DEV_INFO&) { return 0; }
int usbIntrCancel(WLAN_DEV_INFO&) { return 0; }
int usbCmdCancel(WLAN_DEV_INFO&) { return 0; }
void usbWaitPipeRecovery(WLAN_DEV_INFO&) {}

int usbRecoveryThreadStart(WLAN_DEV_INFO&) { return -1; }
int usbRecoveryThreadStop(WLAN_DEV_INFO&) { return -1; }

// Station start, halt and restart.
NDIS_STATUS initializeHal(WLAN_DEV_INFO&) { return NDIS_STATUS_FAILURE; }
NDIS_STATUS startStation(WLAN_DEV_INFO&) { return NDIS_STATUS_FAILURE; }
void NTAPI zelHalt(NDIS_HANDLE) {}
void NTAPI zelShutdownHandler(void*) {}
void NTAPI zelPnPEventNotifyHandler(NDIS_HANDLE, NDIS_DEVICE_PNP_EVENT, void*, ULONG) {}
BOOLEAN NTAPI zelCheckForHang(NDIS_HANDLE) { return FALSE; }
void zelShutdownDriver(WLAN_DEV_INFO&, ShutdownEvent) {}
NDIS_STATUS restartDriver(WLAN_DEV_INFO&) { return NDIS_STATUS_FAILURE; }
void freeStationResources(WLAN_DEV_INFO&, bool) {}

// Station tables.
NDIS_STATUS wlanRateTablesCreate(WLAN_DEV_INFO&) { return NDIS_STATUS_RESOURCES; }
void wlanRateTablesFree(WLAN_DEV_INFO&) {}
NDIS_STATUS wlanChanListBuild(WLAN_DEV_INFO&, WLAN_CONFIG&, uint32_t) { return NDIS_STATUS_FAILURE; }
void wlanChanListFree(WLAN_DEV_INFO&, WLAN_CONFIG&) {}
int cwm_attach(WLAN_DEV_INFO&) { return -1; }
void cwm_detach(WLAN_DEV_INFO&) {}
int powerWowCapsInit(WLAN_DEV_INFO&) { return -1; }

// Cisco client extensions.
int ccxAttach(WLAN_DEV_INFO&) { return -1; }
void ccxDetach(WLAN_DEV_INFO&) {}

} // namespace zel
