// A qn3300 full reset and a fast channel change, counted on the wire: WMI
// commands, register writes, the mean pairs per buffered command (to hold at 50 or
// more of the 62 a command can carry on runs longer than one command) and polls.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "bench/table.h"
#include "sim/kernel/bench.h"
#include "tests/common/lmac/hal/qn3300/reset_rig.h"

namespace {

using namespace zel;
using namespace zel::test;

constexpr uint32_t pollRegisters[] = {0x7000, 0x7044, 0x9c20};
// The register writes one WMI command carries at most: the floor is writes / 62,
// rounded up.
constexpr double writePairsPerCommand = 62;

struct Figures {
    double commands = 0;
    double writeCommands = 0;
    double writes = 0;
    double bufferedCommands = 0;
    double bufferedPairs = 0;
    double polls = 0;
    double pollReads = 0;
    double longRuns = 0;
    double longRunCommands = 0;
    double longRunPairs = 0;
};

// A poll is a run of reads of one of the poll registers.
void countPolls(const ResetRig& r, size_t from, Figures& f)
{
    uint32_t last = 0;
    for (size_t i = from; i < r.regs.accesses().size(); ++i) {
        const auto& a = r.regs.accesses()[i];
        const bool poll = a.kind == zelsim::Registers::Kind::Read &&
                          std::find(std::begin(pollRegisters), std::end(pollRegisters), a.address) !=
                              std::end(pollRegisters);
        if (poll) {
            f.pollReads += 1;
            if (a.address != last)
                f.polls += 1;
        }
        last = poll ? a.address : 0;
    }
}

void report(benchmark::State& state, const Figures& f, uint64_t runs, const char* figure)
{
    const double n = static_cast<double>(runs);
    if (runs > 0)
        bench::tableRow(figure, {f.writeCommands / n, "commands"}, {std::ceil(f.writes / n / writePairsPerCommand), "commands"},
                        bench::ratioAtMost(1.5, "<= 1.5x writes/62"));
    state.counters["wmi_commands"] = f.commands / n;
    state.counters["register_writes"] = f.writes / n;
    state.counters["buffered_commands"] = f.bufferedCommands / n;
    state.counters["mean_pairs_per_buffered_command"] = f.bufferedPairs / f.bufferedCommands;
    state.counters["long_runs"] = f.longRuns / n;
    if (f.longRunCommands != 0)
        state.counters["mean_pairs_long_runs"] = f.longRunPairs / f.longRunCommands;
    state.counters["polls"] = f.polls / n;
    state.counters["poll_reads"] = f.pollReads / n;
}

template <typename Prepare, typename Step>
void measure(benchmark::State& state, const char* figure, uint32_t mac, uint16_t revision, Prepare prepare, Step step)
{
    zelsim::reset(1);
    ResetRig r(mac, revision);
    prepare(r);
    Figures f;
    uint64_t runs = 0;
    for (auto _ : state) {
        r.clearLogs();
        const size_t from = r.regs.accesses().size();
        if (step(r, runs) != 1)
            state.SkipWithError("reset failed");
        f.commands += wire.readCommands + wire.writeCommands;
        f.writeCommands += wire.writeCommands;
        f.writes += static_cast<double>(r.writeCount());
        f.bufferedCommands += wire.bufferedCommands;
        f.bufferedPairs += wire.bufferedPairs;
        f.longRuns += wire.longRuns;
        f.longRunCommands += wire.longRunCommands;
        f.longRunPairs += wire.longRunPairs;
        countPolls(r, from, f);
        ++runs;
    }
    report(state, f, runs, figure);
}

// MAC 0x80 between 2.4 GHz HT20 and 5 GHz HT40: a mode change, so a full reset.
void FullReset(benchmark::State& state)
{
    measure(
        state, "Register-write commands of a full reset, against writes/62", 0x80, 1, [](ResetRig&) {},
        [](ResetRig& r, uint64_t i) { return r.reset(i % 2 == 0 ? rigchan::g2412Ht20 : rigchan::a5180Ht40); });
}
BENCHMARK(FullReset)->Iterations(50);

// MAC 0xc0 between 2437 and 2462 MHz with the fast change allowed.
void FastChannelChange(benchmark::State& state)
{
    measure(
        state, "Register-write commands of a fast channel change, against writes/62", 0xc0, 0, [](ResetRig& r) { r.reset(rigchan::g2437); },
        [](ResetRig& r, uint64_t i) { return r.reset(i % 2 == 0 ? rigchan::g2462 : rigchan::g2437, 1); });
}
BENCHMARK(FastChannelChange)->Iterations(200);

} // namespace

BENCHMARK_MAIN();
