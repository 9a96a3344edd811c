// The station's interface on the device: create, configure, bring up and take down.

#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/vap.h"
#include "common/lmac/device/glue/wrapper.h"
#include "ndis/adapter.h"
#include "wlan/node/sib.h"

namespace zel {

using namespace calldown;

int devVapCreate(DevGlueHandle* glue, uint32_t index, HalOpMode mode)
{
    if (ops(glue).zel_vap_attach(dev(glue), index, glue, mode, mode, 0) != NDIS_STATUS_SUCCESS)
        return -1;
    return toInt(wlanSibDevNodesAttach(*glue->adapter));
}

int devVapDelete(DevGlueHandle* glue, uint32_t index)
{
    if (ops(glue).zel_vap_detach(dev(glue), index) != NDIS_STATUS_SUCCESS)
        return -1;
    wlanSibDevNodesRelease(*glue->adapter);
    return 0;
}

int devVapConfig(DevGlueHandle* glue, uint32_t index, const uint32_t (&words)[2])
{
    constexpr uint32_t rateControlled = 0xffffffff;
    const uint32_t copy[2] = {config(glue).rateCtrlEnable ? rateControlled : words[0], words[1]};
    return zeroOrFail(ops(glue).zel_vap_config(dev(glue), index, copy));
}

namespace {

// The coexistence logic hears of an interface going down or listening.
constexpr uint32_t coexEventVapState = 1;
void vapCoexNotice(DevGlueHandle* glue)
{
    if (config(glue).btCoexEnable)
        ops(glue).zel_bt_coex_event(dev(glue), coexEventVapState, nullptr);
}

} // namespace

int devVapDown(DevGlueHandle* glue, uint32_t index, uint32_t)
{
    vapCoexNotice(glue);
    return zeroOrFail(ops(glue).zel_vap_down(dev(glue), index, 1));
}

int devVapListen(DevGlueHandle* glue, uint32_t index)
{
    vapCoexNotice(glue);
    return zeroOrFail(ops(glue).zel_vap_listen(dev(glue), index));
}

int devVapJoin(DevGlueHandle* glue, uint32_t index, const uint8_t* bssid, uint32_t flags)
{
    return zeroOrFail(ops(glue).zel_vap_join(dev(glue), index, bssid, flags));
}

int devVapUp(DevGlueHandle* glue, uint32_t index, const uint8_t* bssid, uint16_t assocId, uint32_t flags)
{
    return zeroOrFail(ops(glue).zel_vap_up(dev(glue), index, bssid, assocId, flags));
}

} // namespace zel
