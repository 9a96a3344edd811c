// Beacon timing and the joined BSS's beacon signal, with the RSSI trigger the host set.

#include "base/rules.h"
#include "common/lmac/device/glue/beacon.h"
#include "common/lmac/device/glue/calldown.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/wrapper.h"
#include "ndis/adapter.h"
#include "wlan/channel/channel_list.h"
#include "wlan/node/node_stats.h"
#include "wlan/node/sib.h"

namespace zel {

using namespace calldown;

void devBeaconSync(DevGlueHandle* glue) { ops(glue).zel_beacon_sync(dev(glue), 0); }

bool glueRssiTriggerCrossed(int32_t trigger, int32_t previous, int32_t dbm)
{
    return dbm == trigger || (previous > trigger && dbm <= trigger) || (previous < trigger && dbm >= trigger);
}

int32_t glueBeaconDbm(int32_t scaledRssi, int32_t noiseFloor)
{
    constexpr int32_t defaultNoiseFloor = -96;
    const int32_t rssi = signalFromScaled(scaledRssi);
    return rssi + (noiseFloor < 0 ? noiseFloor : defaultNoiseFloor);
}

void devBeaconRssiUpdate(DevGlueHandle* glue)
{
    assertPassiveLevel(ZEL_HERE);
    WLAN_DEV_INFO& adapter = *glue->adapter;
    SIB* bss = wlanBssSib(adapter);
    const SibLinkAverages* averages = bss ? wlanSibLinkAverages(*bss) : nullptr;
    const int32_t scaled = averages && averages->beaconRssi != sibNoRssi ? averages->beaconRssi : 0;
    ops(glue).zel_set_bcn_rssi(dev(glue), scaled);

    DevAdapterState& s = state(glue);
    if (s.rssiTrigger == 0)
        return;
    const WLAN_CHANNEL* channel = wlanCurrentChannel(adapter);
    int32_t dbm = glueBeaconDbm(scaled, channel ? wlanChannelNoiseFloor(*channel) : 0);
    if (glueRssiTriggerCrossed(s.rssiTrigger, s.rssiLast, dbm) && adapter.pOsDevInfo) {
        constexpr NDIS_STATUS mediaSpecificIndication = ndisStatus(0x40010012);
        NDIS_HANDLE miniport = adapter.pOsDevInfo->miniportAdapterHandle;
        NdisMIndicateStatus(miniport, mediaSpecificIndication, &dbm, sizeof(dbm));
        NdisMIndicateStatusComplete(miniport);
    }
    s.rssiLast = dbm;
}

void devGetTsf64(DevGlueHandle* glue, uint64_t* out) { *out = ops(glue).zel_get_tsf64(dev(glue)); }

} // namespace zel
