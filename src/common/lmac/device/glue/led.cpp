// The LEDs, the antennas' amplifiers and the radio switch.

#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/led.h"
#include "common/lmac/device/glue/wrapper.h"

namespace zel {

using namespace calldown;

void devLedState(DevGlueHandle* glue, uint32_t ledState) { ops(glue).zel_led_state_op(dev(glue), ledState); }
void devLedScanStart(DevGlueHandle* glue) { ops(glue).zel_led_scan_start_op(dev(glue)); }
void devLedScanEnd(DevGlueHandle* glue) { ops(glue).zel_led_scan_end_op(dev(glue)); }

NDIS_STATUS devLedConfig(DevGlueHandle* glue, uint32_t led, uint32_t flag, uint16_t first, uint16_t second,
                         uint32_t spare)
{
    return ops(glue).zel_led_config_op(dev(glue), led, flag, first, second, spare);
}

NDIS_STATUS devLedPins(DevGlueHandle* glue, uint32_t led, uint32_t* flag, uint16_t* first, uint16_t* second)
{
    return ops(glue).zel_led_pins_op(dev(glue), led, flag, first, second, 0);
}

NDIS_STATUS devRfkillStateGet(DevGlueHandle* glue, uint32_t* out) { return ops(glue).zel_rfkill_state_get(dev(glue), out); }
int32_t devGetLnaConfig(DevGlueHandle* glue, uint32_t which) { return ops(glue).zel_get_lna_config(dev(glue), which); }
void devSetLnaConfig(DevGlueHandle* glue, uint32_t which, uint32_t mode) { ops(glue).zel_set_lna_config(dev(glue), which, mode); }

} // namespace zel
