// The HAL rate tables of the older family, one per wireless mode. They are writable
// data shared by every adapter: slot 0 completes each once (the rate-code map and
// the ACK durations) before it hands it out.

#include <iterator>
#include <array>
#include <cstddef>

#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/qn2200/mac.h"
#include "common/lmac/hal/rate_table.h"
#include "common/lmac/hal/regdomain/channel.h"

namespace zel {

namespace {

constexpr uint8_t spc = 0x04;   // short-preamble code

struct Row {
    HalPhy phy;
    uint32_t kbps;
    uint8_t code;
    uint8_t dot11;
    uint8_t control;   // row of the ACK rate
    uint8_t shortPreamble = 0;
    bool valid = true;
};

template <size_t N>
constexpr HalRateTable build(const std::array<Row, N>& rows)
{
    HalRateTable t{};
    t.rateCount = static_cast<int32_t>(N);
    for (size_t i = 0; i < N; ++i) {
        const Row& r = rows[i];
        t.info[i] = {.valid = r.valid,
                     .phy = r.phy,
                     .rateKbps = r.kbps,
                     .rateCode = r.code,
                     .shortPreamble = r.shortPreamble,
                     .dot11Rate = r.dot11,
                     .controlRate = r.control,
                     .ackDurationLong = 0,
                     .ackDurationShort = 0};
    }
    return t;
}

constexpr HalPhy O = HalPhy::Ofdm;
constexpr HalPhy C = HalPhy::Cck;
constexpr HalPhy D = HalPhy::DoubleRate;
constexpr HalPhy X = HalPhy::ExtendedRange;

constexpr uint8_t codes[8] = {0x0b, 0x0f, 0x0a, 0x0e, 0x09, 0x0d, 0x08, 0x0c};
constexpr uint8_t controls[8] = {0, 0, 2, 2, 4, 4, 4, 4};

constexpr std::array<Row, 8> ofdmRows(HalPhy phy, const uint32_t (&kbps)[8], const uint8_t (&dot11)[8])
{
    std::array<Row, 8> rows{};
    for (size_t i = 0; i < 8; ++i)
        rows[i] = {phy, kbps[i], codes[i], dot11[i], controls[i]};
    return rows;
}

constexpr uint32_t kbpsFull[8] = {6000, 9000, 12000, 18000, 24000, 36000, 48000, 54000};
constexpr uint32_t kbpsHalf[8] = {3000, 4500, 6000, 9000, 12000, 18000, 24000, 27000};
constexpr uint32_t kbpsQuarter[8] = {1500, 2250, 3000, 4500, 6000, 9000, 12000, 13500};
constexpr uint8_t dot11Full[8] = {0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c};
constexpr uint8_t dot11Half[8] = {0x86, 0x09, 0x8c, 0x12, 0x98, 0x24, 0x30, 0x36};
constexpr uint8_t dot11Quarter[8] = {0x83, 0x04, 0x86, 0x09, 0x8c, 0x12, 0x18, 0x1b};

constinit HalRateTable table11a = build(ofdmRows(O, kbpsFull, dot11Full));
constinit HalRateTable tableHalf = build(ofdmRows(O, kbpsHalf, dot11Half));
constinit HalRateTable tableQuarter = build(ofdmRows(O, kbpsQuarter, dot11Quarter));
constinit HalRateTable tableDouble5 = build(ofdmRows(D, kbpsFull, dot11Full));
constinit HalRateTable tableDouble2 = build(std::array<Row, 7>{{
    {D, 6000, 0x0b, 0x8c, 0}, {D, 12000, 0x0a, 0x98, 2}, {D, 18000, 0x0e, 0x24, 2}, {D, 24000, 0x09, 0xb0, 3},
    {D, 36000, 0x0d, 0x48, 3}, {D, 48000, 0x08, 0x60, 3}, {D, 54000, 0x0c, 0x6c, 3},
}});
constinit HalRateTable table11b = build(std::array<Row, 4>{{
    {C, 1000, 0x1b, 0x82, 0}, {C, 2000, 0x1a, 0x84, 1, spc}, {C, 5500, 0x19, 0x8b, 1, spc},
    {C, 11000, 0x18, 0x96, 1, spc},
}});
constinit HalRateTable table11g = build(std::array<Row, 12>{{
    {C, 1000, 0x1b, 0x82, 0}, {C, 2000, 0x1a, 0x84, 1, spc}, {C, 5500, 0x19, 0x8b, 2, spc},
    {C, 11000, 0x18, 0x96, 3, spc}, {O, 6000, 0x0b, 0x0c, 4, 0, false}, {O, 9000, 0x0f, 0x12, 4, 0, false},
    {O, 12000, 0x0a, 0x18, 6}, {O, 18000, 0x0e, 0x24, 6}, {O, 24000, 0x09, 0x30, 8}, {O, 36000, 0x0d, 0x48, 8},
    {O, 48000, 0x08, 0x60, 8}, {O, 54000, 0x0c, 0x6c, 8},
}});
constinit HalRateTable tableExtended = build(std::array<Row, 13>{{
    {X, 250, 0x03, 0x81, 0}, {X, 500, 0x07, 0x81, 0}, {X, 1000, 0x02, 0x82, 1}, {X, 2000, 0x06, 0x84, 2},
    {X, 3000, 0x01, 0x86, 3}, {O, 6000, 0x0b, 0x8c, 4}, {O, 9000, 0x0f, 0x12, 4}, {O, 12000, 0x0a, 0x98, 6},
    {O, 18000, 0x0e, 0x24, 6}, {O, 24000, 0x09, 0x30, 8}, {O, 36000, 0x0d, 0x48, 8}, {O, 48000, 0x08, 0x60, 8},
    {O, 54000, 0x0c, 0x6c, 8},
}});

HalRateTable* tableFor(const HalState* hal, HalMode mode)
{
    const HalChannel* current = hal->channels.current;
    switch (mode) {
    case HalMode::A:
        if (current != nullptr && (current->channelFlags & halchan::HalfRate) != 0)
            return &tableHalf;
        if (current != nullptr && (current->channelFlags & halchan::QuarterRate) != 0)
            return &tableQuarter;
        return &table11a;
    case HalMode::DoubleRate5Static: return &tableDouble5;
    case HalMode::B: return &table11b;
    case HalMode::G: return &table11g;
    case HalMode::DoubleRate2: return &tableDouble2;
    case HalMode::ExtendedRange: return &tableExtended;
    case HalMode::HalfRate: return &tableHalf;
    case HalMode::QuarterRate: return &tableQuarter;
    default: return nullptr;
    }
}

} // namespace

const HalRateTable* qn2200GetRateTable(HalState* hal, HalMode mode)
{
    HalRateTable* table = tableFor(hal, mode);
    if (table != nullptr)
        halRateTableInit(hal, table);
    return table;
}

} // namespace zel
