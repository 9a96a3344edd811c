// RC4, SHA-1 and CCMP against Nettle's, and the word-at-a-time CRC-32 and TKIP
// with Michael against a memcpy of the same bytes, over frame-sized buffers. Each pair runs interleaved in one
// loop, so both see the same machine; the counter is our time over theirs.

#include <benchmark/benchmark.h>
#include <nettle/arcfour.h>
#include <nettle/ccm.h>
#include <nettle/sha1.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/table.h"
#include "ndis/os/os_memory.h"
#include "security/cipher/ccmp.h"
#include "security/cipher/tkip.h"
#include "security/crypto/crc32.h"
#include "security/crypto/rc4.h"
#include "security/crypto/sha1.h"

namespace {

using namespace zel;
using Clock = std::chrono::steady_clock;

// Short operations are repeated inside one timed section so that reading the
// clock does not dominate.
constexpr int repeats = 8;
// The frame length the closing table reports.
constexpr int64_t tableFrameLength = 1500;
// The software CCMP is to keep at least 0.8 of Nettle's speed.
constexpr double ccmpTimeBound = 1.25;

std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 131 + 7);
    return v;
}

// Times per operation, ours first, then each reference in the order given.
template <size_t N>
using Times = std::array<double, N>;

template <typename Ours, typename... Theirs>
Times<1 + sizeof...(Theirs)> race(benchmark::State& state, Ours ours, Theirs... theirs)
{
    constexpr size_t n = 1 + sizeof...(Theirs);
    std::array<int64_t, n> total{};
    const auto timed = [](auto& body) {
        const auto t0 = Clock::now();
        for (int r = 0; r < repeats; ++r)
            body();
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
    };
    for (auto _ : state) {
        size_t i = 0;
        total[i++] += timed(ours);
        ((total[i++] += timed(theirs)), ...);
    }
    state.SetBytesProcessed(state.iterations() * repeats * state.range(0));
    Times<n> perOperation{};
    const double operations = static_cast<double>(state.iterations()) * repeats;
    for (size_t i = 0; i < n; ++i)
        perOperation[i] = operations > 0 ? static_cast<double>(total[i]) / operations : 0;
    return perOperation;
}

// Our time over a reference's, as a counter.
void ratioCounter(benchmark::State& state, const char* counter, double ours, double theirs)
{
    state.counters[counter] = theirs > 0 ? ours / theirs : 0.0;
}

// The closing table's row of a frame-sized run.
void frameRow(benchmark::State& state, const char* figure, double ours, double theirs, bench::Goal goal)
{
    if (state.range(0) == tableFrameLength)
        bench::tableRow(figure, {ours, "ns"}, {theirs, "ns"}, goal);
}

void rc4(benchmark::State& state)
{
    const size_t length = static_cast<size_t>(state.range(0));
    auto data = pattern(length);
    const auto key = pattern(16);
    const auto t = race(
        state,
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
    ratioCounter(state, "ratio_to_nettle", t[0], t[1]);
    frameRow(state, "RC4 keyed and run over 1,500 bytes, against Nettle", t[0], t[1], bench::noGoal);
}
BENCHMARK(rc4)->Arg(64)->Arg(1500);

void sha1(benchmark::State& state)
{
    const size_t length = static_cast<size_t>(state.range(0));
    const auto data = pattern(length);
    std::array<uint8_t, 20> digest{};
    const auto t = race(
        state,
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
    ratioCounter(state, "ratio_to_nettle", t[0], t[1]);
}
BENCHMARK(sha1)->Arg(64)->Arg(1500);

void crc32(benchmark::State& state)
{
    cryptoTablesInit();
    const size_t length = static_cast<size_t>(state.range(0));
    const auto data = pattern(length);
    std::vector<uint8_t> copy(length);
    const auto t = race(
        state,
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
        },
        [&] { benchmark::DoNotOptimize(::crc32(0, data.data(), static_cast<uInt>(length))); });
    ratioCounter(state, "ratio_to_memcpy", t[0], t[1]);
    ratioCounter(state, "ratio_to_zlib", t[0], t[2]);
    frameRow(state, "CRC-32 over 1,500 bytes, against zlib's crc32", t[0], t[2], bench::noGoal);
}
BENCHMARK(crc32)->Arg(1500);

// A QoS data frame as the data path holds it: padded header, cipher header, the
// body, and room for the trailer.
std::vector<uint8_t> qosFrame(size_t body, uint32_t cipherHeader)
{
    std::vector<uint8_t> f = pattern(28 + cipherHeader + body + 16);
    f[0] = 0x88;
    f[1] = 0x41;
    f[24] = 5;
    f[25] = 0;
    return f;
}

// 802.11's nonce and AAD of that frame, for Nettle.
struct CcmInputs {
    uint8_t nonce[13];
    uint8_t aad[24];
};
CcmInputs ccmInputs(const std::vector<uint8_t>& f)
{
    CcmInputs in{};
    in.nonce[0] = 5;
    std::memcpy(&in.nonce[1], &f[10], 6);
    in.aad[0] = static_cast<uint8_t>(f[0] & 0x8F);
    in.aad[1] = static_cast<uint8_t>(f[1] & 0xC7);
    std::memcpy(&in.aad[2], &f[4], 18);
    in.aad[20] = f[22] & 0x0F;
    in.aad[22] = 5;
    return in;
}

void ccmpEncapsulation(benchmark::State& state)
{
    const size_t length = static_cast<size_t>(state.range(0));
    const auto tk = pattern(16);
    KEY_ENTRY key{};
    std::memcpy(key.aesKey, tk.data(), 16);
    ccmpKeyInit(key);
    auto ours = qosFrame(length, 8);
    auto theirs = ours;
    const CcmInputs in = ccmInputs(ours);
    ccm_aes128_ctx nettle;
    ccm_aes128_set_key(&nettle, tk.data());
    const auto t = race(
        state,
        [&] {
            ccmpEncrypt(key, ours.data(), 36, ours.data() + 36, static_cast<uint32_t>(length), 0, ccmpFc0MaskData);
            benchmark::DoNotOptimize(ours.data());
        },
        [&] {
            ccm_aes128_encrypt_message(&nettle, sizeof in.nonce, in.nonce, sizeof in.aad, in.aad, 8, length + 8,
                                       theirs.data() + 36, theirs.data() + 36);
            benchmark::DoNotOptimize(theirs.data());
        });
    ratioCounter(state, "ratio_to_nettle", t[0], t[1]);
    frameRow(state, "CCMP encapsulation of 1,500 bytes, against Nettle's ccm_aes128", t[0], t[1],
             bench::ratioAtMost(ccmpTimeBound, "<= 1.25x (0.8x speed)"));
    ccmpKeyFree(key);
}
BENCHMARK(ccmpEncapsulation)->Arg(64)->Arg(1500);

void ccmpDecapsulation(benchmark::State& state)
{
    const size_t length = static_cast<size_t>(state.range(0));
    const auto tk = pattern(16);
    KEY_ENTRY key{};
    std::memcpy(key.aesKey, tk.data(), 16);
    ccmpKeyInit(key);
    auto ours = qosFrame(length, 8);
    auto theirs = ours;
    const CcmInputs in = ccmInputs(ours);
    ccm_aes128_ctx nettle;
    ccm_aes128_set_key(&nettle, tk.data());
    const uint32_t frameLength = static_cast<uint32_t>(36 + length + 8);
    const auto t = race(
        state,
        [&] {
            // The MIC fails on this data: the work is the same either way.
            benchmark::DoNotOptimize(ccmpDecrypt(key, ours.data(), frameLength, 0, ccmpFc0MaskData));
        },
        [&] {
            benchmark::DoNotOptimize(ccm_aes128_decrypt_message(&nettle, sizeof in.nonce, in.nonce, sizeof in.aad,
                                                                in.aad, 8, length, theirs.data() + 36,
                                                                theirs.data() + 36));
        });
    ratioCounter(state, "ratio_to_nettle", t[0], t[1]);
    frameRow(state, "CCMP decapsulation of 1,500 bytes, against Nettle's ccm_aes128", t[0], t[1],
             bench::ratioAtMost(ccmpTimeBound, "<= 1.25x (0.8x speed)"));
    ccmpKeyFree(key);
}
BENCHMARK(ccmpDecapsulation)->Arg(64)->Arg(1500);

// TKIP per frame: Michael over the MSDU, then the key mixing, RC4 and the ICV,
// against one copy of the same bytes, and against Nettle's RC4 keyed for the
// frame and run over the MSDU, its MIC and ICV (Nettle has no TKIP: that is the
// cipher's share of the work).
void tkipWithMichael(benchmark::State& state)
{
    cryptoTablesInit();
    const size_t length = static_cast<size_t>(state.range(0));
    KEY_ENTRY key{};
    const auto tk = pattern(16);
    std::memcpy(key.key, tk.data(), 16);
    std::memcpy(key.txMicKey, tk.data(), 8);
    auto frame = qosFrame(length, 8);
    std::vector<uint8_t> copy(frame.size());
    const uint32_t msdu = static_cast<uint32_t>(36 + length + 8);
    std::vector<uint8_t> theirs(msdu + 12);
    const auto t = race(
        state,
        [&] {
            tkipMicAdd(key, frame.data(), msdu, 0);
            tkipEncrypt(key, frame.data(), msdu);
            benchmark::DoNotOptimize(frame.data());
        },
        [&] {
            std::memcpy(copy.data(), frame.data(), msdu);
            benchmark::DoNotOptimize(copy.data());
        },
        [&] {
            arcfour_ctx ctx;
            arcfour_set_key(&ctx, tk.size(), tk.data());
            arcfour_crypt(&ctx, theirs.size(), theirs.data(), theirs.data());
            benchmark::DoNotOptimize(theirs.data());
        });
    ratioCounter(state, "ratio_to_memcpy", t[0], t[1]);
    ratioCounter(state, "ratio_to_nettle_rc4", t[0], t[2]);
    frameRow(state, "TKIP with Michael of 1,500 bytes, against Nettle's RC4 of the frame", t[0], t[2],
             bench::noGoal);
}
BENCHMARK(tkipWithMichael)->Arg(1500);

} // namespace

// The frame ciphers' contexts come from the driver's allocator.
namespace zel {
void* osMemAlloc(uint32_t size) { return std::malloc(size); }
void osMemFree(void* pointer, uint32_t) { std::free(pointer); }
} // namespace zel

BENCHMARK_MAIN();
