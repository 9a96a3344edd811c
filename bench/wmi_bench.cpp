// Buffered register writes: how many WMI_REG_WRITE commands 1,000 writes and the
// closing flush cost, and how long the batching takes per write. The figure to
// hold is commands per 1,000 writes against the floor of 1,000 / 62.

#include <benchmark/benchmark.h>

#include "bench/table.h"
#include "common/lmac/htc/wmi/wmi_message.h"

namespace {

using namespace zel;

constexpr uint32_t writesPerRun = 1000;
constexpr uint32_t firstRegister = 0x9800;

struct Commands {
    uint32_t count = 0;
    uint64_t bytes = 0;
    void send(uint32_t pairs)
    {
        ++count;
        bytes += pairs * sizeof(RegWritePair);
    }
};

// One HAL programming run: buffered writes, then the flush that ends it.
void run(RegWriteBatch& batch, Commands& commands)
{
    RegWritePair out[regWriteBatchPairs];
    for (uint32_t i = 0; i < writesPerRun; ++i)
        if (regBatchAppend(batch, firstRegister + 4 * i, i))
            commands.send(regBatchTake(batch, out));
    if (const uint32_t held = regBatchTake(batch, out); held != 0)
        commands.send(held);
}

void BufferedRegisterWrites(benchmark::State& state)
{
    RegWriteBatch batch{};
    Commands commands;
    uint64_t runs = 0;
    for (auto _ : state) {
        run(batch, commands);
        benchmark::DoNotOptimize(batch);
        ++runs;
    }
    const double perThousand = static_cast<double>(commands.count) / static_cast<double>(runs);
    state.counters["commands_per_1000_writes"] = perThousand;
    state.counters["floor"] = static_cast<double>(writesPerRun) / regWriteBatchPairs;
    state.counters["ratio_to_floor"] = perThousand / (static_cast<double>(writesPerRun) / regWriteBatchPairs);
    state.counters["bytes_per_command"] = static_cast<double>(commands.bytes) / commands.count;
    state.SetItemsProcessed(static_cast<int64_t>(runs * writesPerRun));
    bench::tableRow("WMI commands per 1,000 buffered register writes, the batcher alone", {perThousand, "commands"},
                    {static_cast<double>((writesPerRun + regWriteBatchPairs - 1) / regWriteBatchPairs), "commands"},
                    bench::ratioAtMost(1.5, "<= 1.5x writes/62"));
}
BENCHMARK(BufferedRegisterWrites);

} // namespace

BENCHMARK_MAIN();
