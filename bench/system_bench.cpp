// A whole adapter on the bench, through NDIS: how long its start-up and a connect
// take on the virtual clock against the waits they are made of, what the start-up
// costs on the wire in register-write commands, and the non-paged memory one
// adapter holds once it is up.
//
// The waits are what the driver asks the kernel for and what the air takes: its
// sleeps and delays, timed waits that ran out, busy waits, the one-shot timers it
// armed that expired, and the air time of the frames sent meanwhile. Where they
// overlap they count once. Any virtual time outside them is time the driver spent
// waiting on nothing it had asked for, so the ratio to hold is 1.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/table.h"
#include "sim/adapter/adapter.h"
#include "sim/adapter/eeprom_builder.h"
#include "sim/adapter/wire.h"
#include "sim/air/access_point.h"
#include "sim/air/air.h"
#include "sim/host/host.h"
#include "sim/host/wireless_config.h"
#include "sim/kernel/bench.h"

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

namespace {

using Interval = std::pair<int64_t, int64_t>;

// The register writes one WMI command carries at most.
constexpr double writePairsPerCommand = 62;
constexpr double timeBound = 1.05;

double ms(int64_t ticks) { return static_cast<double>(ticks) / zelsim::ticksPerMs; }

// The length of the union of the intervals, clipped to [from, to).
int64_t covered(std::vector<Interval> intervals, int64_t from, int64_t to)
{
    std::sort(intervals.begin(), intervals.end());
    int64_t total = 0;
    int64_t reached = from;
    for (auto [start, end] : intervals) {
        start = std::max(start, reached);
        end = std::min(end, to);
        if (end > start) {
            total += end - start;
            reached = end;
        }
    }
    return total;
}

// The waits in [from, to): the kernel's record of waits, the trace's timers and
// busy waits, and the frames on the air.
std::vector<Interval> waitsBetween(int64_t from, int64_t to)
{
    std::vector<Interval> intervals;
    for (const zelsim::WaitRecord& w : zelsim::waits()) {
        if (w.end < 0 || w.end <= from || w.start >= to)
            continue;
        const bool asked = w.call != zelsim::WaitRecord::Call::WaitForObject;
        const bool ranOut = w.limit >= 0 && w.end - w.start >= w.limit;
        if (asked || ranOut)
            intervals.emplace_back(w.start, w.end);
    }
    std::map<std::string, int64_t> armed;
    const std::string& trace = zelsim::trace();
    size_t at = 0;
    while (at < trace.size()) {
        size_t end = trace.find('\n', at);
        if (end == std::string::npos)
            end = trace.size();
        const std::string line = trace.substr(at, end - at);
        at = end + 1;
        long long time = 0;
        long long ticks = 0;
        char timer[32] = {};
        unsigned length = 0;
        char periodic[16] = {};
        const int set = std::sscanf(line.c_str(), "%lld %31s set %u ms %15s", &time, timer, &length, periodic);
        if (set >= 3 && std::string_view{timer}.starts_with("timer#")) {
            if (set == 3)  // a periodic timer is a watch, not a wait
                armed[timer] = time;
        } else if (std::sscanf(line.c_str(), "%lld %31s expires", &time, timer) == 2 &&
                   std::string_view{timer}.starts_with("timer#")) {
            if (const auto it = armed.find(timer); it != armed.end()) {
                intervals.emplace_back(it->second, time);
                armed.erase(it);
            }
        } else if (std::sscanf(line.c_str(), "%lld stall %lld", &time, &ticks) == 2) {
            intervals.emplace_back(time - ticks, time);
        }
    }
    for (const zelsim::air::AirFrame* f : zelsim::air::air().framesBetween(from, to))
        intervals.emplace_back(f->start, f->end);
    return intervals;
}

void timeRow(const char* figure, int64_t from, int64_t to)
{
    const int64_t waited = covered(waitsBetween(from, to), from, to);
    zel::bench::tableRow(figure, {ms(to - from), "ms"}, {ms(waited), "ms"},
                         zel::bench::ratioAtMost(timeBound, "<= 1.05x"));
}

struct Bench {
    zelsim::Host* host = nullptr;
    zelsim::Host::Adapter* adapter = nullptr;
    int64_t upFrom = 0;
    int64_t upTo = 0;
    size_t bytes = 0;
    size_t allocations = 0;
    size_t writeCommands = 0;
    size_t writes = 0;
};

// A fresh bench with the open network, the driver entered and one adapter up.
bool bringUp(Bench& b, zelsim::Host& host)
{
    zelsim::reset(1);
    zelsim::air::addAccessPoint({.ssid = "cafe", .channel = {2412}});
    zelsim::Adapter& target = zelsim::adapter(0);
    target.registers().setEeprom(zelsim::EepromBuilder{}.words());
    if (host.driverEntry() != STATUS_SUCCESS)
        return false;
    const size_t bytesBefore = zelsim::liveAllocationBytes();
    const size_t allocationsBefore = zelsim::liveAllocations();
    const size_t commandsBefore = target.wmiCommands().size();
    const size_t writesBefore = target.registers().writes().size();
    b.host = &host;
    b.upFrom = zelsim::now();
    b.adapter = &host.initialize({NdisMedium802_3});
    b.upTo = zelsim::now();
    if (b.adapter->status != NDIS_STATUS_SUCCESS)
        return false;
    b.bytes = zelsim::liveAllocationBytes() - bytesBefore;
    b.allocations = zelsim::liveAllocations() - allocationsBefore;
    const auto& commands = target.wmiCommands();
    b.writeCommands = static_cast<size_t>(std::count_if(commands.begin() + static_cast<std::ptrdiff_t>(commandsBefore),
                                                        commands.end(), [](const zelsim::WmiCommand& c) {
                                                            return c.id == zelsim::wire::wmiRegWrite;
                                                        }));
    b.writes = target.registers().writes().size() - writesBefore;
    return true;
}

void StartUp(benchmark::State& state)
{
    for (auto _ : state) {
        zelsim::Host host{DriverEntry};
        Bench b;
        if (!bringUp(b, host)) {
            state.SkipWithError("the adapter did not come up");
            return;
        }
        state.counters["virtual_ms"] = ms(b.upTo - b.upFrom);
        state.counters["nonpaged_bytes"] = static_cast<double>(b.bytes);
        state.counters["allocations"] = static_cast<double>(b.allocations);
        state.counters["register_write_commands"] = static_cast<double>(b.writeCommands);
        state.counters["register_writes"] = static_cast<double>(b.writes);
        timeRow("Start-up in virtual time, against its waits", b.upFrom, b.upTo);
        zel::bench::tableRow("Register-write commands of the start-up, against writes/62",
                             {static_cast<double>(b.writeCommands), "commands"},
                             {std::ceil(static_cast<double>(b.writes) / writePairsPerCommand), "commands"},
                             zel::bench::ratioAtMost(1.5, "<= 1.5x writes/62"));
        char held[64];
        std::snprintf(held, sizeof held, "%.1f MB in %zu allocations", static_cast<double>(b.bytes) / 1e6,
                      b.allocations);
        zel::bench::tableRowValue("Non-paged memory per adapter, once it is up", held);
        host.halt(*b.adapter);
    }
}
BENCHMARK(StartUp)->Iterations(1)->Unit(benchmark::kMillisecond);

// From the SSID set to media-connect, on the open network.
void Connect(benchmark::State& state)
{
    for (auto _ : state) {
        zelsim::Host host{DriverEntry};
        Bench b;
        if (!bringUp(b, host)) {
            state.SkipWithError("the adapter did not come up");
            return;
        }
        const zelsim::ConnectResult r = zelsim::connectThroughNdis(host, *b.adapter, {.ssid = "cafe"});
        const zelsim::ConnectStep* done = r.step(zelsim::ConnectStep::Kind::Connected);
        if (!r.connected || done == nullptr) {
            state.SkipWithError("the station did not connect");
            host.halt(*b.adapter);
            return;
        }
        state.counters["virtual_ms"] = ms(done->at - r.requested);
        timeRow("Connect from the SSID set to media-connect, against its waits", r.requested, done->at);
        host.halt(*b.adapter);
    }
}
BENCHMARK(Connect)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
