#pragma once
// Memory, busy waits and the system clock, as the rest of the driver uses them.

#include <cstdint>

namespace zel {

// Tag of every allocation of the driver; reads "Qn3k" in a pool dump.
inline constexpr uint32_t memoryTag = 'Q' | ('n' << 8) | ('3' << 16) | (uint32_t{'k'} << 24);

// IRQL <= DISPATCH_LEVEL. Non-paged memory, not zeroed; null when none is left.
void* osMemAlloc(uint32_t size);
// IRQL <= DISPATCH_LEVEL. `size` is the size given to osMemAlloc.
void osMemFree(void* pointer, uint32_t size);
// Any IRQL. Busy-waits in steps of at most 50 us, so that a long stall never hands
// the platform's stall routine a large count.
void osStallExecution(uint32_t microseconds);
// Any IRQL. Milliseconds since the system started.
uint32_t osGetSystemUpTime();

} // namespace zel
