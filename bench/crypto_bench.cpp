// RC4 and SHA-1 against Nettle's, and the word-at-a-time CRC-32 against a memcpy
// of the same bytes, over frame-sized buffers. Each pair runs interleaved in one
// loop, so both see the same machine; the counter is our time over theirs.

#include <benchmark/benchmark.h>
#include <nettle/arcfour.h>
#include <nettle/sha1.h>

#include <array>
#include <chrono>
#include <cstring>
#include <vector>

#include "security/crypto/crc32.h"
#include "security/crypto/rc4.h"
#include "security/crypto/sha1.h"

namespace {

using namespace zel;
using Clock = std::chrono::steady_clock;

// Short operations are repeated inside one timed section so that reading the
// clock does not dominate.
constexpr int repeats = 8;

std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 131 + 7);
    return v;
}

template <typename Ours, typename Theirs>
void race(benchmark::State& state, const char* counter, Ours ours, Theirs theirs)
{
    int64_t oursNs = 0;
    int64_t theirsNs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int r = 0; r < repeats; ++r)
            ours();
        const auto t1 = Clock::now();
        for (int r = 0; r < repeats; ++r)
            theirs();
        const auto t2 = Clock::now();
        oursNs += std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
        theirsNs += std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count();
    }
    state.SetBytesProcessed(state.iterations() * repeats * state.range(0));
    state.counters[counter] = theirsNs > 0 ? static_cast<double>(oursNs) / static_cast<double>(theirsNs) : 0.0;
}

void rc4(benchmark::State& state)
{
    const size_t length = static_cast<size_t>(state.range(0));
    auto data = pattern(length);
    const auto key = pattern(16);
    race(
        state, "ratio_to_nettle",
        [&] {
            RC4_CTX ctx;
            rc4KeySetup16(ctx, std::span<const uint8_t, 16>{key.data(), 16});
            rc4Crypt(ctx, data.data(), static_cast<uint32_t>(length), data.data());
            benchmark::DoNotOptimize(data.data());
        },
        [&] {
            arcfour_ctx ctx;
            arcfour_set_key(&ctx, key.size(), key.data());
            arcfour_crypt(&ctx, length, data.data(), data.data());
            benchmark::DoNotOptimize(data.data());
        });
}
BENCHMARK(rc4)->Arg(64)->Arg(1500);

void sha1(benchmark::State& state)
{
    const size_t length = static_cast<size_t>(state.range(0));
    const auto data = pattern(length);
    std::array<uint8_t, 20> digest{};
    race(
        state, "ratio_to_nettle",
        [&] {
            Sha1Context ctx;
            sha1Init(&ctx);
            sha1Update(&ctx, data.data(), static_cast<uint32_t>(length));
            sha1Final(&ctx, digest);
            benchmark::DoNotOptimize(digest.data());
        },
        [&] {
            sha1_ctx ctx;
            sha1_init(&ctx);
            sha1_update(&ctx, length, data.data());
            sha1_digest(&ctx, digest.size(), digest.data());
            benchmark::DoNotOptimize(digest.data());
        });
}
BENCHMARK(sha1)->Arg(64)->Arg(1500);

void crc32(benchmark::State& state)
{
    cryptoTablesInit();
    const size_t length = static_cast<size_t>(state.range(0));
    const auto data = pattern(length);
    std::vector<uint8_t> copy(length);
    race(
        state, "ratio_to_memcpy",
        [&] {
            uint32_t crc = wepCrcInitial;
            size_t k = 0;
            for (; k + 4 <= length; k += 4)
                crc = wepCrcWord(crc, data[k] | data[k + 1] << 8 | data[k + 2] << 16 | uint32_t{data[k + 3]} << 24);
            for (; k < length; ++k)
                crc = wepCrcByte(crc, data[k]);
            benchmark::DoNotOptimize(crc);
        },
        [&] {
            std::memcpy(copy.data(), data.data(), length);
            benchmark::DoNotOptimize(copy.data());
        });
}
BENCHMARK(crc32)->Arg(1500);

} // namespace

BENCHMARK_MAIN();
