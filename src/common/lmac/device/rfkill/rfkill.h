#pragma once
// The radio-kill switch. PASSIVE_LEVEL.

#include <cstdint>

namespace zel {

struct ZelDevice;

uint32_t zel_rfkill_attach(ZelDevice* device);
void zel_rfkill_detach(ZelDevice* device);
void zel_rfkill_start(ZelDevice* device);
void zel_rfkill_stop(ZelDevice* device);
uint32_t zel_rfkill_is_disabled(ZelDevice* device);
void zel_rfkill_wait_stable(ZelDevice* device);
// True when the switch raises the GPIO interrupt.
bool zel_rfkill_uses_interrupt(const ZelDevice* device);
uint32_t zel_rfkill_check(ZelDevice* device);
void zel_rfkill_intr(ZelDevice* device);

} // namespace zel
