#pragma once
// Generic hardware timers. PASSIVE_LEVEL.

#include <cstdint>

namespace zel {

struct ZelDevice;

uint32_t zel_gen_timer_attach(ZelDevice* device);
void zel_gen_timer_detach(ZelDevice* device);
void zel_gen_timer_isr(ZelDevice* device);

} // namespace zel
