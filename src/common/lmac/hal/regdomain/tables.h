#pragma once
// The regulatory tables: countries, domain pairs, domains and the band tables the
// domains' bitmaps index. Read-only data, walked by the routines of regdomain.cpp
// and channel_list.cpp.

#include <cstddef>
#include <cstdint>

namespace zel {

struct RegCountry {
    uint16_t code;          // ISO 3166 numeric
    uint16_t pair;
    const char* iso;
    const char* name;
    uint16_t modes;         // RegCountryMode bits
    uint16_t maxFrequency;  // MHz
};

// What a country allows beyond 11a and 11b.
namespace regcountry {
inline constexpr uint16_t G = 0x1;
inline constexpr uint16_t DoubleRate5 = 0x2;
inline constexpr uint16_t DoubleRate2 = 0x4;
inline constexpr uint16_t NgHt20 = 0x8;
inline constexpr uint16_t NgHt40 = 0x10;
inline constexpr uint16_t NaHt20 = 0x20;
inline constexpr uint16_t NaHt40 = 0x40;
} // namespace regcountry

struct RegPair {
    uint16_t code;
    uint16_t domain5GHz;
    uint16_t domain2GHz;
    uint32_t override5GHz;     // replaces the domain's flags when non-zero
    uint32_t override2GHz;
    uint64_t passiveRestrict;  // ANDed into the domain's passive-scan mask
    uint16_t defaultCountry;
};

// 128 band rows per mode.
struct RegBitmap {
    uint64_t words[2];
    constexpr bool test(unsigned n) const { return n < 128 && ((words[n / 64] >> (n % 64)) & 1) != 0; }
    constexpr bool empty() const { return words[0] == 0 && words[1] == 0; }
};

enum RegBandKind : unsigned { Band11a, BandStatic5, BandDouble5, Band11b, Band11g, BandDouble2, BandKinds };

inline constexpr uint8_t regCtlNone = 0xff;
inline constexpr uint8_t regCtlFcc = 0x10;
inline constexpr uint8_t regCtlEtsi = 0x30;
inline constexpr uint8_t regCtlMkk = 0x40;

struct RegDomain {
    uint16_t code;
    uint8_t ctlGroup;
    uint64_t dfsMask;      // bits 0-2: the DFS regions 1-3 that apply
    uint64_t passiveMask;
    uint32_t flags;
    RegBitmap bands[BandKinds];
};

struct RegBand {
    uint16_t low;          // MHz, lowest channel
    uint16_t high;         // MHz, highest channel
    uint8_t maxPower;      // dBm
    uint8_t antennaGain;   // dBi
    uint8_t bandwidth;     // MHz: 5, 10, 20 or 40
    uint8_t spacing;       // MHz
    uint64_t dfsMask;
    uint64_t passiveMask;  // bit 63: 2.4 GHz channels from 2467 MHz need the extended-channel permission
    uint8_t regClass;
};

// Passive-scan mask bits the rules name.
inline constexpr uint64_t regPassiveExtended = uint64_t{1} << 63;
inline constexpr uint64_t regPassiveLowBand = uint64_t{1} << 16;
inline constexpr uint64_t regPassiveLowBandBoth = uint64_t{1} << 6;

struct RegBandTable {
    const RegBand* rows;
    size_t count;
};

extern const RegCountry regdomCountryTable[];
extern const size_t regdomCountryCount;
extern const RegPair regdomPairTable[];
extern const size_t regdomPairCount;
extern const RegDomain regdomDomainTable[];
extern const size_t regdomDomainCount;
extern const RegBandTable regdomFreqBandTables[BandKinds];

struct RegBandPower {
    uint16_t low;
    uint16_t high;
    uint8_t maxPower;
};
extern const RegBandPower regdomBandPowerTable[];
extern const size_t regdomBandPowerCount;

// The Japanese bands that need a permission bit of capability 51.
struct RegJapanBand {
    uint8_t row;           // of the 11a table
    uint32_t capMask;
};
extern const RegJapanBand regdomJapanBands[];
extern const size_t regdomJapanBandCount;

} // namespace zel
