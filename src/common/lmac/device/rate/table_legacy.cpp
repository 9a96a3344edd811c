// The rate tables of the older chip family. A schedule names its rows directly;
// the code map (rate code, either preamble, to the first row with that code) is
// built with the table, so the tables need no start-up work.

#include <array>
#include <cstddef>

#include "common/lmac/device/rate/rate_table.h"

namespace zel {

namespace {

constexpr uint8_t shortPreambleBit = 0x04;
constexpr uint32_t intervalMs = 50;
constexpr uint32_t intervalMsSlow = 100;

struct Row {
    HalPhy phy;
    uint32_t valid;
    uint16_t kbps;
    uint16_t userKbps;
    uint8_t code;
    uint8_t shortPreamble;
    uint8_t dot11;
    int8_t threshold;
    uint8_t step;
    uint32_t length4ms;
    RcLegacySchedule schedule;
};

struct Params {
    uint32_t agingIntervalMs;
    uint8_t doubleUpRow;
    uint8_t doubleDownRow;
    uint8_t doubleHoldCount;
    uint8_t topNormalRow;
    uint8_t doubleRowCount;
};

constexpr void mapCode(RcLegacyTable& t, uint8_t code, uint8_t row)
{
    if (code < rcCodeMapSize && t.codeMap[code] == rcCodeNone)
        t.codeMap[code] = row;
}

template <std::size_t N>
constexpr RcLegacyTable build(const std::array<Row, N>& rows, Params p)
{
    RcLegacyTable t{};
    t.rowCount = N;
    t.agingIntervalMs = p.agingIntervalMs;
    t.doubleUpRow = p.doubleUpRow;
    t.doubleDownRow = p.doubleDownRow;
    t.doubleHoldCount = p.doubleHoldCount;
    t.topNormalRow = p.topNormalRow;
    t.doubleRowCount = p.doubleRowCount;
    for (uint8_t& entry : t.codeMap)
        entry = rcCodeNone;
    for (uint8_t i = 0; i < N; ++i) {
        const Row& r = rows[i];
        t.rows[i] = {.valid = r.valid,
                     .phy = r.phy,
                     .kbps = r.kbps,
                     .userKbps = r.userKbps,
                     .rateCode = r.code,
                     .shortPreamble = r.shortPreamble,
                     .dot11Rate = r.dot11,
                     .rssiThreshold = r.threshold,
                     .thresholdStep = r.step,
                     .length4ms = r.length4ms,
                     .schedule = r.schedule};
        mapCode(t, r.code, i);
        mapCode(t, static_cast<uint8_t>(r.code | r.shortPreamble), i);
    }
    return t;
}

// Schedules: tries of series 0, then (tries, row) of the further series.
constexpr RcLegacySchedule s(uint8_t t0) { return {t0, {}}; }
constexpr RcLegacySchedule s(uint8_t t0, uint8_t t1, uint8_t r1) { return {t0, {{t1, r1}}}; }
constexpr RcLegacySchedule s(uint8_t t0, uint8_t t1, uint8_t r1, uint8_t t2, uint8_t r2)
{
    return {t0, {{t1, r1}, {t2, r2}}};
}
constexpr RcLegacySchedule s(uint8_t t0, uint8_t t1, uint8_t r1, uint8_t t2, uint8_t r2, uint8_t t3, uint8_t r3)
{
    return {t0, {{t1, r1}, {t2, r2}, {t3, r3}}};
}

constexpr uint8_t ofdmCodes[8] = {0x0b, 0x0f, 0x0a, 0x0e, 0x09, 0x0d, 0x08, 0x0c};
constexpr uint8_t ofdmDot11[8] = {12, 18, 24, 36, 48, 72, 96, 108};
constexpr int8_t ofdmThr[8] = {2, 3, 4, 6, 10, 14, 19, 23};
constexpr uint8_t ofdmSteps[8] = {1, 1, 2, 2, 3, 3, 3, 3};
constexpr RcLegacySchedule ofdmSchedules[8] = {
    s(3, 3, 0),          s(4, 3, 0, 4, 0),    s(4, 3, 0, 4, 0),    s(4, 3, 2, 4, 0, 2, 0),
    s(4, 3, 3, 4, 2, 2, 0), s(4, 3, 4, 4, 3, 2, 0), s(4, 3, 5, 4, 4, 2, 2), s(4, 3, 6, 4, 5, 2, 4),
};

// The eight OFDM rows of an 11a table; divisor 1, 2 or 4 for full, half and quarter rate.
struct OfdmSet {
    HalPhy phy;
    uint16_t divisor;
    uint16_t userKbps[8];
    uint32_t length4ms[8];
};

template <std::size_t N>
constexpr void ofdmInto(std::array<Row, N>& rows, std::size_t first, const OfdmSet& set)
{
    constexpr uint16_t kbps[8] = {6000, 9000, 12000, 18000, 24000, 36000, 48000, 54000};
    for (std::size_t i = 0; i < 8; ++i)
        rows[first + i] = {set.phy,
                           1,
                           static_cast<uint16_t>(kbps[i] / set.divisor),
                           set.userKbps[i],
                           ofdmCodes[i],
                           0,
                           static_cast<uint8_t>(ofdmDot11[i] / set.divisor),
                           ofdmThr[i],
                           ofdmSteps[i],
                           set.length4ms[i],
                           ofdmSchedules[i]};
}

constexpr OfdmSet full{HalPhy::Ofdm, 1, {5400, 7800, 10000, 13900, 17300, 23000, 27400, 29300},
                       {2970, 4456, 5943, 8916, 11889, 17835, 23781, 26754}};
constexpr OfdmSet doubled{HalPhy::DoubleRate, 1, {10600, 15600, 19400, 26900, 33200, 43600, 51300, 55100},
                          {2970, 4456, 5943, 8916, 11889, 17835, 23781, 26754}};
constexpr OfdmSet half{HalPhy::Ofdm, 2, {2700, 3900, 5000, 6950, 8650, 11500, 13700, 14650},
                       {1470, 2206, 2943, 4416, 5889, 8835, 11781, 13254}};
constexpr OfdmSet quarter{HalPhy::Ofdm, 4, {1350, 1950, 2500, 3475, 4325, 5750, 6850, 7325},
                          {720, 1081, 1443, 2166, 2889, 4335, 5781, 6504}};

constexpr std::array<Row, 16> rows11a()
{
    std::array<Row, 16> rows{};
    ofdmInto(rows, 0, full);
    ofdmInto(rows, 8, doubled);
    return rows;
}
template <const OfdmSet& Set>
constexpr std::array<Row, 8> rowsNarrow()
{
    std::array<Row, 8> rows{};
    ofdmInto(rows, 0, Set);
    return rows;
}

constexpr HalPhy C = HalPhy::Cck;
constexpr HalPhy O = HalPhy::Ofdm;
constexpr HalPhy D = HalPhy::DoubleRate;
constexpr HalPhy X = HalPhy::ExtendedRange;
constexpr uint8_t P = shortPreambleBit;

constexpr std::array<Row, 19> rows11g{{
    {C, 1, 1000, 900, 0x1b, 0, 2, 0, 1, 0, s(3, 3, 0)},
    {C, 1, 2000, 1900, 0x1a, P, 4, 1, 1, 0, s(4, 3, 0, 4, 0)},
    {C, 1, 5500, 4900, 0x19, P, 11, 2, 2, 0, s(4, 3, 1, 4, 0, 2, 0)},
    {C, 1, 11000, 8100, 0x18, P, 22, 3, 2, 0, s(4, 3, 2, 4, 1, 2, 0)},
    {O, 0, 6000, 5400, 0x0b, 0, 12, 2, 1, 0, s(4, 3, 2, 4, 1, 2, 0)},
    {O, 0, 9000, 7800, 0x0f, 0, 18, 3, 1, 0, s(4, 3, 4, 4, 2, 2, 0)},
    {O, 1, 12000, 10100, 0x0a, 0, 24, 4, 1, 0, s(4, 3, 3, 4, 2, 2, 0)},
    {O, 1, 18000, 14100, 0x0e, 0, 36, 6, 2, 0, s(4, 3, 6, 4, 3, 2, 0)},
    {O, 1, 24000, 17700, 0x09, 0, 48, 10, 3, 0, s(4, 3, 7, 4, 6, 2, 0)},
    {O, 1, 36000, 23700, 0x0d, 0, 72, 14, 3, 0, s(4, 3, 8, 4, 7, 2, 0)},
    {O, 1, 48000, 27400, 0x08, 0, 96, 20, 3, 0, s(4, 3, 9, 4, 8, 2, 0)},
    {O, 1, 54000, 30900, 0x0c, 0, 108, 23, 3, 0, s(4, 3, 10, 4, 9, 2, 0)},
    {D, 1, 6000, 10600, 0x0b, 0, 12, 2, 1, 0, s(3, 3, 4)},
    {D, 1, 12000, 19400, 0x0a, 0, 24, 4, 1, 0, s(4, 3, 4, 4, 4)},
    {D, 1, 18000, 26900, 0x0e, 0, 36, 6, 2, 0, s(4, 3, 6, 4, 4, 2, 4)},
    {D, 1, 24000, 33200, 0x09, 0, 48, 10, 3, 0, s(4, 3, 7, 4, 6, 2, 4)},
    {D, 1, 36000, 43600, 0x0d, 0, 72, 14, 3, 0, s(4, 3, 8, 4, 7, 2, 4)},
    {D, 1, 48000, 51300, 0x08, 0, 96, 19, 3, 0, s(4, 3, 9, 4, 8, 2, 6)},
    {D, 1, 54000, 55100, 0x0c, 0, 108, 23, 3, 0, s(4, 3, 10, 4, 9, 2, 8)},
}};

constexpr std::array<Row, 4> rows11b{{
    {C, 1, 1000, 900, 0x1b, 0, 2, 0, 1, 0, s(3, 3, 0)},
    {C, 1, 2000, 1800, 0x1a, P, 4, 1, 1, 0, s(4, 3, 0, 4, 0)},
    {C, 1, 5500, 4300, 0x19, P, 11, 2, 2, 0, s(4, 3, 1, 4, 0, 2, 0)},
    {C, 1, 11000, 7100, 0x18, P, 22, 4, 100, 0, s(4, 3, 2, 4, 1, 2, 0)},
}};

constexpr std::array<Row, 13> rowsExtended{{
    {X, 1, 250, 200, 0x03, 0, 1, -9, 1, 0, s(3, 3, 0)},
    {X, 1, 500, 400, 0x07, 0, 1, -8, 4, 0, s(3, 3, 0)},
    {X, 1, 1000, 900, 0x02, 0, 2, -4, 2, 0, s(4, 3, 1, 4, 0)},
    {X, 1, 2000, 1800, 0x06, 0, 4, -2, 1, 0, s(4, 3, 2, 4, 1, 2, 0)},
    {X, 1, 3000, 2700, 0x01, 0, 6, -1, 1, 0, s(4, 3, 2, 4, 1, 2, 0)},
    {O, 1, 6000, 5400, 0x0b, 0, 12, 2, 1, 0, s(4, 3, 3, 4, 2, 2, 1)},
    {O, 1, 9000, 7800, 0x0f, 0, 18, 3, 1, 0, s(4, 3, 5, 4, 4, 2, 2)},
    {O, 1, 12000, 10000, 0x0a, 0, 24, 4, 2, 0, s(4, 3, 5, 4, 4, 2, 2)},
    {O, 1, 18000, 13900, 0x0e, 0, 36, 6, 2, 0, s(4, 3, 7, 4, 5, 2, 4)},
    {O, 1, 24000, 17300, 0x09, 0, 48, 10, 3, 0, s(4, 3, 8, 4, 7, 2, 5)},
    {O, 1, 36000, 23000, 0x0d, 0, 72, 14, 3, 0, s(4, 3, 9, 4, 8, 2, 5)},
    {O, 1, 48000, 27400, 0x08, 0, 96, 19, 3, 0, s(4, 3, 10, 4, 9, 2, 7)},
    {O, 1, 54000, 29300, 0x0c, 0, 108, 23, 3, 0, s(4, 3, 11, 4, 10, 2, 9)},
}};

constexpr RcLegacyTable table11a = build(rows11a(), {intervalMs, 5, 11, 50, 7, 8});
constexpr RcLegacyTable table11aHalf = build(rowsNarrow<half>(), {intervalMs, 0, 0, 0, 7, 0});
constexpr RcLegacyTable table11aQuarter = build(rowsNarrow<quarter>(), {intervalMs, 0, 0, 0, 7, 0});
constexpr RcLegacyTable table11g = build(rows11g, {intervalMs, 9, 14, 50, 11, 7});
constexpr RcLegacyTable table11b = build(rows11b, {intervalMsSlow, 0, 0, 0, 3, 0});
constexpr RcLegacyTable tableExtended = build(rowsExtended, {intervalMsSlow, 0, 0, 0, 12, 0});

constexpr RcLegacyTables tables{
    .byMode = {&table11a, &table11b, &table11g, &table11a, &table11g, nullptr, nullptr, nullptr, nullptr, nullptr,
               nullptr, &tableExtended},
    .halfRate = &table11aHalf,
    .quarterRate = &table11aQuarter,
};

} // namespace

const RcLegacyTables& rcLegacyTables() { return tables; }

} // namespace zel
