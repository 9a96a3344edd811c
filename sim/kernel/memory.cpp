// Tagged non-paged memory. Fresh memory is filled with a non-zero pattern so
// that nothing relies on memory it did not clear.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sim/kernel/state.h"

namespace zelsim::detail {
namespace {

constexpr unsigned char freshPattern = 0xA5;
// Memory of this tag is freed with length 0 by the driver's rule; all other
// tags with the length of the allocation.
constexpr ULONG lengthFreeTag = poolTag("ZelH");

// size is the length the driver asked for, 0 included, not the rounded size of the block, because
// NdisFreeMemory compares against it.
struct Allocation {
    size_t size;
    ULONG tag;
    uint64_t serial;
};
std::map<const void*, Allocation> live;
// Serves only to tell a double free from a pointer that was never given out. An address leaves the
// set when the allocator hands it out again, so no address is in both live and freed.
std::set<const void*> freed;
uint64_t allocationSerial = 0;

// The first character is the lowest byte: 0x486C655A reads as "ZelH". Bytes that do not print
// become '?', so the text always has four characters.
std::string tagText(ULONG tag)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        text[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

} // namespace

// Frees what is left without a finding, so leaksMemory must have run before if leaks are to show.
// Serials start again at 1 for the next allocation.
void resetMemory()
{
    for (auto& [address, allocation] : live)
        std::free(const_cast<void*>(address));
    live.clear();
    freed.clear();
    allocationSerial = 0;
}

void leaksMemory()
{
    std::vector<std::pair<const void*, Allocation>> left(live.begin(), live.end());
    // live is ordered by address, which can change between runs; the serial gives the order in
    // which the driver allocated.
    std::sort(left.begin(), left.end(), [](auto& a, auto& b) { return a.second.serial < b.second.serial; });
    for (auto& [address, allocation] : left)
        report("leak-allocation", std::to_string(allocation.size) + " bytes of tag " + tagText(allocation.tag) +
                                      " (allocation #" + std::to_string(allocation.serial) + ") were not freed");
}

} // namespace zelsim::detail

using namespace zelsim::detail;

extern "C" {

NDIS_STATUS NTAPI NdisAllocateMemoryWithTag(PVOID* virtualAddress, UINT length, ULONG tag)
{
    if (irql() > DISPATCH_LEVEL)
        report("irql", "memory allocated above DISPATCH_LEVEL");
    preemptionPoint();
    *virtualAddress = nullptr;
    // The length and tag go along so that a fault can depend on them. A failed allocation leaves
    // the null stored above and uses up no serial.
    if (zelsim::detail::injectFault(zelsim::Fault::Allocation, length, tag)) {
        tracef("alloc %u %s failed", length, tagText(tag).c_str());
        return NDIS_STATUS_FAILURE;
    }
    // Rounded up to a multiple of 16, as aligned_alloc requires: 20 bytes take 32, and a length of
    // 0 takes 16, so even that gets an address of its own.
    void* memory = std::aligned_alloc(16, (std::max<size_t>(length, 1) + 15) / 16 * 16);
    std::memset(memory, freshPattern, std::max<size_t>(length, 1));
    live[memory] = Allocation{length, tag, ++allocationSerial};
    freed.erase(memory);
    tracef("alloc #%llu %u %s", static_cast<unsigned long long>(allocationSerial), length, tagText(tag).c_str());
    *virtualAddress = memory;
    return NDIS_STATUS_SUCCESS;
}

VOID NTAPI NdisFreeMemory(PVOID virtualAddress, UINT length, UINT)
{
    preemptionPoint();
    auto it = live.find(virtualAddress);
    if (it == live.end()) {
        if (freed.count(virtualAddress))
            report("double-free", "memory freed twice");
        else
            report("bad-free", "free of memory that NdisAllocateMemoryWithTag did not give");
        return;
    }
    const Allocation allocation = it->second;
    // A 64-byte block of lengthFreeTag must be freed with length 0, one of any other tag with 64.
    // A wrong length is reported, yet the block is freed all the same, so it does not also show up
    // as a leak.
    const size_t expected = allocation.tag == lengthFreeTag ? 0 : allocation.size;
    if (length != expected)
        report("free-wrong-length", "allocation #" + std::to_string(allocation.serial) + " of " +
                                        std::to_string(allocation.size) + " bytes, tag " + tagText(allocation.tag) +
                                        ", freed with length " + std::to_string(length) + " (expected " +
                                        std::to_string(expected) + ")");
    // Uses the recorded size, not the length passed in, and comes before the memory is given back.
    checkFreedRange(virtualAddress, allocation.size);
    tracef("free #%llu", static_cast<unsigned long long>(allocation.serial));
    live.erase(it);
    freed.insert(virtualAddress);
    std::free(virtualAddress);
}

} // extern "C"

namespace zelsim {

size_t liveAllocations() { return live.size(); }

size_t liveAllocationBytes()
{
    size_t bytes = 0;
    for (const auto& [address, allocation] : live)
        bytes += allocation.size;
    return bytes;
}

size_t liveAllocations(ULONG tag)
{
    return static_cast<size_t>(std::count_if(live.begin(), live.end(), [&](auto& e) { return e.second.tag == tag; }));
}

MemoryUse memoryInUse()
{
    MemoryUse use;
    for (const auto& [address, allocation] : live) {
        use.bytes += allocation.size;
        ++use.allocations;
    }
    return use;
}

// Groups the live allocations by size and tag, so equal sizes under two tags give two rows.
std::vector<MemoryBySize> memoryBySize()
{
    std::map<std::pair<size_t, ULONG>, size_t> counts;
    for (const auto& [address, allocation] : live)
        ++counts[{allocation.size, allocation.tag}];
    std::vector<MemoryBySize> rows;
    for (const auto& [key, count] : counts)
        rows.push_back({key.first, count, key.second});
    // Largest total first: ten blocks of 100 bytes (1000) come before one of 512. Rows with equal
    // totals have no fixed order.
    std::sort(rows.begin(), rows.end(), [](const MemoryBySize& a, const MemoryBySize& b) {
        return a.size * a.count > b.size * b.count;
    });
    return rows;
}

} // namespace zelsim
