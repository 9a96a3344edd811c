// The station, device and transport as the OID cases see them.

#include "tests/ndis/request/station_double.h"
#include "tests/base/rules_double.h"

#include <algorithm>
#include <iterator>

#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/htc_client.h"
#include "ndis/os/os_timer.h"
#include "ndis/request/dot11_query.h"
#include "ndis/request/dot11_set.h"
#include "ndis/request/private_control.h"
#include "ndis/request/private_stats.h"
#include "ndis/request/profile.h"
#include "ndis/request/wifi_test.h"
#include "ndis/teardown.h"
#include "usb/bringup.h"
#include "usb/firmware/firmware.h"
#include "usb/recovery.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv.h"
#include "wlan/power/power.h"
#include "wlan/scan/scan_list.h"

namespace zel::test {
Neighbours neighbours;

void setHtCapInfo(BSSDESCR& bss, std::optional<uint16_t> capInfo)
{
    constexpr uint8_t htCapabilities = 45;
    constexpr uint8_t htCapBody = 26;
    std::fill(std::begin(bss.htCap), std::end(bss.htCap), uint8_t{0});
    if (!capInfo)
        return;
    bss.htCap[0] = htCapabilities;
    bss.htCap[1] = htCapBody;
    bss.htCap[2] = static_cast<uint8_t>(*capInfo);
    bss.htCap[3] = static_cast<uint8_t>(*capInfo >> 8);
}
} // namespace zel::test

using zel::test::neighbours;

namespace {
NDIS_STATUS family(const char* name, NDIS_OID oid, bool throughPrivate, NDIS_STATUS status)
{
    neighbours.family = name;
    neighbours.familyOid = oid;
    neighbours.familyThroughPrivate = throughPrivate;
    return status;
}
} // namespace

namespace zel {

uint8_t targetWatchFlag = 0;

NDIS_STATUS dot11SetInformation(OidSet& r)
{
    return family("dot11 set", r.oid, r.throughPrivateValue(), NDIS_STATUS_SUCCESS);
}
NDIS_STATUS dot11QueryInformation(OidQuery& r)
{
    r.answer(uint32_t{0xD011});
    return family("dot11 query", r.oid, r.throughPrivateValue(), NDIS_STATUS_SUCCESS);
}
NDIS_STATUS privateControlQuery(OidQuery& r)
{
    return family("control query", r.oid, false, NDIS_STATUS_NOT_SUPPORTED);
}
NDIS_STATUS privateControlSet(OidSet& r) { return family("control set", r.oid, false, NDIS_STATUS_INVALID_OID); }
NDIS_STATUS privateStatsQuery(OidQuery& r) { return family("stats query", r.oid, false, NDIS_STATUS_NOT_SUPPORTED); }
NDIS_STATUS privateStatsSet(OidSet& r) { return family("stats set", r.oid, false, NDIS_STATUS_INVALID_OID); }
NDIS_STATUS configProfileQuery(OidQuery& r)
{
    return family("profile query", r.oid, false, NDIS_STATUS_NOT_SUPPORTED);
}
NDIS_STATUS configProfileSet(OidSet& r) { return family("profile set", r.oid, false, NDIS_STATUS_INVALID_OID); }
NDIS_STATUS wifiTestSet(OidSet& r) { return family("wifi test set", r.oid, false, NDIS_STATUS_INVALID_OID); }

Status powerSet(WLAN_DEV_INFO&, uint32_t source, uint32_t value, uint32_t, PowerChangeDone)
{
    neighbours.powerCalls.push_back({source, value});
    neighbours.calls.push_back("powerSet " + std::to_string(source) + "/" + std::to_string(value));
    return neighbours.powerSetResult;
}
int powerAddWakeUpPattern(WLAN_DEV_INFO&, std::span<const uint8_t> pattern, std::span<const uint8_t> mask, uint32_t)
{
    ++neighbours.patternCalls;
    neighbours.lastPattern.assign(pattern.begin(), pattern.end());
    neighbours.lastMask.assign(mask.begin(), mask.end());
    return neighbours.patternResult;
}
int powerRemoveWakeUpPattern(WLAN_DEV_INFO& a, std::span<const uint8_t> pattern, std::span<const uint8_t> mask)
{
    return powerAddWakeUpPattern(a, pattern, mask, 0);
}

void devRxFilterFlag2Set(DevGlueHandle*) { ++neighbours.rxFlag2Set; }
void devRxFilterFlag2Clear(DevGlueHandle*) { ++neighbours.rxFlag2Clear; }
void devRxFilterFlag8Clear(DevGlueHandle*) { ++neighbours.rxFlag8Clear; }
void devWowEventsSet(DevGlueHandle*, uint32_t events) { neighbours.wowEvents = events; }
uint32_t devWowEventsGet(DevGlueHandle*) { return neighbours.wowEvents; }
uint32_t devWowWakeReasonGet(DevGlueHandle*) { return neighbours.wakeReason; }
void devStatsCopy(DevGlueHandle*) { ++neighbours.statsCopies; }
void htcClientRestart(DevGlueHandle*)
{
    ++neighbours.htcRestarts;
    neighbours.calls.push_back("htcClientRestart");
}

int usbRecoveryThreadStop(WLAN_DEV_INFO&)
{
    ++neighbours.recoveryStops;
    neighbours.calls.push_back("usbRecoveryThreadStop");
    return neighbours.recoveryStopResult;
}
int usbRecoveryThreadStart(WLAN_DEV_INFO&)
{
    ++neighbours.recoveryStarts;
    neighbours.calls.push_back("usbRecoveryThreadStart");
    return neighbours.recoveryStartResult;
}
int usbPreDownloadRequest(WLAN_DEV_INFO&)
{
    ++neighbours.preDownloads;
    neighbours.calls.push_back("usbPreDownloadRequest");
    return 0;
}
uint16_t usbDeviceRelease(const WLAN_DEV_INFO&) { return neighbours.deviceRelease; }
int usbDownloadFirmware(WLAN_DEV_INFO& adapter, std::span<const uint8_t> image, uint32_t loadAddress)
{
    neighbours.downloadLength = image.size();
    neighbours.downloadAddress = loadAddress;
    neighbours.resumeMarkerDuringDownload = adapter.pOsDevInfo->resumeMarker;
    neighbours.calls.push_back("usbDownloadFirmware");
    return neighbours.downloadResult;
}
// Images of distinct lengths, so that a test sees which one was chosen.
std::span<const uint8_t> firmwareImageBytes(FirmwareImage image)
{
    static const uint8_t bytes[8] = {};
    return std::span<const uint8_t>(bytes, static_cast<size_t>(image));
}

int osTimerSet(OS_TIMER& timer, uint32_t periodMs, void* arg, uint32_t)
{
    neighbours.timerArmed = &timer;
    neighbours.timerMs = periodMs;
    neighbours.timerArg = arg;
    neighbours.calls.push_back("osTimerSet");
    return neighbours.timerSetResult;
}
void setPowerD3Complete(WLAN_DEV_INFO&)
{
    ++neighbours.d3Completions;
    neighbours.calls.push_back("setPowerD3Complete");
}

SCAN_LIST* cservScanList(WLAN_DEV_INFO&) { return neighbours.scanList; }
void cservProfileSave(WLAN_DEV_INFO&, const SSID_LIST& profile)
{
    neighbours.savedProfile = profile;
    neighbours.calls.push_back("cservProfileSave");
}
void wlanScanListAge(SCAN_LIST& list, uint32_t maxAgeSec, const uint8_t* bssid, uint32_t)
{
    ++list.agedCount;
    list.maxAgeSec = maxAgeSec;
    list.withBssid = bssid != nullptr;
}

Flags<ChanFlag> wlanChannelFlags(const WLAN_CHANNEL& channel) { return channel.flags; }
SIB* wlanSibFind(WLAN_DEV_INFO&, const uint8_t*) { return neighbours.peer; }
uint32_t wlanSibTxRate(WLAN_DEV_INFO&, const SIB& node) { return node.txRateKbps; }
uint32_t wlanSibRxRate(WLAN_DEV_INFO&, const SIB& node) { return node.rxRateKbps; }
Flags<NodeFlag> wlanSibFlags(const SIB& node) { return node.flags; }
uint32_t wlanSibPeerRole(const SIB& node) { return node.peerRole; }
NODE_STATS* wlanSibStats(SIB& node) { return &node.stats; }
uint8_t wlanSibMakerCaps(const SIB& node) { return node.makerCaps; }
BssType wlanBssType(const BSSDESCR& bss) { return bss.type; }
const uint8_t* wlanBssId(const BSSDESCR& bss) { return bss.bssid; }
std::optional<uint16_t> wlanBssHtCapInfo(const BSSDESCR& bss)
{
    if (bss.htCap[1] < 2)
        return std::nullopt;
    return static_cast<uint16_t>(bss.htCap[2] | (bss.htCap[3] << 8));
}

} // namespace zel

// The kernel routines the cases call.
extern "C" {
VOID NTAPI NdisMSleep(ULONG microseconds) { neighbours.sleptMicroseconds += microseconds; }
VOID NTAPI NdisGetSystemUpTime(PULONG upTime) { *upTime = 1000; }
}
