// RC4, SHA-1 and CCMP against Nettle's, and the word-at-a-time CRC-32 and TKIP
// with Michael against a memcpy of the same bytes, over frame-sized buffers. Each pair runs interleaved in one
// loop, so both see the same machine; the counter is our time over theirs.

#include <benchmark/benchmark.h>
#include <nettle/arcfour.h>
#include <nettle/ccm.h>
#include <nettle/sha1.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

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
    race(
        state, "ratio_to_nettle",
        [&] {
            ccmpEncrypt(key, ours.data(), 36, ours.data() + 36, static_cast<uint32_t>(length), 0, ccmpFc0MaskData);
            benchmark::DoNotOptimize(ours.data());
        },
        [&] {
            ccm_aes128_encrypt_message(&nettle, sizeof in.nonce, in.nonce, sizeof in.aad, in.aad, 8, length + 8,
                                       theirs.data() + 36, theirs.data() + 36);
            benchmark::DoNotOptimize(theirs.data());
        });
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
    race(
        state, "ratio_to_nettle",
        [&] {
            // The MIC fails on this data: the work is the same either way.
            benchmark::DoNotOptimize(ccmpDecrypt(key, ours.data(), frameLength, 0, ccmpFc0MaskData));
        },
        [&] {
            benchmark::DoNotOptimize(ccm_aes128_decrypt_message(&nettle, sizeof in.nonce, in.nonce, sizeof in.aad,
                                                                in.aad, 8, length, theirs.data() + 36,
                                                                theirs.data() + 36));
        });
    ccmpKeyFree(key);
}
BENCHMARK(ccmpDecapsulation)->Arg(64)->Arg(1500);

// TKIP per frame: Michael over the MSDU, then the key mixing, RC4 and the ICV,
// against one copy of the same bytes.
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
    race(
        state, "ratio_to_memcpy",
        [&] {
            tkipMicAdd(key, frame.data(), msdu, 0);
            tkipEncrypt(key, frame.data(), msdu);
            benchmark::DoNotOptimize(frame.data());
        },
        [&] {
            std::memcpy(copy.data(), frame.data(), msdu);
            benchmark::DoNotOptimize(copy.data());
        });
}
BENCHMARK(tkipWithMichael)->Arg(1500);

} // namespace

// The frame ciphers' contexts come from the driver's allocator.
namespace zel {
void* osMemAlloc(uint32_t size) { return std::malloc(size); }
void osMemFree(void* pointer, uint32_t) { std::free(pointer); }
} // namespace zel

BENCHMARK_MAIN();
