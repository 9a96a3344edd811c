// The HAL rate tables of the qn3300 family, one per wireless mode family. They are
// writable data shared by every adapter: slot 0 completes each once (the rate-code
// map and the ACK durations) before it hands it out.
//
// Rate codes, rates and 802.11 rates are those the rate control's tables of this
// family name row by row; an ACK goes at the highest mandatory rate of the same
// modulation not above the frame's rate.

#include <array>

#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/qn3300/mac.h"
#include "common/lmac/hal/rate_table.h"
#include "common/lmac/hal/regdomain/channel.h"

namespace zel {

namespace {

constexpr uint8_t basic = 0x80;               // 802.11 rate: part of the basic set
constexpr uint8_t shortPreambleCode = 0x04;
constexpr uint8_t htCodeBase = 0x80;

struct Row {
    HalPhy phy;
    uint32_t kbps;
    uint8_t code;
    uint8_t shortPreamble;
    uint8_t dot11;
    uint8_t control;   // row of the ACK rate within its group; the table adds the group's first row
};

constexpr std::array<Row, 4> cck = {{
    {HalPhy::Cck, 1000, 0x1b, 0, basic | 2, 0},
    {HalPhy::Cck, 2000, 0x1a, shortPreambleCode, basic | 4, 1},
    {HalPhy::Cck, 5500, 0x19, shortPreambleCode, basic | 11, 2},
    {HalPhy::Cck, 11000, 0x18, shortPreambleCode, basic | 22, 3},
}};

constexpr std::array<Row, 8> ofdm(HalPhy phy, bool markBasic)
{
    const uint8_t b = markBasic ? basic : 0;
    return {{
        {phy, 6000, 0x0b, 0, static_cast<uint8_t>(b | 12), 0},
        {phy, 9000, 0x0f, 0, 18, 0},
        {phy, 12000, 0x0a, 0, static_cast<uint8_t>(b | 24), 2},
        {phy, 18000, 0x0e, 0, 36, 2},
        {phy, 24000, 0x09, 0, static_cast<uint8_t>(b | 48), 4},
        {phy, 36000, 0x0d, 0, 72, 4},
        {phy, 48000, 0x08, 0, 96, 4},
        {phy, 54000, 0x0c, 0, 108, 4},
    }};
}

// HT20 MCS 0-15, long guard interval. The ACK row is one of the OFDM group's.
constexpr uint32_t htKbps[16] = {6500,  13000, 19500, 26000,  39000,  52000,  58500,  65000,
                                 13000, 26000, 39000, 52000, 78000, 104000, 117000, 130000};
constexpr std::array<Row, 16> ht()
{
    std::array<Row, 16> rows{};
    for (uint8_t mcs = 0; mcs < 16; ++mcs) {
        const uint32_t k = htKbps[mcs];
        const uint8_t ack = k >= 24000 ? 4 : (k >= 12000 ? 2 : 0);
        rows[mcs] = {HalPhy::Ht, k, static_cast<uint8_t>(htCodeBase + mcs), 0, mcs, ack};
    }
    return rows;
}

// The extended-range rows of mode 0x100. Their codes and rates stand in for the
// chip's register reference, which this table does not have.
constexpr std::array<Row, 5> extendedRange = {{
    {HalPhy::ExtendedRange, 250, 0x03, 0, 1, 0},
    {HalPhy::ExtendedRange, 500, 0x07, 0, 1, 0},
    {HalPhy::ExtendedRange, 1000, 0x02, 0, 2, 2},
    {HalPhy::ExtendedRange, 2000, 0x06, 0, 4, 3},
    {HalPhy::ExtendedRange, 3000, 0x01, 0, 6, 3},
}};

// Groups laid end to end; `ackGroup` is the group whose rows an entry's control
// rate indexes (-1: its own group).
struct Group {
    const Row* rows;
    uint32_t count;
    int ackGroup;
};

template <size_t N>
constexpr HalRateTable build(const std::array<Group, N>& groups)
{
    HalRateTable t{};
    uint32_t first[N] = {};
    uint32_t n = 0;
    for (size_t g = 0; g < N; ++g) {
        first[g] = n;
        n += groups[g].count;
    }
    t.rateCount = static_cast<int32_t>(n);
    n = 0;
    for (size_t g = 0; g < N; ++g) {
        const uint32_t base = first[groups[g].ackGroup < 0 ? g : static_cast<size_t>(groups[g].ackGroup)];
        for (uint32_t i = 0; i < groups[g].count; ++i, ++n) {
            const Row& r = groups[g].rows[i];
            t.info[n] = {.valid = true,
                         .phy = r.phy,
                         .rateKbps = r.kbps,
                         .rateCode = r.code,
                         .shortPreamble = r.shortPreamble,
                         .dot11Rate = r.dot11,
                         .controlRate = static_cast<uint8_t>(base + r.control),
                         .ackDurationLong = 0,
                         .ackDurationShort = 0};
        }
    }
    return t;
}

constexpr auto ofdm11a = ofdm(HalPhy::Ofdm, true);
constexpr auto ofdmDouble = ofdm(HalPhy::DoubleRate, true);
constexpr auto ofdm11g = ofdm(HalPhy::Ofdm, false);
constexpr auto ht20 = ht();

constinit HalRateTable table11a = build(std::array<Group, 1>{{{ofdm11a.data(), 8, -1}}});
constinit HalRateTable tableDouble = build(std::array<Group, 1>{{{ofdmDouble.data(), 8, -1}}});
constinit HalRateTable table11b = build(std::array<Group, 1>{{{cck.data(), 4, -1}}});
constinit HalRateTable table11g = build(std::array<Group, 2>{{{cck.data(), 4, -1}, {ofdm11g.data(), 8, -1}}});
constinit HalRateTable tableExtended =
    build(std::array<Group, 2>{{{ofdm11a.data(), 8, -1}, {extendedRange.data(), 5, 0}}});
constinit HalRateTable table11ng =
    build(std::array<Group, 3>{{{cck.data(), 4, -1}, {ofdm11g.data(), 8, -1}, {ht20.data(), 16, 1}}});
constinit HalRateTable table11na = build(std::array<Group, 2>{{{ofdm11a.data(), 8, -1}, {ht20.data(), 16, 0}}});

HalRateTable* tableFor(HalMode mode)
{
    switch (mode) {
    case HalMode::A:
        return &table11a;
    case HalMode::DoubleRate5Static:
    case HalMode::DoubleRate2:
        return &tableDouble;
    case HalMode::B:
        return &table11b;
    case HalMode::G:
        return &table11g;
    case HalMode::ExtendedRange:
        return &tableExtended;
    case HalMode::NgHt20:
    case HalMode::NgHt40Above:
    case HalMode::NgHt40Below:
        return &table11ng;
    case HalMode::NaHt20:
    case HalMode::NaHt40Above:
    case HalMode::NaHt40Below:
        return &table11na;
    default:
        return nullptr;
    }
}

} // namespace

const HalRateTable* qn3300GetRateTable(HalState* hal, HalMode mode)
{
    HalRateTable* table = tableFor(mode);
    if (table != nullptr)
        halRateTableInit(hal, table);
    return table;
}

} // namespace zel
