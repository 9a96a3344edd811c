#include "security/crypto/crc32.h"

namespace zel {
namespace {

constexpr uint32_t crc32Polynomial = 0xEDB88320;  // IEEE 802.3, bit-reflected

constexpr Crc32Table standardTable()
{
    Crc32Table table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ crc32Polynomial : c >> 1;
        table[i] = c;
    }
    return table;
}

uint32_t crcTablesReady;
uint32_t crcResidue;

} // namespace

constinit Crc32Table crc32Table = standardTable();
constinit std::array<Crc32Table, 3> crc32RotatedTables{};

void wepCrcTablesInit()
{
    if (crcTablesReady)
        return;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t entry = crc32Table[i] ^ (i << 24);
        crc32Table[i] = entry;
        crc32RotatedTables[0][i] = std::rotr(entry, 8);
        crc32RotatedTables[1][i] = std::rotr(entry, 16);
        crc32RotatedTables[2][i] = std::rotr(entry, 24);
    }
    // An empty body has the ICV ~initial = 0: absorbing its four zero bytes
    // leaves the register at the residue every correct frame ends with.
    crcResidue = wepCrcWord(wepCrcInitial, ~wepCrcInitial);
    crcTablesReady = 1;
}

void cryptoTablesInit()
{
    wepCrcTablesInit();
}

uint32_t wepCrcResidue()
{
    return crcResidue;
}

} // namespace zel
