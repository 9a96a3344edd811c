// The device layer's share of a 1,514-byte data frame on the host-target road, in
// both directions, against one copy of the frame:
//
// - transmit: the station's transmit entry (devTxStart) until the bulk-out
//   transfer is handed to the USB stack, which happens inside the call while the
//   pipe is idle (run at DISPATCH_LEVEL, so that no other fiber runs inside the
//   span);
// - receive: from the moment the adapter hands the bulk-in transfer over (its
//   completion runs next) to the receive upcall. This span also holds the bench
//   scheduler's switch from the completion to the common thread.
//
// Each frame travels alone, so no packing or batching hides its cost. The budget
// is one and a half copies of the frame plus a fixed 2,000 ns; ratio_to_budget
// at or below 1 meets it.
//
// The times hold the bench kernel's own work for every platform call on the way:
// each bulk-out submission makes the bench's USB stack start a fiber, and the
// bench's spin locks and trace are far dearer than a kernel's. For the driver's
// share alone, count instructions under callgrind with collection limited to the
// spans, and take the functions of src/:
//   valgrind --tool=callgrind --toggle-collect='zel::devTxStart*' device_bench --benchmark_filter=Transmit
//   valgrind --tool=callgrind --toggle-collect='zel::usbRxComplete*' \
//       --toggle-collect='zel::zel_tasklet_run_all*' device_bench --benchmark_filter=BulkIn

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "common/lmac/device/glue/tx_submit.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "sim/adapter/adapter.h"
#include "sim/kernel/bench.h"
#include "tests/common/lmac/device/bench/device_rig.h"

namespace {

using namespace zel;
using Clock = std::chrono::steady_clock;

constexpr size_t frameLength = 1514;
constexpr int64_t budgetFixedNs = 2000;
constexpr uint16_t serviceBestEffort = 0x107;
constexpr int copyBatch = 256;
constexpr int64_t waitLimit = 5 * 1000 * zelsim::ticksPerMs;

int64_t ns(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count();
}

std::vector<uint8_t> dataFrame()
{
    std::vector<uint8_t> frame(frameLength);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7);
    frame[0] = 0x88;
    frame[1] = 0x01;
    frame[4] = 0x00;
    return frame;
}

// One copy of the frame, timed in batches so that the clock's own cost stays out.
double copyNs()
{
    const auto frame = dataFrame();
    std::vector<uint8_t> target(size_t{copyBatch} * frameLength);
    int64_t total = 0;
    constexpr int rounds = 64;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        for (int i = 0; i < copyBatch; ++i)
            std::memcpy(target.data() + size_t(i) * frameLength, frame.data(), frameLength);
        benchmark::DoNotOptimize(target.data());
        total += ns(t0, Clock::now());
    }
    return static_cast<double>(total) / (rounds * copyBatch);
}

void report(benchmark::State& state, double pathNs, uint64_t frames)
{
    const double copy = copyNs();
    const double perFrame = frames > 0 ? pathNs / static_cast<double>(frames) : 0;
    state.counters["ns_per_frame"] = perFrame;
    state.counters["copy_ns"] = copy;
    state.counters["ratio_to_copy"] = copy > 0 ? perFrame / copy : 0;
    state.counters["ratio_to_budget"] = perFrame / (1.5 * copy + budgetFixedNs);
}

struct RigUp {
    test::DeviceRig rig;
    explicit RigUp(benchmark::State& state)
    {
        zelsim::reset(1);
        std::string why;
        if (!rig.up(why))
            state.SkipWithError(("the device did not come up: " + why).c_str());
    }
    ~RigUp() { rig.down(); }
};

void TransmitEntryToBulkOut(benchmark::State& state)
{
    RigUp up{state};
    test::DeviceRig& rig = up.rig;
    const auto bytes = dataFrame();
    int64_t pathNs = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        const size_t transfers = rig.target->transfers(zelsim::Pipe::DataOut).size();
        const size_t done = test::DeviceRig::station.completed.size();
        zelsim::runOnNdisThread([&] {
            NBUF_DESC* frame = test::rigFrame(*rig.os, bytes);
            if (frame == nullptr)
                return;
            const auto t0 = Clock::now();
            devTxStart(rig.glue, nullptr, frame);
            pathNs += ns(t0, Clock::now());
        }, DISPATCH_LEVEL);
        if (!zelsim::runUntil([&] { return test::DeviceRig::station.completed.size() > done; }, waitLimit) ||
            rig.target->transfers(zelsim::Pipe::DataOut).size() != transfers + 1) {
            state.SkipWithError("a frame did not leave in a transfer of its own");
            break;
        }
        test::DeviceRig::station.completed.clear();
        ++frames;
    }
    report(state, static_cast<double>(pathNs), frames);
}

Clock::time_point handedIn;
Clock::time_point upcalled;
unsigned upcalls = 0;

void BulkInToReceiveUpcall(benchmark::State& state)
{
    RigUp up{state};
    test::DeviceRig& rig = up.rig;
    // The station's receive upcall only notes the time and lets the frame go.
    rig.upcalls.rxIndicate = [](DevGlueHandle*, NBUF_DESC* frame, ZelRxStatus*, uint32_t) -> int {
        upcalled = Clock::now();
        ++upcalls;
        osl_nbuf_free(frame);
        return 2;
    };
    rig.target->onDataIn([] { handedIn = Clock::now(); });
    const auto bytes = dataFrame();
    int64_t pathNs = 0;
    uint64_t frames = 0;
    upcalls = 0;
    for (auto _ : state) {
        const unsigned before = upcalls;
        rig.target->sendReceivedFrame(serviceBestEffort, {.rssi = 40}, bytes);
        if (!zelsim::runUntil([&] { return upcalls > before; }, waitLimit)) {
            state.SkipWithError("a frame did not come up");
            break;
        }
        pathNs += ns(handedIn, upcalled);
        ++frames;
    }
    rig.target->onDataIn({});
    report(state, static_cast<double>(pathNs), frames);
}

} // namespace

BENCHMARK(TransmitEntryToBulkOut)->Iterations(2000);
BENCHMARK(BulkInToReceiveUpcall)->Iterations(2000);
BENCHMARK_MAIN();
