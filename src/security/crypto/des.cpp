#include "security/crypto/des.h"

#include <array>
#include <bit>
#include <cstring>

namespace zel {
namespace {

// The tables of FIPS 46. Bit positions count from 1 at the most significant bit.
constexpr uint8_t initialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
};

constexpr uint8_t roundPermutation[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
};

constexpr uint8_t permutedChoice1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4,
};

constexpr uint8_t permutedChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};

constexpr uint8_t keyShifts[desRounds] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t sBoxes[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
};

// Each row of each S-box is a permutation of 0-15: a cheap guard against a typo.
constexpr bool sBoxRowsArePermutations()
{
    for (const auto& box : sBoxes)
        for (const auto& row : box) {
            uint32_t seen = 0;
            for (const uint8_t v : row)
                seen |= 1u << v;
            if (seen != 0xFFFF)
                return false;
        }
    return true;
}
static_assert(sBoxRowsArePermutations());

// Picks bits of a value `width` bits wide into one of `outWidth` bits, as a FIPS table says.
constexpr uint64_t permute(uint64_t in, uint32_t width, const uint8_t* table, uint32_t outWidth)
{
    uint64_t out = 0;
    for (uint32_t k = 0; k < outWidth; ++k)
        out = (out << 1) | ((in >> (width - table[k])) & 1);
    return out;
}

// S-box j followed by the round permutation P: its four output bits land where P
// puts them, so a round is eight look-ups and XORs.
using SpTable = std::array<std::array<uint32_t, 64>, 8>;

constexpr SpTable makeSpTable()
{
    SpTable table{};
    for (uint32_t j = 0; j < 8; ++j)
        for (uint32_t x = 0; x < 64; ++x) {
            const uint32_t row = ((x >> 4) & 2) | (x & 1);
            const uint32_t column = (x >> 1) & 0xF;
            const uint64_t nibble = static_cast<uint64_t>(sBoxes[j][row][column]) << (28 - 4 * j);
            table[j][x] = static_cast<uint32_t>(permute(nibble, 32, roundPermutation, 32));
        }
    return table;
}

constexpr SpTable spTable = makeSpTable();

constexpr std::array<uint8_t, 64> makeFinalPermutation()
{
    std::array<uint8_t, 64> inverse{};
    for (uint8_t k = 0; k < 64; ++k)
        inverse[initialPermutation[k] - 1] = static_cast<uint8_t>(k + 1);
    return inverse;
}

constexpr std::array<uint8_t, 64> finalPermutation = makeFinalPermutation();

constexpr uint32_t halfKeyMask = 0x0FFFFFFF;  // 28 bits

constexpr uint32_t rotateHalfKey(uint32_t half, uint32_t by)
{
    return ((half << by) | (half >> (28 - by))) & halfKeyMask;
}

// The round function: the expansion E takes six bits around each nibble of the
// half block, which a rotation brings to the bottom.
uint32_t feistel(uint32_t half, const uint32_t (&roundKey)[2])
{
    uint32_t out = 0;
    for (uint32_t j = 0; j < 8; ++j) {
        const uint32_t groupKey = (roundKey[j / 4] >> (24 - 8 * (j % 4))) & 0x3F;
        out ^= spTable[j][(std::rotl(half, 5 + 4 * j) & 0x3F) ^ groupKey];
    }
    return out;
}

uint64_t loadBe64(const uint8_t* p)
{
    uint64_t v = 0;
    for (uint32_t k = 0; k < 8; ++k)
        v = (v << 8) | p[k];
    return v;
}

void storeBe64(uint8_t* p, uint64_t v)
{
    for (uint32_t k = 8; k-- > 0;) {
        p[k] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

} // namespace

void desSetKey(std::span<const uint8_t, desKeyLength> key, DesKeySchedule& schedule)
{
    const uint64_t selected = permute(loadBe64(key.data()), 64, permutedChoice1, 56);
    uint32_t c = static_cast<uint32_t>(selected >> 28) & halfKeyMask;
    uint32_t d = static_cast<uint32_t>(selected) & halfKeyMask;
    for (uint32_t r = 0; r < desRounds; ++r) {
        c = rotateHalfKey(c, keyShifts[r]);
        d = rotateHalfKey(d, keyShifts[r]);
        const uint64_t roundBits = permute(static_cast<uint64_t>(c) << 28 | d, 56, permutedChoice2, 48);
        uint32_t words[2] = {0, 0};
        for (uint32_t j = 0; j < 8; ++j)
            words[j / 4] |= static_cast<uint32_t>((roundBits >> (42 - 6 * j)) & 0x3F) << (24 - 8 * (j % 4));
        schedule.roundKey[r][0] = words[0];
        schedule.roundKey[r][1] = words[1];
    }
}

void desEncryptBlock(std::span<uint8_t, desBlockLength> block, const DesKeySchedule& schedule)
{
    const uint64_t permuted = permute(loadBe64(block.data()), 64, initialPermutation, 64);
    uint32_t left = static_cast<uint32_t>(permuted >> 32);
    uint32_t right = static_cast<uint32_t>(permuted);
    for (uint32_t r = 0; r < desRounds; ++r) {
        const uint32_t next = left ^ feistel(right, schedule.roundKey[r]);
        left = right;
        right = next;
    }
    // The last round does not swap its halves.
    storeBe64(block.data(), permute(static_cast<uint64_t>(right) << 32 | left, 64, finalPermutation.data(), 64));
}

void desEncrypt7(std::span<const uint8_t, desShortKeyLength> key, std::span<const uint8_t, desBlockLength> clear,
                 std::span<uint8_t, desBlockLength> cipher)
{
    uint64_t bits = 0;
    for (const uint8_t b : key)
        bits = (bits << 8) | b;
    uint8_t spread[desKeyLength];
    for (uint32_t k = 0; k < desKeyLength; ++k) {
        const uint8_t seven = static_cast<uint8_t>((bits >> (49 - 7 * k)) & 0x7F);
        const uint8_t upper = static_cast<uint8_t>(seven << 1);
        spread[k] = static_cast<uint8_t>(upper | ((std::popcount(upper) & 1) ? 0 : 1));  // odd parity
    }
    DesKeySchedule schedule;
    desSetKey(spread, schedule);
    std::memcpy(cipher.data(), clear.data(), desBlockLength);
    desEncryptBlock(cipher, schedule);
}

} // namespace zel
