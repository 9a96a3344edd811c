// Wake-on-wireless: what the station asks the device to wake for.

#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/wow.h"
#include "common/lmac/device/glue/wrapper.h"

namespace zel {

using namespace calldown;

uint32_t devWowCapable(DevGlueHandle* glue) { return ops(glue).zel_wow_capable(dev(glue)) != 0 ? 1 : 0; }
uint32_t devWowEnable(DevGlueHandle* glue) { return ops(glue).zel_set_wow_enable(dev(glue)); }
uint32_t devWowWakeup(DevGlueHandle* glue) { return ops(glue).zel_wow_wakeup(dev(glue)); }
void devWowEventsSet(DevGlueHandle* glue, uint32_t events) { ops(glue).zel_wow_events_set(dev(glue), events); }
uint32_t devWowEventsGet(DevGlueHandle* glue) { return ops(glue).zel_wow_events_get(dev(glue)); }
uint32_t devWowWakeReasonGet(DevGlueHandle* glue) { return ops(glue).zel_wow_wake_reason_get(dev(glue)); }

uint32_t devWowPatternAdd(DevGlueHandle* glue, const uint8_t* pattern, const uint8_t* mask, uint32_t length)
{
    return ops(glue).zel_wow_pattern_add(dev(glue), pattern, mask, length);
}

uint32_t devWowPatternRemove(DevGlueHandle* glue, const uint8_t* pattern, const uint8_t* mask)
{
    return ops(glue).zel_wow_pattern_remove(dev(glue), pattern, mask);
}

} // namespace zel
