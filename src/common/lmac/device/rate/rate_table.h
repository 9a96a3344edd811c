#pragma once
// Rate control's own rate tables, one per wireless-mode family. They are constant
// data. A row index names the same rate here and in the HAL rate table of the mode,
// so a series row goes to the HAL unchanged.
//
// Any IRQL: the tables never change.

#include <cstdint>

#include "common/lmac/device/chan/modes.h"
#include "common/lmac/hal/rate_table.h"

namespace zel {

inline constexpr unsigned rcRowMax = 64;          // rows a node's state can follow
inline constexpr unsigned rcLegacyRowMax = 32;    // rows of a legacy table
inline constexpr unsigned rcModeCount = devModeIndex(DevMode::ExtendedRange) + 1;
inline constexpr uint8_t rcCodeNone = 0xff;
inline constexpr unsigned rcCodeMapSize = 32;     // legacy rate codes are five bits
inline constexpr uint8_t rcDot11RateMask = 0x7f;  // bit 7 marks a basic rate
inline constexpr unsigned rcSeriesMax = 4;

// Phy kinds of the 11n-family tables: the legacy kinds, then from HT20 up HT20
// single-stream plus a sum of bits: dual stream (1), 40 MHz (2), short guard
// interval (4).
enum class RcPhy : uint32_t {
    Cck = 0,
    Ofdm = 2,
    DoubleRate = 3,
    Ht20 = 4,
    Ht20Dual = 5,
    Ht40 = 6,
    Ht40Dual = 7,
    Ht20Sgi = 8,
    Ht20DualSgi = 9,
    Ht40Sgi = 10,
    Ht40DualSgi = 11,
};
inline constexpr uint32_t rcPhyCount = 12;

namespace htphy {
inline constexpr uint32_t DualStreamBit = 1;
inline constexpr uint32_t Width40Bit = 2;
inline constexpr uint32_t ShortGiBit = 4;

constexpr uint32_t index(RcPhy phy) { return static_cast<uint32_t>(phy); }
constexpr bool isHt(RcPhy phy) { return phy >= RcPhy::Ht20; }
constexpr bool has(RcPhy phy, uint32_t bit) { return isHt(phy) && ((index(phy) - index(RcPhy::Ht20)) & bit) != 0; }
constexpr bool isDual(RcPhy phy) { return has(phy, DualStreamBit); }
constexpr bool is40(RcPhy phy) { return has(phy, Width40Bit); }
constexpr bool isShortGi(RcPhy phy) { return has(phy, ShortGiBit); }
} // namespace htphy

// A legacy retry schedule: the tries of series 0, then tries and row of up to three
// further series (0 tries: the series is not used).
struct RcLegacyStep {
    uint8_t tries;
    uint8_t row;
};
struct RcLegacySchedule {
    uint8_t tries0;
    RcLegacyStep next[rcSeriesMax - 1];
};

struct RcLegacyRow {
    uint32_t valid;           // 1: the row may be chosen; 0: only a schedule names it
    HalPhy phy;
    uint16_t kbps;
    uint16_t userKbps;        // the throughput the choice weighs
    uint8_t rateCode;
    uint8_t shortPreamble;    // OR-ed into the code for short preamble; 0 none
    uint8_t dot11Rate;
    int8_t rssiThreshold;     // a node's start value and floor
    uint8_t thresholdStep;
    uint32_t length4ms;       // largest frame within 4 ms at this rate; 0 not given
    RcLegacySchedule schedule;
};

struct RcLegacyTable {
    uint32_t rowCount;
    uint8_t codeMap[rcCodeMapSize];   // rate code (either preamble) -> first row; rcCodeNone
    RcLegacyRow rows[rcLegacyRowMax];
    uint32_t probeIntervalMs;
    uint32_t agingIntervalMs;
    uint8_t doubleUpRow;
    uint8_t doubleDownRow;
    uint8_t doubleHoldCount;
    uint8_t topNormalRow;
    uint8_t doubleRowCount;
};

// Valid masks of an 11n-family row, by kind of node.
enum class RcNodeMask : uint8_t { DualStream = 0, SingleStream = 1, Stbc = 2 };
inline constexpr unsigned rcNodeMasks = 3;
namespace rcmask {
inline constexpr uint32_t Legacy = 0x1;   // a non-HT association
inline constexpr uint32_t Ht20 = 0x2;
inline constexpr uint32_t Ht40 = 0x4;
} // namespace rcmask

// Same-rate rows, by the width and guard interval a series used.
enum class RcSameRate : uint8_t { Ht20 = 0, Ht40 = 1, Ht20Sgi = 2, Ht40Sgi = 3 };
inline constexpr unsigned rcSameRates = 4;

struct Rc11nRow {
    uint32_t validMask[rcNodeMasks];
    RcPhy phy;
    uint32_t kbps;
    uint32_t userKbps;
    uint8_t rateCode;         // 0x80 + MCS for HT rows
    uint8_t dot11Rate;        // the MCS for HT rows
    int8_t rssiThreshold;
    uint8_t thresholdStep;
    uint8_t sameRate[rcSameRates];
    uint32_t length4ms;
};

struct Rc11nTable {
    uint32_t rowCount;
    Rc11nRow rows[rcRowMax];
    uint32_t probeIntervalMs;
    uint32_t agingIntervalMs;
};

inline constexpr uint8_t rcHtCodeBase = 0x80;
inline constexpr uint8_t rcHtCodeMask = 0x7f;

// The tables of each family, by wireless mode; null where the family has none.
// Slot 0 is the full-rate 11a table; the half- and quarter-rate tables stand apart.
struct RcLegacyTables {
    const RcLegacyTable* byMode[rcModeCount];
    const RcLegacyTable* halfRate;
    const RcLegacyTable* quarterRate;
};
struct Rc11nTables {
    const Rc11nTable* byMode[rcModeCount];
    const Rc11nTable* halfRate;
    const Rc11nTable* quarterRate;
};
const RcLegacyTables& rcLegacyTables();
const Rc11nTables& rc11nTables();

} // namespace zel
