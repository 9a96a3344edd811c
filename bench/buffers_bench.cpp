// The send path's copy of a 1,514-byte packet into a driver buffer, against a
// plain memcpy of the same bytes, for packets of 1 to 4 NDIS buffers.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <vector>

#include "ndis/adapter.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/os_memory.h"
#include "ndis/os/packets.h"
#include "sim/kernel/bench.h"
#include "wlan/data/nbuf_queue.h"

namespace {

using namespace zel;

constexpr uint32_t frameLength = ethernetFrameMax;

// Stands up just enough adapter state for the copy, plus one packet whose buffers all point into
// the rig's own frame array, so the rig must stay in place while the packet is in use.
struct Rig {
    WLAN_DEV_INFO* adapter = nullptr;
    NDIS_HANDLE packetPool = nullptr;
    NDIS_HANDLE bufferPool = nullptr;
    NDIS_PACKET* packet = nullptr;
    std::array<uint8_t, frameLength> frame{};

    explicit Rig(int pieces)
    {
        adapter = static_cast<WLAN_DEV_INFO*>(osMemAlloc(sizeof(WLAN_DEV_INFO)));
        std::memset(adapter, 0, sizeof(WLAN_DEV_INFO));
        auto* os = static_cast<OS_DEV_INFO*>(osMemAlloc(sizeof(OS_DEV_INFO)));
        std::memset(os, 0, sizeof(OS_DEV_INFO));
        adapter->pOsDevInfo = os;
        os->pWlanDevInfo = adapter;
        adapter->activeConfig.numTxDesc = 192;
        hwAllocateDescMemory(*adapter);
        hwAllocateBufMemory(*adapter);

        NDIS_STATUS status;
        NdisAllocatePacketPool(&status, &packetPool, 1, 16);
        // Four descriptors cover the largest run, which chains four buffers to the packet.
        NdisAllocateBufferPool(&status, &bufferPool, 4);
        NdisAllocatePacket(&status, &packet, packetPool);
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<uint8_t>(i);
        // Odd-sized pieces, as a protocol's header and payload buffers are.
        const uint32_t piece = frameLength / pieces;
        uint32_t at = 0;
        for (int i = 0; i < pieces; ++i) {
            // The last piece takes whatever the shorter ones left, so the lengths always add up to
            // the frame: for 3 pieces, 1514 / 3 is 504, giving 503, 503 and 508 bytes.
            const uint32_t length = i == pieces - 1 ? frameLength - at : piece - 1;
            NDIS_BUFFER* buffer = nullptr;
            NdisAllocateBuffer(&status, &buffer, bufferPool, frame.data() + at, length);
            NdisChainBufferAtBack(packet, buffer);
            at += length;
        }
    }
};

// Copies are timed in batches, so that the clock's own cost does not swamp a
// copy of 1.5 KB; the batch is freed outside the timed part.
constexpr int batch = 256;

void copyPacket(benchmark::State& state)
{
    zelsim::reset(1);
    const int pieces = static_cast<int>(state.range(0));
    int64_t copyNs = 0;
    int64_t memcpyNs = 0;
    zelsim::runOnNdisThread([&] {
        Rig rig{pieces};
        // One slot per copy, 256 * 1514 = 387,584 bytes, so that memcpy also writes to a fresh
        // destination each time instead of one cached frame.
        std::vector<uint8_t> target(size_t{batch} * frameLength);
        std::array<NBUF_DESC*, batch> copies{};
        for (auto _ : state) {
            const auto t0 = std::chrono::steady_clock::now();
            for (auto& d : copies)
                d = osCopyPacketToNbuf(*rig.adapter, rig.packet);
            benchmark::DoNotOptimize(copies.data());
            // Ends the driver's span and starts memcpy's, so both halves of a batch run back to
            // back under the same conditions.
            const auto t1 = std::chrono::steady_clock::now();
            for (int i = 0; i < batch; ++i)
                std::memcpy(target.data() + size_t(i) * frameLength, rig.frame.data(), frameLength);
            benchmark::DoNotOptimize(target.data());
            const auto t2 = std::chrono::steady_clock::now();
            copyNs += std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
            memcpyNs += std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count();
            // Freed after t2, so the ratio leaves this out, though the library's own time per
            // iteration includes it.
            for (NBUF_DESC* d : copies)
                osNbufFree(*rig.adapter, d);
        }
    });
    // Both sums cover the same number of copies, so batch size and iteration count cancel out.
    state.counters["ratio_to_memcpy"] =
        memcpyNs > 0 ? static_cast<double>(copyNs) / static_cast<double>(memcpyNs) : 0.0;
}
// The argument is the number of buffers; it divides the frame length, so it must not be 0.
BENCHMARK(copyPacket)->DenseRange(1, 4);

} // namespace

BENCHMARK_MAIN();
