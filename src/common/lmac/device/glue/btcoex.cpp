// Bluetooth coexistence requests and events.

#include "common/lmac/device/glue/adapter_state.h"
#include "common/lmac/device/glue/btcoex.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/wrapper.h"
#include "ndis/adapter.h"

namespace zel {

using namespace calldown;

uint32_t devBtCoexActive(DevGlueHandle* glue)
{
    return config(glue).btCoexEnable ? ops(glue).zel_bt_coex_state_get(dev(glue), 0) : 0;
}

uint32_t devBtCoexRequest(DevGlueHandle* glue, uint32_t code)
{
    constexpr uint32_t requestSet = 0;
    constexpr uint32_t requestClear = 1;
    if (code == requestSet)
        state(glue).btCoexRequest = 1;
    else if (code == requestClear)
        state(glue).btCoexRequest = 0;
    return ops(glue).zel_bt_coex_request(dev(glue), code);
}

uint32_t devBtCoexEvent(DevGlueHandle* glue, uint32_t event, void* value)
{
    return config(glue).btCoexEnable ? ops(glue).zel_bt_coex_event(dev(glue), event, value) : 0;
}

} // namespace zel
