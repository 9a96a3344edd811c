#include "tests/common/lmac/device/vap_world.h"

#include <cstdlib>
#include <cstring>

#include "common/lmac/device/antenna.h"
#include "common/lmac/device/beacon.h"
#include "common/lmac/device/btcoex/btcoex.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/reset.h"
#include "common/lmac/device/core/wmi_commands.h"
#include "common/lmac/device/pwrsave.h"
#include "common/lmac/device/rate/rate_ctrl.h"
#include "common/lmac/device/rfkill.h"
#include "common/lmac/device/rx/reorder.h"
#include "common/lmac/device/rx/rx_filter.h"
#include "common/lmac/device/os_shim.h"
#include "common/lmac/device/stats.h"
#include "common/lmac/device/tx/aggr.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/helpers.h"
#include "ndis/os/os_memory.h"
#include "ndis/os/os_timer.h"

namespace zel::test {
VapWorld vapWorld;
} // namespace zel::test

namespace zel {
using test::vapWorld;

namespace {
void note(const char* name) { vapWorld.calls.emplace_back(name); }
int rateObject;  // what the rate-control doubles hand out
} // namespace

uint32_t osGetSystemUpTime() { return vapWorld.nowMs; }
// The HAL's method wrappers open a call scope; no register traffic is watched.
HalCall::HalCall(HalState* hal) : hal_(hal) {}
HalCall::~HalCall() {}
int osTimerSet(OS_TIMER&, uint32_t periodMs, void*, uint32_t)
{
    vapWorld.timerPeriods.push_back(periodMs);
    return 0;
}
bool osTimerCancel(OS_TIMER&)
{
    ++vapWorld.timerCancels;
    return false;
}

void* zel_zalloc(size_t size)
{
    if (vapWorld.allocationFails)
        return nullptr;
    ++vapWorld.live;
    return std::calloc(1, size);
}
void zel_free(void* pointer)
{
    if (pointer == nullptr)
        return;
    --vapWorld.live;
    std::free(pointer);
}

void zel_wake_enter(ZelDevice&, CallSite)
{
    ++vapWorld.wakeDepth;
    ++vapWorld.wakeEntries;
}
void zel_wake_leave(ZelDevice&, CallSite) { --vapWorld.wakeDepth; }
void zel_pwrsave_awake(ZelDevice*) { note("awake"); }
void zel_full_reset(ZelDevice*) { note("full reset"); }

RateCtrlVap* zel_rate_create_vap(ZelDevice*, ZelVap*)
{
    return vapWorld.rateVapFails ? nullptr : reinterpret_cast<RateCtrlVap*>(&rateObject);
}
void zel_rate_free_vap(ZelDevice*, RateCtrlVap*) { note("rate vap free"); }
void zel_rate_setup(ZelDevice*, ZelVap*, uint32_t up) { note(up ? "rate up" : "rate down"); }
RateCtrlNode* zel_rate_node_alloc(ZelDevice*, RateCtrlVap*, ZelNode*)
{
    return vapWorld.rateNodeFails ? nullptr : reinterpret_cast<RateCtrlNode*>(&rateObject);
}
void zel_rate_node_free(ZelDevice*, RateCtrlNode*) { note("rate node free"); }
void zel_rate_newassoc(ZelDevice*, ZelNode*, uint32_t, uint32_t, const uint8_t*, const uint8_t*) { note("newassoc"); }
void zel_rate_sm_pwrsave(ZelDevice*, ZelNode*, uint32_t) { note("rate smps"); }

void zel_tx_node_prepare(ZelDevice*, ZelNode*) { note("tx prepare"); }
void zel_tx_node_timers_stop(ZelDevice*, ZelNode*) { note("tx timers stop"); }
void zel_tx_node_release(ZelDevice*, ZelNode*) { note("tx release"); }
void zel_tx_node_hold(ZelDevice*, ZelNode*) { note("tx hold"); }
void zel_tx_node_release_hold(ZelDevice*, ZelNode*) { note("tx release hold"); }
void zel_tx_aggr_stop(ZelDevice*, ZelNode*, uint32_t) { note("tx aggr stop"); }
void zel_rx_node_prepare(ZelDevice*, ZelNode*) { note("rx prepare"); }
void zel_rx_node_release(ZelDevice*, ZelNode*) { note("rx release"); }
void zel_rx_node_cleanup(ZelDevice*, ZelNode*) { note("rx cleanup"); }
void zel_rx_aggr_teardown(ZelDevice*, ZelNode*, uint32_t) { note("rx aggr teardown"); }

NDIS_STATUS zel_beacon_alloc(ZelDevice*, uint32_t)
{
    note("beacon alloc");
    return vapWorld.beaconStatus;
}
void zel_beacon_return(ZelDevice*, uint32_t) { note("beacon return"); }
void zel_beacon_config(ZelDevice*, uint32_t) { note("beacon config"); }
void zel_beaconq_stop_all(ZelDevice*, uint32_t) { note("beacons stop"); }
void zel_hwq_empty(ZelDevice*, zel_txq*, uint32_t) { note("queue empty"); }

uint32_t zel_calcrxfilter(ZelDevice*) { return 0; }
uint32_t zel_startrecv(ZelDevice*)
{
    note("start recv");
    return 0;
}
uint32_t zel_stoprecv(ZelDevice*)
{
    note("stop recv");
    return 1;
}
void zel_rx_drain_pending(ZelDevice*) { note("rx drain"); }

uint32_t zel_bt_coex_event(ZelDevice*, uint32_t, void*)
{
    note("coex event");
    return 0;
}
bool zel_bt_coex_vap_up_suppressed(const ZelDevice*) { return false; }
bool zel_rfkill_uses_interrupt(const ZelDevice*) { return true; }
void zel_slow_ant_div_start(ZelSlowAntDiv*, uint32_t, const uint8_t*) { note("antdiv start"); }
void zel_slow_ant_div_stop(ZelSlowAntDiv*) { note("antdiv stop"); }
void zel_set_led_state(ZelLedBlock*, LedState) {}
void zel_led_vap_up(ZelLedBlock*, uint32_t) {}
NDIS_STATUS zel_set_config_param(ZelDevice*, uint32_t id, const void*)
{
    vapWorld.configParams.push_back(id);
    return 0;
}
int zel_wmi_rc_rate_update(ZelDevice*, uint8_t nodeIndex, uint32_t, const uint8_t (&)[wmiRateBlockSize],
                           const uint8_t (&)[wmiRateBlockSize])
{
    vapWorld.rateUpdates.push_back(nodeIndex);
    return 0;
}

uint32_t halStateWordGet(HalState*) { return vapWorld.aniWord; }
int16_t halChannelNoiseFloor(HalState*, const HalChannelSummary*) { return -95; }

} // namespace zel
