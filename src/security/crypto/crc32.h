#pragma once
// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320), the integrity check
// value of WEP, TKIP and CKIP frames, computed a 32-bit word at a time.
//
// The tables are prepared once, before the first frame, by cryptoTablesInit on the
// start-up path (PASSIVE_LEVEL, one thread); after that they are only read, at any
// IRQL and without a lock.

#include <array>
#include <bit>
#include <cstdint>

namespace zel {

using Crc32Table = std::array<uint32_t, 256>;

// Holds the standard table until wepCrcTablesInit rewrites it into table 0 of the
// word-at-a-time form (entry i with its top byte XORed with i).
extern Crc32Table crc32Table;
// Tables 1, 2 and 3: table 0 rotated right by 8, 16 and 24 bits.
extern std::array<Crc32Table, 3> crc32RotatedTables;

// Prepares every table the ciphers need. Called once at station start-up.
void cryptoTablesInit();
// Builds the four CRC tables and the residue the first time; later calls do nothing.
void wepCrcTablesInit();

// The value left in the register once a correct body and its ICV have gone
// through, from wepCrcInitial and without the final complement (0xDEBB20E3).
uint32_t wepCrcResidue();

inline constexpr uint32_t wepCrcInitial = 0xFFFFFFFF;

// One byte into the register.
inline uint32_t wepCrcByte(uint32_t crc, uint8_t byte)
{
    const uint32_t x = crc ^ byte;
    return std::rotr(x, 8) ^ crc32Table[x & 0xFF];
}

// One little-endian word into the register: four byte steps folded together.
inline uint32_t wepCrcWord(uint32_t crc, uint32_t word)
{
    crc ^= word;
    crc ^= crc32RotatedTables[2][crc & 0xFF];
    crc ^= crc32RotatedTables[1][(crc >> 8) & 0xFF];
    crc ^= crc32RotatedTables[0][(crc >> 16) & 0xFF];
    return crc32Table[crc >> 24] ^ crc;
}

} // namespace zel
