#pragma once
// Power save of the chip. PASSIVE_LEVEL.

#include <cstdint>
#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
enum class PowerState : uint32_t;

// Power bookkeeping cleared and the chip awake.
void zel_pwrsave_init(ZelDevice* device);
// Records the state as requested and programs it; under the device lock.
void zel_pwrsave_state_apply(ZelDevice* device, PowerState state);
void zel_pwrsave_awake(ZelDevice* device);
void zel_pwrsave_fullsleep(ZelDevice* device);
// PCIe link power.
void zel_aspm_config(ZelDevice* device, uint32_t enable);

// Device operations of the operations table.
NDIS_STATUS zel_rfkill_state_get(ZelDevice* device, uint32_t* state);
void zel_periodic_poll(ZelDevice* device);
NDIS_STATUS zel_radio_enable(ZelDevice* device);
NDIS_STATUS zel_radio_disable(ZelDevice* device);
void zel_pwrsave_netsleep(ZelDevice* device);

} // namespace zel
