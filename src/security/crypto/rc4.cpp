#include "security/crypto/rc4.h"

#include "security/crypto/byte_order.h"

namespace zel {
namespace {

// The identity permutation, four bytes at a time: the top word holds bytes
// 252-255 and each word below it is 0x04040404 less.
constexpr uint32_t identityTopWord = 0xFFFEFDFC;
constexpr uint32_t identityWordStep = 0x04040404;
constexpr uint32_t sboxWords = 256 / 4;

void fillIdentity(uint8_t (&S)[256])
{
    uint32_t word = identityTopWord;
    for (uint32_t k = sboxWords; k-- > 0;) {
        crypto::storeLe32(&S[4 * k], word);
        word -= identityWordStep;
    }
}

inline void scheduleStep(uint8_t (&S)[256], uint8_t& j, uint32_t i, uint8_t keyByte)
{
    const uint8_t si = S[i];
    j = static_cast<uint8_t>(j + si + keyByte);
    S[i] = S[j];
    S[j] = si;
}

// The key schedule for a key of N bytes, the inner loop unrolled for N.
template <uint32_t N>
void scheduleFixed(RC4_CTX& state, const uint8_t* key)
{
    fillIdentity(state.S);
    uint8_t j = 0;
    uint32_t i = 0;
    for (; i + N <= 256; i += N)
        for (uint32_t k = 0; k < N; ++k)
            scheduleStep(state.S, j, i + k, key[k]);
    for (uint32_t k = 0; i < 256; ++i, ++k)
        scheduleStep(state.S, j, i, key[k]);
    state.i = 0;
    state.j = 0;
}

} // namespace

void rc4KeySetup16(RC4_CTX& state, std::span<const uint8_t, rc4PacketKeyLength> key)
{
    scheduleFixed<rc4PacketKeyLength>(state, key.data());
}

void rc4KeySetup19(RC4_CTX& state, std::span<const uint8_t, rc4Wep128KeyLength> key)
{
    scheduleFixed<rc4Wep128KeyLength>(state, key.data());
}

uint32_t rc4Keystream32(RC4_CTX& state)
{
    uint8_t i = static_cast<uint8_t>(state.i);
    uint8_t j = static_cast<uint8_t>(state.j);
    uint32_t word = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        i = static_cast<uint8_t>(i + 1);
        const uint8_t si = state.S[i];
        j = static_cast<uint8_t>(j + si);
        const uint8_t sj = state.S[j];
        state.S[i] = sj;
        state.S[j] = si;
        word |= static_cast<uint32_t>(state.S[static_cast<uint8_t>(si + sj)]) << shift;
    }
    state.i = i;
    state.j = j;
    return word;
}

void rc4KeySetup(RC4_CTX& ctx, const uint8_t* key, uint32_t keyLength)
{
    fillIdentity(ctx.S);
    uint8_t j = 0;
    uint32_t k = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        scheduleStep(ctx.S, j, i, keyLength == 0 ? 0 : key[k]);
        if (++k == keyLength)
            k = 0;
    }
    ctx.i = 0;
    ctx.j = 0;
}

void rc4Crypt(RC4_CTX& ctx, uint8_t* output, uint32_t length, const uint8_t* input)
{
    // i and j in registers: the output bytes could otherwise alias them.
    uint8_t i = static_cast<uint8_t>(ctx.i);
    uint8_t j = static_cast<uint8_t>(ctx.j);
    uint8_t* const S = ctx.S;
    for (uint32_t k = 0; k < length; ++k) {
        i = static_cast<uint8_t>(i + 1);
        const uint8_t si = S[i];
        j = static_cast<uint8_t>(j + si);
        const uint8_t sj = S[j];
        S[i] = sj;
        S[j] = si;
        output[k] = static_cast<uint8_t>(input[k] ^ S[static_cast<uint8_t>(si + sj)]);
    }
    ctx.i = i;
    ctx.j = j;
}

void rc4SetupCrypt(uint8_t* output, const uint8_t* input, uint32_t length, const uint8_t* key, uint32_t keyLength)
{
    RC4_CTX ctx;
    rc4KeySetup(ctx, key, keyLength);
    rc4Crypt(ctx, output, length, input);
}

} // namespace zel
