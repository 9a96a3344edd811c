// Open, suspend, reset, the power states and the radio switches of the device.

#include "common/lmac/device/core/device.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/power.h"
#include "common/lmac/device/glue/wrapper.h"
#include "common/lmac/hal/regdomain/channel.h"
#include "ndis/adapter.h"
#include "wlan/node/sib.h"

namespace zel {

using namespace calldown;

int devOpen(DevGlueHandle* glue, WLAN_CHANNEL* channel)
{
    HalChannelSummary summary = channelArgument(glue, channel);
    return zeroOrFail(ops(glue).zel_open(dev(glue), &summary));
}

int devSuspend(DevGlueHandle* glue) { return zeroOrFail(ops(glue).zel_suspend(dev(glue))); }

int devReset(DevGlueHandle* glue, uint32_t kind)
{
    const uint32_t restart = kind == 1 ? 1 : 0;
    if (ops(glue).zel_reset_start(dev(glue), restart) != 0 || ops(glue).zel_reset(dev(glue)) != 0 ||
        ops(glue).zel_reset_end(dev(glue), restart) != 0)
        return -1;
    return 0;
}

int devMarkTargetReset(DevGlueHandle* glue)
{
    ops(glue).zel_mark_target_reset(dev(glue));
    return 0;
}

int devPowerStateSet(DevGlueHandle* glue, uint32_t state)
{
    switch (static_cast<PowerState>(state)) {
    case PowerState::Awake: ops(glue).zel_pwrsave_awake(dev(glue)); break;
    case PowerState::FullSleep: ops(glue).zel_pwrsave_fullsleep(dev(glue)); break;
    case PowerState::NetworkSleep: ops(glue).zel_pwrsave_netsleep(dev(glue)); break;
    }
    return 0;
}

void devUpdateSmPwrsave(DevGlueHandle* glue) { ops(glue).zel_update_sm_pwrsave(dev(glue), nullptr, 1, 0); }
uint32_t devSwRadioOffGet(DevGlueHandle* glue) { return ops(glue).zel_sw_radio_off_get(dev(glue)); }
uint32_t devHwRadioOffGet(DevGlueHandle* glue) { return ops(glue).zel_hw_radio_off_get(dev(glue)); }
void devSwRadioOffSet(DevGlueHandle* glue, uint32_t value) { ops(glue).zel_sw_radio_off_set(dev(glue), value); }
NDIS_STATUS devRadioEnable(DevGlueHandle* glue) { return ops(glue).zel_radio_enable(dev(glue)); }

NDIS_STATUS devRadioDisable(DevGlueHandle* glue)
{
    state(glue).rxFilterRequest = 0;
    return ops(glue).zel_radio_disable(dev(glue));
}

void devPeriodicPoll(DevGlueHandle* glue) { ops(glue).zel_periodic_poll(dev(glue)); }

bool devCardPresentCheck(DevGlueHandle* glue)
{
    if (ops(glue).zel_card_present(dev(glue)) != 0)
        return true;
    ops(glue).zel_set_invalid(dev(glue));
    return false;
}

} // namespace zel
