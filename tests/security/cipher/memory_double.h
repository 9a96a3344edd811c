#pragma once
// The driver's allocator, replaced for the cipher tests: it fills fresh memory with
// a pattern, checks that every free gives back the size of its allocation, can
// refuse the next allocation, and reports what is still allocated.

#include <cstddef>
#include <cstdint>

namespace zel::test {

void failNextAllocation();
size_t liveAllocations();
// Frees that did not match an allocation of the same size.
size_t badFrees();
// True when every byte of the block freed last was zero.
bool lastFreeZeroed();

} // namespace zel::test
