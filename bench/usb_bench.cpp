// The USB stream routines as the pipes use them: packing 1,514-byte frames into
// 32 KB bulk-out transfers and parsing full 16 KB bulk-in transfers into
// records, each timed against a memcpy of the same bytes; and the mean payload
// of a bulk-out transfer at saturation, as a share of 32,768 bytes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <span>
#include <vector>

#include "bench/table.h"
#include "usb/rx_stream.h"
#include "usb/tx_stream.h"

namespace {

using namespace zel;
using Clock = std::chrono::steady_clock;

// Measures what stream framing costs on top of moving the bytes, and how much of a bulk-out
// transfer is left for payload. Both timing benchmarks take three clock readings per iteration,
// stream work then memcpy, and sum the two spans separately, so both sides see the same machine
// conditions. packAll serves the packing and the fill benchmark; parseTransfer builds its own
// input once and feeds it to one parser through a sink that keeps nothing. Selected arguments also
// write a row to the results table.
constexpr size_t frameLength = 1514;
// Part of the 1,514-byte frame, not an addition to it: a frame counts as 1514 - 8 = 1,506 payload
// bytes.
constexpr uint32_t htcHeader = 8;
constexpr size_t receiveCapacity = 4095;
// The frames the send thread packs into one transfer at most.
constexpr int64_t driverFrameLimit = 20;
constexpr double fillGoalPercent = 90;

int64_t ns(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count();
}

// Packs `limit` frames a transfer, as many as fit, until `frames` are packed;
// returns the transfers made.
size_t packAll(std::span<uint8_t> transfer, const std::vector<uint8_t>& frame, size_t frames, uint32_t limit,
               uint64_t* payload)
{
    size_t transfers = 0;
    // Each pass must pack at least one frame or the loop would not end, so limit must be above
    // zero and one frame must fit an empty transfer.
    while (frames) {
        TxStreamWriter writer{transfer};
        uint32_t n = 0;
        while (n < limit && frames && writer.fits(frame.size())) {
            writer.append(frame);
            if (payload)
                *payload += frame.size() - htcHeader;
            ++n;
            --frames;
        }
        // The flag tells finish whether packing stopped at the frame limit; it is false when the
        // transfer ran out of room, or the frames ran out, before that.
        benchmark::DoNotOptimize(writer.finish(n == limit));
        ++transfers;
    }
    return transfers;
}

void packFrames(benchmark::State& state)
{
    const auto limit = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> frame(frameLength, 0x5A);
    std::vector<uint8_t> transfer(txTransferSize);
    std::vector<uint8_t> reference(txTransferSize);
    int64_t packNs = 0;
    int64_t copyNs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Passing limit as both the frame total and the cap makes one transfer, provided they all
        // fit.
        packAll(transfer, frame, limit, limit, nullptr);
        benchmark::DoNotOptimize(transfer.data());
        const auto t1 = Clock::now();
        // Frames are laid end to end with no stream headers or padding, so the reference is the
        // bare copy: 20 * 1514 = 30,280 bytes.
        for (uint32_t i = 0; i < limit; ++i)
            std::memcpy(reference.data() + i * frameLength, frame.data(), frameLength);
        benchmark::DoNotOptimize(reference.data());
        const auto t2 = Clock::now();
        packNs += ns(t0, t1);
        copyNs += ns(t1, t2);
    }
    state.counters["ratio_to_memcpy"] = copyNs > 0 ? static_cast<double>(packNs) / static_cast<double>(copyNs) : 0;
    // Only the driver's own limit writes the row; the table shows the last row of a figure, so one
    // from the 19-frame run could displace it.
    if (limit == driverFrameLimit && state.iterations() > 0) {
        const double n = static_cast<double>(state.iterations());
        bench::tableRow("Packing a full bulk-out transfer of 1,514-byte frames, against memcpy",
                        {static_cast<double>(packNs) / n, "ns"}, {static_cast<double>(copyNs) / n, "ns"},
                        bench::noGoal);
    }
}
BENCHMARK(packFrames)->Arg(19)->Arg(20);

// The mean payload of a transfer while the ring never runs dry.
void transferFill(benchmark::State& state)
{
    const auto limit = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> frame(frameLength, 0x5A);
    std::vector<uint8_t> transfer(txTransferSize);
    // With limit 20 this makes 500 full transfers, about 91.9 % payload. With 19 it makes 526 full
    // ones and a last one of 6 frames, about 87.2 %, so that partial transfer barely moves the
    // mean.
    constexpr size_t frames = 10'000;
    double share = 0;
    for (auto _ : state) {
        uint64_t payload = 0;
        const size_t transfers = packAll(transfer, frame, frames, limit, &payload);
        share = 100.0 * static_cast<double>(payload) / static_cast<double>(transfers * txTransferSize);
    }
    state.counters["fill_percent"] = share;
    if (limit == driverFrameLimit)
        bench::tableRow("Bulk-out transfer fill at saturation, of 32,768 bytes", {share, "%"}, {100, "%"},
                        bench::valueAtLeast(fillGoalPercent, ">= 90 %"));
}
BENCHMARK(transferFill)->Arg(19)->Arg(20);

// Receives the parser's records without keeping them. Every take hands out the same scratch
// buffer, so records overwrite one another and no allocation is timed. scratch is borrowed and
// must hold receiveCapacity bytes.
struct DiscardSink {
    using Buffer = uint8_t*;
    uint8_t* scratch;
    uint32_t capacity() const { return receiveCapacity; }
    Buffer take(uint32_t) { return scratch; }
    std::span<uint8_t> space(Buffer b) { return {b, receiveCapacity}; }
    void deliver(Buffer b, uint32_t) { benchmark::DoNotOptimize(b); }
    void drop(Buffer) {}
};

// A full transfer of records of `state.range(0)` bytes, parsed and copied out.
void parseTransfer(benchmark::State& state)
{
    const auto length = static_cast<uint16_t>(state.range(0));
    std::vector<uint8_t> transfer(rxTransferSize, 0);
    size_t at = 0;
    size_t records = 0;
    while (at + streamHeaderSize + length <= rxTransferSize) {
        // Length and tag are both stored low byte first: 1514 is 0x05EA, so the record begins EA
        // 05.
        transfer[at] = static_cast<uint8_t>(length);
        transfer[at + 1] = static_cast<uint8_t>(length >> 8);
        transfer[at + 2] = static_cast<uint8_t>(rxStreamTag);
        transfer[at + 3] = static_cast<uint8_t>(rxStreamTag >> 8);
        std::memset(transfer.data() + at + streamHeaderSize, 0x3C, length);
        at = streamPadded(at + streamHeaderSize + length);
        ++records;
    }
    transfer.resize(at);  // whole records only: nothing carries over
    std::vector<uint8_t> scratch(receiveCapacity);
    std::vector<uint8_t> reference(receiveCapacity);
    DiscardSink sink{scratch.data()};
    // One parser serves all iterations, which works because the transfer ends on a record boundary
    // and leaves no partial state for the next pass.
    RxStreamParser<DiscardSink> parser{};
    int64_t parseNs = 0;
    int64_t copyNs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        parser.parse(transfer, sink);
        const auto t1 = Clock::now();
        for (size_t i = 0; i < records; ++i) {
            // Steps by the same padded stride as the records. It copies from the record's start,
            // header included, which is harmless here because only the number of bytes moved
            // matters.
            std::memcpy(reference.data(), transfer.data() + i * streamPadded(streamHeaderSize + length), length);
            benchmark::DoNotOptimize(reference.data());
        }
        const auto t2 = Clock::now();
        parseNs += ns(t0, t1);
        copyNs += ns(t1, t2);
    }
    state.counters["ratio_to_memcpy"] = copyNs > 0 ? static_cast<double>(parseNs) / static_cast<double>(copyNs) : 0;
    if (length == frameLength && state.iterations() > 0) {
        const double n = static_cast<double>(state.iterations());
        bench::tableRow("Parsing a full bulk-in transfer of 1,514-byte records, against memcpy",
                        {static_cast<double>(parseNs) / n, "ns"}, {static_cast<double>(copyNs) / n, "ns"},
                        bench::noGoal);
    }
}
BENCHMARK(parseTransfer)->Arg(1514)->Arg(600)->Arg(100);

} // namespace

BENCHMARK_MAIN();
