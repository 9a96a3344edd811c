// Packet and buffer pools, with packets laid out as NDIS lays them out: the
// packet, its protocol-reserved bytes, the out-of-band data and the
// per-packet information, at the offset the packet records.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sim/kernel/state.h"

namespace zelsim::detail {
namespace {

constexpr unsigned char freshPattern = 0xA5;
constexpr size_t oobAlignment = 8;

// The pool's address is the handle the driver gets. The size of out is the number of live packets,
// which is what the capacity check compares.
struct PacketPool {
    UINT capacity;
    UINT reserved;
    uint64_t serial;
    std::set<PNDIS_PACKET> out;
    // Host pools serve the test side and are left out of the leak reports.
    bool host = false;
};

struct BufferPool {
    UINT capacity;
    uint64_t serial;
    std::set<PNDIS_BUFFER> out;
    bool host = false;
};

// The pools sit behind unique_ptr, so their addresses stay fixed and the owner maps can point at
// them.
std::map<const void*, std::unique_ptr<PacketPool>> packetPools;
std::map<const void*, std::unique_ptr<BufferPool>> bufferPools;
// Finds the pool from the packet's address alone, so a second free is noticed without reading
// released memory. It must always agree with the out sets.
std::map<const void*, PacketPool*> packetOwner;
std::map<const void*, BufferPool*> bufferOwner;
// One sequence for both kinds of pool: a packet pool#1 may be followed by a buffer pool#2.
uint64_t poolSerial = 0;
PacketPool* hostPackets = nullptr;
BufferPool* hostBuffers = nullptr;
// The bytes that host buffers point into. A vector here must not be resized or erased while its
// packet's buffer is in use.
std::map<const void*, std::vector<uint8_t>> hostData;

// Rounds the end of the reserved bytes up to the next multiple of eight: an end of 100 gives 104,
// and 104 stays 104.
size_t oobOffset(UINT reserved)
{
    const size_t end = offsetof(NDIS_PACKET, ProtocolReserved) + reserved;
    return (end + oobAlignment - 1) / oobAlignment * oobAlignment;
}

PNDIS_PACKET newPacket(PacketPool& pool)
{
    const size_t oob = oobOffset(pool.reserved);
    const size_t size = oob + sizeof(NDIS_PACKET_OOB_DATA) + sizeof(NDIS_PACKET_EXTENSION);
    // aligned_alloc wants a size that is a multiple of the alignment, so 200 bytes become 208.
    auto* packet = static_cast<PNDIS_PACKET>(std::aligned_alloc(16, (size + 15) / 16 * 16));
    // Fills everything first, then clears the private part and the out-of-band data. The
    // protocol-reserved bytes keep the pattern, so code that expects them zeroed shows up.
    std::memset(packet, freshPattern, size);
    std::memset(&packet->Private, 0, sizeof packet->Private);
    packet->Private.Pool = &pool;
    packet->Private.NdisPacketOobOffset = static_cast<USHORT>(oob);
    std::memset(reinterpret_cast<uint8_t*>(packet) + oob, 0, sizeof(NDIS_PACKET_OOB_DATA) + sizeof(NDIS_PACKET_EXTENSION));
    pool.out.insert(packet);
    packetOwner[packet] = &pool;
    return packet;
}

PNDIS_BUFFER newBuffer(BufferPool& pool, PVOID address, UINT length, bool mapped)
{
    // One entry more than the span needs, so even an empty range has room for one. The entries
    // stay zero from calloc.
    const size_t pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(address, length) + 1;
    auto* mdl = static_cast<PMDL>(std::calloc(1, sizeof(MDL) + pages * sizeof(ULONG_PTR)));
    const auto va = reinterpret_cast<uintptr_t>(address);
    mdl->Size = static_cast<CSHORT>(sizeof(MDL) + pages * sizeof(ULONG_PTR));
    mdl->MdlFlags = mapped ? MDL_SOURCE_IS_NONPAGED_POOL : 0;
    mdl->MappedSystemVa = mapped ? address : nullptr;
    // Splits the address into page start and offset: with 4096-byte pages, 0x12345 becomes 0x12000
    // and 0x345. The buffer describes the caller's memory and copies none of it.
    mdl->StartVa = reinterpret_cast<PVOID>(va & ~static_cast<uintptr_t>(PAGE_SIZE - 1));
    mdl->ByteOffset = static_cast<ULONG>(va & (PAGE_SIZE - 1));
    mdl->ByteCount = length;
    pool.out.insert(mdl);
    bufferOwner[mdl] = &pool;
    return mdl;
}

// An unknown address is reported and left alone. Buffers chained to the packet are not freed with
// it.
void freePacket(PNDIS_PACKET packet)
{
    auto it = packetOwner.find(packet);
    if (it == packetOwner.end()) {
        report("double-free", "a packet is freed that is not allocated");
        return;
    }
    it->second->out.erase(packet);
    packetOwner.erase(it);
    std::free(packet);
}

void freeBuffer(PNDIS_BUFFER buffer)
{
    auto it = bufferOwner.find(buffer);
    if (it == bufferOwner.end()) {
        report("double-free", "a buffer is freed that is not allocated");
        return;
    }
    it->second->out.erase(buffer);
    bufferOwner.erase(it);
    std::free(buffer);
}

} // namespace

void resetPackets()
{
    // Runs before the maps are cleared, since their keys are the last record of these allocations;
    // destroying a pool does not free what its out set points to. Host packets are covered too.
    for (auto& [packet, pool] : packetOwner)
        std::free(const_cast<void*>(packet));
    for (auto& [buffer, pool] : bufferOwner)
        std::free(const_cast<void*>(buffer));
    packetOwner.clear();
    bufferOwner.clear();
    packetPools.clear();
    bufferPools.clear();
    hostData.clear();
    // Cleared along with the pools they point to, so that hostPacket builds new ones.
    hostPackets = nullptr;
    hostBuffers = nullptr;
    poolSerial = 0;
}

void leaksPackets()
{
    std::vector<const PacketPool*> packets;
    for (auto& [handle, pool] : packetPools)
        if (!pool->host)
            packets.push_back(pool.get());
    // The map is ordered by address, which can differ between runs; sorting by serial gives
    // reports in order of creation.
    std::sort(packets.begin(), packets.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
    for (const PacketPool* pool : packets) {
        report("leak-pool", "packet pool#" + std::to_string(pool->serial) + " was not freed");
        // Added to the pool's own report, so a forgotten pool with three live packets gives two
        // lines.
        if (!pool->out.empty())
            report("leak-packet", std::to_string(pool->out.size()) + " packet(s) of pool#" +
                                      std::to_string(pool->serial) + " were not freed");
    }
    std::vector<const BufferPool*> buffers;
    for (auto& [handle, pool] : bufferPools)
        if (!pool->host)
            buffers.push_back(pool.get());
    std::sort(buffers.begin(), buffers.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
    for (const BufferPool* pool : buffers) {
        report("leak-pool", "buffer pool#" + std::to_string(pool->serial) + " was not freed");
        if (!pool->out.empty())
            report("leak-buffer", std::to_string(pool->out.size()) + " buffer(s) of pool#" +
                                      std::to_string(pool->serial) + " were not freed");
    }
}

} // namespace zelsim::detail

using namespace zelsim::detail;

extern "C" {

VOID NTAPI NdisAllocatePacketPoolEx(PNDIS_STATUS status, PNDIS_HANDLE handle, UINT count, UINT overflow,
                                    UINT reserved)
{
    preemptionPoint();
    *handle = nullptr;
    if (injectFault(zelsim::Fault::PacketPool)) {
        *status = NDIS_STATUS_RESOURCES;
        return;
    }
    // The overflow simply enlarges the capacity: 32 with an overflow of 8 allows 40 packets at
    // once.
    auto pool = std::make_unique<PacketPool>(PacketPool{count + overflow, reserved, ++poolSerial, {}});
    *handle = pool.get();
    tracef("packet pool#%llu %u", static_cast<unsigned long long>(pool->serial), count + overflow);
    // std::move is only a cast; ownership leaves pool inside the assignment, after pool.get() has
    // supplied the key.
    packetPools[pool.get()] = std::move(pool);
    *status = NDIS_STATUS_SUCCESS;
}

VOID NTAPI NdisAllocatePacketPool(PNDIS_STATUS status, PNDIS_HANDLE handle, UINT count, UINT reserved)
{
    NdisAllocatePacketPoolEx(status, handle, count, 0, reserved);
}

VOID NTAPI NdisFreePacketPool(NDIS_HANDLE handle)
{
    auto it = packetPools.find(handle);
    if (it == packetPools.end()) {
        report("double-free", "a packet pool is freed that is not allocated");
        return;
    }
    if (!it->second->out.empty())
        report("leak-packet", std::to_string(it->second->out.size()) + " packet(s) still out when their pool#" +
                                  std::to_string(it->second->serial) + " is freed");
    // Frees directly instead of through freePacket, which would erase from the set being walked.
    // The owner entries must go too, or a later free of such a packet would pass as valid.
    for (PNDIS_PACKET packet : it->second->out) {
        packetOwner.erase(packet);
        std::free(packet);
    }
    packetPools.erase(it);
}

VOID NTAPI NdisAllocatePacket(PNDIS_STATUS status, PNDIS_PACKET* packet, NDIS_HANDLE handle)
{
    *packet = nullptr;
    auto it = packetPools.find(handle);
    if (it == packetPools.end()) {
        report("bad-handle", "NdisAllocatePacket from a pool that is not allocated");
        *status = NDIS_STATUS_FAILURE;
        return;
    }
    // The fault is asked for first, so a full pool counts as an opportunity for it as well. With
    // capacity 2 and two packets out, the third request gets NDIS_STATUS_RESOURCES until one is
    // freed.
    if (injectFault(zelsim::Fault::Packet) || it->second->out.size() >= it->second->capacity) {
        *status = NDIS_STATUS_RESOURCES;
        return;
    }
    *packet = newPacket(*it->second);
    *status = NDIS_STATUS_SUCCESS;
}

VOID NTAPI NdisDprAllocatePacket(PNDIS_STATUS status, PNDIS_PACKET* packet, NDIS_HANDLE handle)
{
    NdisAllocatePacket(status, packet, handle);
}

VOID NTAPI NdisFreePacket(PNDIS_PACKET packet) { freePacket(packet); }
VOID NTAPI NdisDprFreePacket(PNDIS_PACKET packet) { freePacket(packet); }

VOID NTAPI NdisAllocateBufferPool(PNDIS_STATUS status, PNDIS_HANDLE handle, UINT count)
{
    preemptionPoint();
    *handle = nullptr;
    if (injectFault(zelsim::Fault::BufferPool)) {
        *status = NDIS_STATUS_RESOURCES;
        return;
    }
    auto pool = std::make_unique<BufferPool>(BufferPool{count, ++poolSerial, {}});
    *handle = pool.get();
    tracef("buffer pool#%llu %u", static_cast<unsigned long long>(pool->serial), count);
    bufferPools[pool.get()] = std::move(pool);
    *status = NDIS_STATUS_SUCCESS;
}

// Buffers still out are reported and then released with the pool, so the driver must not touch
// them afterwards. The memory they describe is not freed.
VOID NTAPI NdisFreeBufferPool(NDIS_HANDLE handle)
{
    auto it = bufferPools.find(handle);
    if (it == bufferPools.end()) {
        report("double-free", "a buffer pool is freed that is not allocated");
        return;
    }
    if (!it->second->out.empty())
        report("leak-buffer", std::to_string(it->second->out.size()) + " buffer(s) still out when their pool#" +
                                  std::to_string(it->second->serial) + " is freed");
    for (PNDIS_BUFFER buffer : it->second->out) {
        bufferOwner.erase(buffer);
        std::free(buffer);
    }
    bufferPools.erase(it);
}

VOID NTAPI NdisAllocateBuffer(PNDIS_STATUS status, PNDIS_BUFFER* buffer, NDIS_HANDLE handle, PVOID address,
                              UINT length)
{
    *buffer = nullptr;
    auto it = bufferPools.find(handle);
    if (it == bufferPools.end()) {
        report("bad-handle", "NdisAllocateBuffer from a pool that is not allocated");
        *status = NDIS_STATUS_FAILURE;
        return;
    }
    // Same order as for packets: the injected fault first, then the capacity limit.
    if (injectFault(zelsim::Fault::Buffer) || it->second->out.size() >= it->second->capacity) {
        *status = NDIS_STATUS_RESOURCES;
        return;
    }
    *buffer = newBuffer(*it->second, address, length, true);
    *status = NDIS_STATUS_SUCCESS;
}

VOID NTAPI NdisFreeBuffer(PNDIS_BUFFER buffer) { freeBuffer(buffer); }

PVOID NTAPI MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE, MEMORY_CACHING_TYPE, PVOID, ULONG,
                                         MM_PAGE_PRIORITY)
{
    // On a fault the MDL is left unchanged, so the mapping can be tried again.
    if (injectFault(zelsim::Fault::MapBuffer))
        return nullptr;
    // The mapping is the described address itself, StartVa plus ByteOffset (0x12000 + 0x345 =
    // 0x12345), so driver and test see the same bytes.
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
    mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
    return mdl->MappedSystemVa;
}

} // extern "C"

namespace zelsim {

PNDIS_PACKET hostPacket(const std::vector<uint8_t>& frame, bool mapped)
{
    // Both host pools are made together, so one check covers both. They take two serials, which
    // shifts the numbers of pools created later.
    if (!hostPackets) {
        auto pool = std::make_unique<PacketPool>(PacketPool{~0u, 16, ++poolSerial, {}, true});
        hostPackets = pool.get();
        packetPools[pool.get()] = std::move(pool);
        auto buffers = std::make_unique<BufferPool>(BufferPool{~0u, ++poolSerial, {}, true});
        hostBuffers = buffers.get();
        bufferPools[buffers.get()] = std::move(buffers);
    }
    // Calls newPacket directly, past the fault injection and capacity check of NdisAllocatePacket,
    // so host packets use up no driver faults.
    PNDIS_PACKET packet = newPacket(*hostPackets);
    std::vector<uint8_t>& data = hostData[packet];
    // Copied before the buffer is built, because the buffer points at this copy; the caller's
    // frame may then go away.
    data = frame;
    // An empty frame gives a packet with no buffer at all. With mapped false, the buffer has no
    // system address until MmMapLockedPagesSpecifyCache sets one.
    if (!data.empty())
        NdisChainBufferAtBack(packet, newBuffer(*hostBuffers, data.data(), static_cast<UINT>(data.size()), mapped));
    return packet;
}

// The packet must still be live, as its chain is read before freePacket checks it. Buffers go
// first, then the bytes they point into, then the packet.
void freeHostPacket(PNDIS_PACKET packet)
{
    PNDIS_BUFFER buffer = nullptr;
    NdisUnchainBufferAtFront(packet, &buffer);
    while (buffer) {
        freeBuffer(buffer);
        NdisUnchainBufferAtFront(packet, &buffer);
    }
    hostData.erase(packet);
    freePacket(packet);
}

} // namespace zelsim
