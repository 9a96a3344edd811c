#pragma once
// The small operating-system shim under the device layer and WMI: debug print,
// bounded formatting and the tagged allocator.

#include <cstddef>
#include <cstdint>

#include "base/pool_block.h"

namespace zel {

// Tag of the device layer's and host-target layers' allocations; reads "ZelH" in a
// pool dump. Memory of this tag is freed with length 0.
inline constexpr uint32_t zelHostTag = 'Z' | ('e' << 8) | ('l' << 16) | (uint32_t{'H'} << 24);

// Any IRQL. All device-layer debug output goes here and is dropped.
void zel_dprintf(const char* format, ...);
// Any IRQL. Bounded formatting; the text is always terminated. Nothing when the
// buffer is null or the size 0. The formatter's count, or -1 when the text was cut.
int zel_snprintf(char* buffer, size_t size, const char* format, ...);
// IRQL <= DISPATCH_LEVEL. Non-paged memory tagged "ZelH", not zeroed; null on failure.
void* zel_malloc(size_t size);
// The same, zeroed.
void* zel_zalloc(size_t size);
// IRQL <= DISPATCH_LEVEL. Frees memory from zel_malloc or zel_zalloc; null is ignored.
void zel_free(void* pointer);

// The device layer's blocks from zel_malloc, freed by zel_free, which takes no length.
struct HostMemory {
    static void* allocate(uint32_t bytes) { return zel_malloc(bytes); }
    static void free(void* memory, uint32_t) { zel_free(memory); }
};
template <typename T>
using HostBlock = PoolBlock<T, HostMemory>;

} // namespace zel
