#pragma once
// Memory, busy waits and the system clock, as the rest of the driver uses them.

#include <cstdint>

#include "base/pool_block.h"

namespace zel {

// Tag of every allocation of the driver.
inline constexpr uint32_t memoryTag = driverPoolTag;

// IRQL <= DISPATCH_LEVEL. Non-paged memory, not zeroed; null when none is left.
void* osMemAlloc(uint32_t size);
// IRQL <= DISPATCH_LEVEL. `size` is the size given to osMemAlloc.
void osMemFree(void* pointer, uint32_t size);
// The driver's blocks from osMemAlloc, freed by osMemFree with their length.
struct OsMemory {
    static void* allocate(uint32_t bytes) { return osMemAlloc(bytes); }
    static void free(void* memory, uint32_t bytes) { osMemFree(memory, bytes); }
};
template <typename T>
using OsBlock = PoolBlock<T, OsMemory>;

// Any IRQL. Busy-waits in steps of at most 50 us, so that a long stall never hands
// the platform's stall routine a large count.
void osStallExecution(uint32_t microseconds);
// Any IRQL. Milliseconds since the system started.
uint32_t osGetSystemUpTime();

} // namespace zel
