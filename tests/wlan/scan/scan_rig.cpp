// What the scan calls beyond the lists and the tables, recorded.

#include "tests/wlan/scan/scan_rig.h"

#include "common/lmac/device/glue/glue.h"
#include "security/ccx/ccx.h"
#include "security/ie/security_ie.h"
#include "wlan/channel/channel_change.h"
#include "wlan/channel/cwm.h"
#include "wlan/data/tx_queue.h"
#include "wlan/mlme/join.h"
#include "wlan/mlme/join_complete.h"
#include "wlan/mlme/mlme.h"
#include "wlan/mlme/probe.h"
#include "wlan/scan/scan_list.h"

namespace zel {

namespace test {

ScanLog scanLog;

ScanRig::ScanRig()
{
    scanLog = {};
    WLAN_DEV_INFO& a = adapter();
    a.pOwnSib = ownNode.get();
    a.activeConfig.pClist = &list;
    a.activeConfig.pHomeChannel = &channels[0];
    a.activeConfig.pCurChannel = &channels[0];
    a.activeConfig.beaconInterval = 100;
    a.smeCallbacks = OsBlock<STA_SME_CALLBACKS>::allocateZeroed();
    a.smeCallbacks->scanConfirm = [](WLAN_DEV_INFO&, SCAN_LIST* list, uint32_t, uint32_t aborted, uint32_t) {
        ++scanLog.confirms;
        scanLog.confirmedCount = list ? list->count : 0;
        scanLog.confirmedAborted = aborted;
    };
}

ScanRig::~ScanRig()
{
    if (SCAN_LIST* scanList = adapter().scanList) {
        wlanScanListReleaseBuffers(*scanList);
        osMemFree(scanList, sizeof(SCAN_LIST));
    }
}

SCAN_CHAN_ORDER* ScanRig::order(std::initializer_list<int> indexes)
{
    SCAN_CHAN_ORDER* o = wlanScanChanOrderAlloc(static_cast<uint16_t>(indexes.size()));
    for (int i : indexes)
        o->channels[o->count++] = &channels[i];
    return o;
}

} // namespace test

using test::scanLog;

int wlanSetChannel(WLAN_DEV_INFO& adapter, WLAN_CHANNEL* channel)
{
    if (scanLog.failChannelChange)
        return scanLog.failChannelChange;
    scanLog.tuned.push_back(channel ? channel->frequency : 0);
    adapter.activeConfig.pCurChannel = channel;
    return 0;
}
int wlanMlmeTimerArm(WLAN_DEV_INFO&, MlmeTimerKind, uint32_t periodMs)
{
    scanLog.timers.push_back(periodMs);
    return 0;
}
void wlanMlmeTimerCancel(WLAN_DEV_INFO&) { ++scanLog.timerCancels; }
Status wlanSendProbeRequest(WLAN_DEV_INFO&, const uint8_t*, const uint8_t* ssid)
{
    scanLog.probes.emplace_back(reinterpret_cast<const char*>(ssid + 2), ssid[1]);
    return Status::Done;
}
void zel_cwm_newstate(WLAN_DEV_INFO&, CwmStaState) {}
void devScanStart(DevGlueHandle*) {}
void devScanEnd(DevGlueHandle*) {}
void devForcePpmNotify(DevGlueHandle*, uint32_t, const uint8_t*) {}
uint32_t devTxTunableSet(DevGlueHandle*, uint8_t, uint32_t) { return 0; }
int txqParamsFromWmm(WLAN_DEV_INFO&) { return 0; }
int wlanJoinComplete(WLAN_DEV_INFO&, NBUF_DESC*, const INFO_ELEMENT_SET&) { return -1; }
void wlanErpParse(WLAN_DEV_INFO&, const uint8_t*) {}
bool wlanBeaconLinkUpdate(WLAN_DEV_INFO&, NBUF_DESC*, const INFO_ELEMENT_SET&) { return false; }
void ccxTsmIntervalSet(WLAN_DEV_INFO&, const INFO_ELEMENT_SET&) {}
bool ssidSecurityIeBuild(const uint8_t*, uint8_t (&)[82], uint8_t (&)[176], uint32_t*) { return false; }

} // namespace zel
