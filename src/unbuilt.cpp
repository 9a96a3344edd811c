// Routines that built code already calls but that are not written yet. Each returns
// its failure result and does nothing else, so a caller sees a clean refusal.

#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/htc_client.h"
#include "common/lmac/device/tasklet.h"
#include "ndis/request/oid_request.h"
#include "ndis/station_start.h"
#include "ndis/teardown.h"
#include "security/ccx/ccx.h"
#include "security/leap/leap.h"
#include "usb/bringup.h"
#include "usb/firmware/firmware.h"
#include "usb/pipes.h"
#include "usb/recovery.h"
#include "wlan/channel/channel_change.h"
#include "wlan/channel/channel_list.h"
#include "wlan/channel/cwm.h"
#include "wlan/cserv/cserv.h"
#include "wlan/data/tx_data.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/own_node.h"
#include "wlan/power/power.h"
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

// Driver timer callbacks and the Cisco extensions' timer.
void setPowerD3Complete(WLAN_DEV_INFO&) {}
void leapTimeout(WLAN_DEV_INFO&) {}
void wlanMlmeTimeout(WLAN_DEV_INFO&) {}
void cservPollTimer(WLAN_DEV_INFO&) {}
int ccxTimerInit(WLAN_DEV_INFO&) { return -1; }
void ccxTimerCancel(WLAN_DEV_INFO&) {}
int ccxTimerFree(WLAN_DEV_INFO&) { return -1; }
void zel_cwm_newstate(WLAN_DEV_INFO&, uint32_t) {}

// What the send and send-complete threads hand on to.
int powerSendRequest(WLAN_DEV_INFO&) { return powerSendHold; }
void cservStampActivity(WLAN_DEV_INFO&) {}
void wlanTxFrameAttach(WLAN_DEV_INFO&, NBUF_DESC&) {}
int txDataFrame(WLAN_DEV_INFO&, NBUF_DESC*) { return -1; }
bool keyTableTxKeyInstalled(const WLAN_DEV_INFO&) { return false; }
bool wlanOwnNodeConnected(const WLAN_DEV_INFO&) { return false; }
bool wlanOwnNodeCountSent(WLAN_DEV_INFO&, uint32_t&) { return false; }
void htcTxStatusLocal(NBUF_DESC*) {}
void zel_tasklet_run_all(WLAN_DEV_INFO&) {}

} // namespace zel

// Host-target transport: what the buffers, HIF and the device-layer shims reach.
#include "common/lmac/device/core/reset.h"
#include "common/lmac/device/rx/rx_done.h"
#include "common/lmac/device/tx/tx_done.h"
#include "wlan/data/nbuf_queue.h"

namespace zel {

int zel_reset_start(ZelDevice*, uint32_t) { return 0; }
NDIS_STATUS zel_reset(ZelDevice*) { return NDIS_STATUS_FAILURE; }
int zel_reset_end(ZelDevice*, uint32_t) { return 0; }
void zel_tx_done_service(ZelDevice*) {}
void zel_rx_done_service(ZelDevice*, uint32_t) {}

} // namespace zel

#include "ndis/request/dot11_query.h"
#include "ndis/request/dot11_set.h"
#include "ndis/request/private_control.h"
#include "ndis/request/private_stats.h"
#include "ndis/request/profile.h"
#include "ndis/request/wifi_test.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_list.h"

namespace zel {

// OID families reached from the request frame.
NDIS_STATUS dot11SetInformation(OidSet&) { return NDIS_STATUS_INVALID_OID; }
NDIS_STATUS dot11QueryInformation(OidQuery&) { return NDIS_STATUS_NOT_SUPPORTED; }
NDIS_STATUS privateControlQuery(OidQuery&) { return NDIS_STATUS_NOT_SUPPORTED; }
NDIS_STATUS privateControlSet(OidSet&) { return NDIS_STATUS_INVALID_OID; }
NDIS_STATUS privateStatsQuery(OidQuery&) { return NDIS_STATUS_NOT_SUPPORTED; }
NDIS_STATUS configProfileQuery(OidQuery&) { return NDIS_STATUS_NOT_SUPPORTED; }
NDIS_STATUS configProfileSet(OidSet&) { return NDIS_STATUS_INVALID_OID; }
NDIS_STATUS wifiTestQuery(OidQuery&) { return NDIS_STATUS_NOT_SUPPORTED; }
NDIS_STATUS wifiTestSet(OidSet&) { return NDIS_STATUS_INVALID_OID; }

// What the general and power-management OIDs read and ask of the station and device.
int powerSet(WLAN_DEV_INFO&, uint32_t, uint32_t, uint32_t, PowerChangeDone) { return powerRefused; }
int powerAddWakeUpPattern(WLAN_DEV_INFO&, std::span<const uint8_t>, std::span<const uint8_t>, uint32_t) { return -1; }
int powerRemoveWakeUpPattern(WLAN_DEV_INFO&, std::span<const uint8_t>, std::span<const uint8_t>) { return -1; }
void devRxFilterFlag2Set(DevGlueHandle*) {}
void devRxFilterFlag2Clear(DevGlueHandle*) {}
void devRxFilterFlag8Clear(DevGlueHandle*) {}
void devWowEventsSet(DevGlueHandle*, uint32_t) {}
uint32_t devWowEventsGet(DevGlueHandle*) { return 0; }
uint32_t devWowWakeReasonGet(DevGlueHandle*) { return 0; }
void devStatsCopy(DevGlueHandle*) {}
void htcClientRestart(DevGlueHandle*) {}
uint8_t targetWatchFlag = 0;
SCAN_LIST* cservScanList(WLAN_DEV_INFO&) { return nullptr; }
void cservProfileSave(WLAN_DEV_INFO&, const SSID_LIST&) {}
void wlanScanListAge(SCAN_LIST&, uint32_t, const uint8_t*, uint32_t) {}
uint32_t wlanChannelFlags(const WLAN_CHANNEL&) { return 0; }
SIB* wlanSibFind(WLAN_DEV_INFO&, const uint8_t*) { return nullptr; }
uint32_t wlanSibTxRate(WLAN_DEV_INFO&, const SIB&) { return 0; }
uint32_t wlanSibRxRate(WLAN_DEV_INFO&, const SIB&) { return 0; }
Flags<NodeFlag> wlanSibFlags(const SIB&) { return {}; }
uint32_t wlanSibPeerRole(const SIB&) { return 0; }
NODE_STATS* wlanSibStats(SIB&) { return nullptr; }
uint8_t wlanSibMakerCaps(const SIB&) { return 0; }
BssType wlanBssType(const BSSDESCR&) { return BssType::Infrastructure; }
const uint8_t* wlanBssId(const BSSDESCR&) { return nullptr; }
std::optional<uint16_t> wlanBssHtCapInfo(const BSSDESCR&) { return std::nullopt; }

// What the USB layer's recovery asks of the host-target client, the device and the station.
void htcClientStop(DevGlueHandle*) {}
void devPeriodicPoll(DevGlueHandle*) {}
void devTxFlush(DevGlueHandle*) {}
int devMarkTargetReset(DevGlueHandle*) { return 0; }
int devSuspend(DevGlueHandle*) { return -1; }
int devOpen(DevGlueHandle*, WLAN_CHANNEL*) { return -1; }
WLAN_CHANNEL* wlanCurrentChannel(WLAN_DEV_INFO&) { return nullptr; }
void wlanChipReset(WLAN_DEV_INFO&, uint32_t, uint32_t) {}
void cservLinkDown(WLAN_DEV_INFO&, uint32_t, uint32_t, uint32_t) {}
void wlanSibFlagsClear(SIB&, Flags<NodeFlag>) {}
void wlanSibStateClear(SIB&) {}

} // namespace zel
