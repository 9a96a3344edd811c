#include "security/crypto/tkip_mix.h"

#include <array>
#include <bit>

#include "security/crypto/aes_tables.h"
#include "security/crypto/byte_order.h"

namespace zel {
namespace {

using Sbox16 = std::array<uint16_t, 256>;

// The TKIP S-box is the upper half of the AES round table: 2*S(x) in the high byte
// and 3*S(x) in the low one. The second table holds it byte-swapped, for the look-up
// by the high byte of a word.
constexpr Sbox16 makeTkipSbox(bool swapped)
{
    Sbox16 t{};
    for (uint32_t x = 0; x < 256; ++x) {
        const uint8_t s = crypto::aesSbox[x];
        const uint8_t twice = crypto::gfDouble(s);
        const uint8_t thrice = static_cast<uint8_t>(twice ^ s);
        t[x] = swapped ? static_cast<uint16_t>(thrice << 8 | twice) : static_cast<uint16_t>(twice << 8 | thrice);
    }
    return t;
}

constexpr Sbox16 tkipSboxLow = makeTkipSbox(false);
constexpr Sbox16 tkipSboxHigh = makeTkipSbox(true);

static_assert(tkipSboxLow[0] == 0xC6A5 && tkipSboxLow[1] == 0xF884 && tkipSboxLow[255] == 0x2C3A);

constexpr uint32_t phase1Rounds = 8;

inline uint16_t sbox(uint16_t v)
{
    return static_cast<uint16_t>(tkipSboxLow[v & 0xFF] ^ tkipSboxHigh[v >> 8]);
}

// Key word k: TK bytes 2k and 2k+1, little-endian.
inline uint16_t tkWord(const uint8_t* tk, uint32_t byteIndex)
{
    return crypto::loadLe16(tk + byteIndex);
}

inline uint16_t rotr1(uint16_t v)
{
    return std::rotr(v, 1);
}

} // namespace

void tkipPhase1Mix(TkipTtak ttak, std::span<const uint8_t, tkipTemporalKeyLength> tkSpan,
                   std::span<const uint8_t, tkipAddressLength> ta, uint32_t iv32)
{
    const uint8_t* tk = tkSpan.data();
    uint16_t t0 = static_cast<uint16_t>(iv32);
    uint16_t t1 = static_cast<uint16_t>(iv32 >> 16);
    uint16_t t2 = crypto::loadLe16(&ta[0]);
    uint16_t t3 = crypto::loadLe16(&ta[2]);
    uint16_t t4 = crypto::loadLe16(&ta[4]);
    for (uint32_t i = 0; i < phase1Rounds; ++i) {
        const uint32_t j = 2 * (i & 1);
        t0 = static_cast<uint16_t>(t0 + sbox(t4 ^ tkWord(tk, j)));
        t1 = static_cast<uint16_t>(t1 + sbox(t0 ^ tkWord(tk, 4 + j)));
        t2 = static_cast<uint16_t>(t2 + sbox(t1 ^ tkWord(tk, 8 + j)));
        t3 = static_cast<uint16_t>(t3 + sbox(t2 ^ tkWord(tk, 12 + j)));
        t4 = static_cast<uint16_t>(t4 + sbox(t3 ^ tkWord(tk, j)) + i);
    }
    ttak[0] = t0;
    ttak[1] = t1;
    ttak[2] = t2;
    ttak[3] = t3;
    ttak[4] = t4;
}

void tkipPhase2Mix(std::span<uint8_t, tkipPacketKeyLength> packetKey,
                   std::span<const uint8_t, tkipTemporalKeyLength> tkSpan,
                   std::span<const uint16_t, tkipTtakWords> ttak, uint16_t iv16)
{
    const uint8_t* tk = tkSpan.data();
    uint16_t ppk[6] = {ttak[0], ttak[1], ttak[2], ttak[3], ttak[4], static_cast<uint16_t>(ttak[4] + iv16)};

    // Six S-box steps, each feeding on the word before it (the first on the last).
    for (uint32_t k = 0; k < 6; ++k)
        ppk[k] = static_cast<uint16_t>(ppk[k] + sbox(ppk[(k + 5) % 6] ^ tkWord(tk, 2 * k)));
    // Six rotation steps; only the first two mix in key words.
    ppk[0] = static_cast<uint16_t>(ppk[0] + rotr1(ppk[5] ^ tkWord(tk, 12)));
    ppk[1] = static_cast<uint16_t>(ppk[1] + rotr1(ppk[0] ^ tkWord(tk, 14)));
    for (uint32_t k = 2; k < 6; ++k)
        ppk[k] = static_cast<uint16_t>(ppk[k] + rotr1(ppk[k - 1]));

    packetKey[0] = static_cast<uint8_t>(iv16 >> 8);
    packetKey[1] = tkipWepSeed(iv16);
    packetKey[2] = static_cast<uint8_t>(iv16);
    packetKey[3] = static_cast<uint8_t>((ppk[5] ^ tkWord(tk, 0)) >> 1);
    for (uint32_t k = 0; k < 6; ++k)
        crypto::storeLe16(&packetKey[4 + 2 * k], ppk[k]);
}

} // namespace zel
