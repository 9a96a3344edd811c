/*
 * Backs osMemAlloc and osMemFree with malloc and a map from live pointer to size; the hooks at the
 * end read that one record, which lasts for the whole process.
 */
#include "tests/security/cipher/memory_double.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "ndis/os/os_memory.h"

namespace zel {
namespace {

constexpr uint8_t freshPattern = 0xCD;

struct Allocations {
    std::map<void*, uint32_t> live;
    bool failNext = false;
    size_t badFrees = 0;
    bool lastFreeZeroed = false;
};

Allocations& allocations()
{
    static Allocations a;
    return a;
}

} // namespace

void* osMemAlloc(uint32_t size)
{
    auto& a = allocations();
    if (a.failNext) {
        // The refusal is used up by one call.
        a.failNext = false;
        return nullptr;
    }
    void* p = std::malloc(size);
    std::memset(p, freshPattern, size);
    a.live[p] = size;
    return p;
}

void osMemFree(void* pointer, uint32_t size)
{
    auto& a = allocations();
    const auto it = a.live.find(pointer);
    // A block freed with the wrong size stays in the map unreleased, so it shows in
    // liveAllocations as well as in badFrees.
    if (it == a.live.end() || it->second != size) {
        ++a.badFrees;
        return;
    }
    a.lastFreeZeroed = true;
    // Has to run before std::free, after which the bytes may not be read.
    for (uint32_t k = 0; k < size; ++k)
        a.lastFreeZeroed &= static_cast<uint8_t*>(pointer)[k] == 0;
    a.live.erase(it);
    std::free(pointer);
}

namespace test {

void failNextAllocation() { allocations().failNext = true; }
size_t liveAllocations() { return allocations().live.size(); }
size_t badFrees() { return allocations().badFrees; }
bool lastFreeZeroed() { return allocations().lastFreeZeroed; }

} // namespace test
} // namespace zel
