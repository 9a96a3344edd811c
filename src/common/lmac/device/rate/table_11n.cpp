// The rate tables of the 11n family. The HT tables share their rows: 11ng is the
// 11na table behind the four CCK rates, with a few rows tuned for 2.4 GHz.

#include <array>
#include <cstddef>

#include "common/lmac/device/rate/rate_table.h"

namespace zel {

namespace {

constexpr uint32_t intervalMs = 50;
constexpr uint32_t intervalMs11b = 100;
constexpr uint8_t htStep = 3;

constexpr uint8_t ofdmCodes[8] = {0x0b, 0x0f, 0x0a, 0x0e, 0x09, 0x0d, 0x08, 0x0c};
constexpr uint8_t ofdmDot11[8] = {12, 18, 24, 36, 48, 72, 96, 108};
constexpr uint8_t cckCodes[4] = {0x1b, 0x1a, 0x19, 0x18};
constexpr uint8_t cckDot11[4] = {2, 4, 11, 22};

// One mask triple: dual-stream, single-stream, space-time block coding nodes.
struct Masks {
    uint32_t dual, single, stbc;
};

constexpr Rc11nRow legacyRow(RcPhy phy, uint32_t kbps, uint32_t userKbps, uint8_t code, uint8_t dot11,
                             int8_t threshold, uint8_t step, Masks m, uint8_t self, bool selfEverywhere)
{
    const uint8_t other = selfEverywhere ? self : 0;
    return {.validMask = {m.dual, m.single, m.stbc},
            .phy = phy,
            .kbps = kbps,
            .userKbps = userKbps,
            .rateCode = code,
            .dot11Rate = dot11,
            .rssiThreshold = threshold,
            .thresholdStep = step,
            .sameRate = {self, other, other, other},
            .length4ms = 0};
}

// A group of eight HT rows of one phy kind.
struct HtGroup {
    RcPhy phy;
    uint8_t firstMcs;
    uint32_t kbps[8];
    uint32_t userKbps[8];
    uint32_t length4ms[8];
};

constexpr int8_t htThresholds[8] = {2, 4, 6, 10, 14, 20, 23, 25};

constexpr HtGroup ht20Single{RcPhy::Ht20, 0,
                             {6500, 13000, 19500, 26000, 39000, 52000, 58500, 65000},
                             {6400, 12700, 18800, 25000, 36700, 48100, 53500, 59000},
                             {3216, 6434, 9650, 12868, 19304, 25740, 28956, 32180}};
constexpr HtGroup ht20Dual{RcPhy::Ht20Dual, 8,
                           {13000, 26000, 39000, 52000, 78000, 104000, 117000, 130000},
                           {12700, 24800, 36600, 48100, 69500, 89500, 98900, 108300},
                           {6430, 12860, 19300, 25736, 38600, 51472, 57890, 64320}};
constexpr HtGroup ht40Single{RcPhy::Ht40, 0,
                             {13500, 27500, 40500, 54000, 81500, 108000, 121500, 135000},
                             {13200, 25900, 38600, 49800, 72200, 92900, 102700, 112000},
                             {6684, 13368, 20052, 26738, 40104, 53476, 60156, 66840}};
constexpr HtGroup ht40Dual{RcPhy::Ht40Dual, 8,
                           {27000, 54000, 81000, 108000, 162000, 216000, 243000, 270000},
                           {25800, 49800, 71900, 92500, 130300, 162800, 178200, 192100},
                           {13360, 26720, 40080, 53440, 80160, 106880, 120240, 133600}};

// The masks of MCS k within a group, by width bit w (rcmask::Ht20 or Ht40).
constexpr Masks singleStreamMasks(unsigned k, uint32_t w)
{
    if (k <= 4)
        return {w, w, w};
    if (k <= 6)
        return {0, w, w};
    return {0, w, 0};
}
constexpr Masks dualStreamMasks(unsigned k, uint32_t w)
{
    if (k <= 2)
        return {0, 0, 0};
    if (k == 3)
        return {w, 0, 0};
    return {w, 0, w};
}

constexpr Rc11nRow htRow(const HtGroup& g, unsigned k, Masks m, std::array<uint8_t, 4> same)
{
    const auto mcs = static_cast<uint8_t>(g.firstMcs + k);
    return {.validMask = {m.dual, m.single, m.stbc},
            .phy = g.phy,
            .kbps = g.kbps[k],
            .userKbps = g.userKbps[k],
            .rateCode = static_cast<uint8_t>(rcHtCodeBase + mcs),
            .dot11Rate = mcs,
            .rssiThreshold = htThresholds[k],
            .thresholdStep = htStep,
            .sameRate = {same[0], same[1], same[2], same[3]},
            .length4ms = g.length4ms[k]};
}

// Row numbers of the 11na table.
constexpr uint8_t naHt20Single = 8;
constexpr uint8_t naHt20Dual = 16;
constexpr uint8_t naHt40Single = 24;
constexpr uint8_t naHt40SingleSgi = 32;
constexpr uint8_t naHt40Dual = 33;
constexpr uint8_t naHt40DualSgi = 41;
constexpr uint32_t naRows = 42;

constexpr Rc11nTable build11na()
{
    Rc11nTable t{};
    t.rowCount = naRows;
    t.probeIntervalMs = intervalMs;
    t.agingIntervalMs = intervalMs;
    constexpr uint32_t user[8] = {5400, 7800, 10000, 13900, 17300, 23000, 27400, 29300};
    constexpr int8_t thr[8] = {2, 3, 4, 6, 10, 14, 20, 23};
    constexpr uint8_t steps[8] = {1, 1, 2, 2, 3, 3, 3, 3};
    constexpr uint32_t kbps[8] = {6000, 9000, 12000, 18000, 24000, 36000, 48000, 54000};
    for (uint8_t i = 0; i < 8; ++i)
        t.rows[i] = legacyRow(RcPhy::Ofdm, kbps[i], user[i], ofdmCodes[i], ofdmDot11[i], thr[i], steps[i],
                              {rcmask::Legacy, rcmask::Legacy, rcmask::Legacy}, i, true);
    for (uint8_t k = 0; k < 8; ++k) {
        const auto s20 = static_cast<uint8_t>(naHt20Single + k);
        const auto s40 = static_cast<uint8_t>(naHt40Single + k);
        const auto d20 = static_cast<uint8_t>(naHt20Dual + k);
        const auto d40 = static_cast<uint8_t>(naHt40Dual + k);
        const bool top = k == 7;
        t.rows[s20] = htRow(ht20Single, k, singleStreamMasks(k, rcmask::Ht20),
                            {s20, s40, s20, top ? naHt40SingleSgi : s40});
        t.rows[d20] = htRow(ht20Dual, k, dualStreamMasks(k, rcmask::Ht20),
                            {d20, d40, d20, top ? naHt40DualSgi : d40});
        t.rows[s40] = htRow(ht40Single, k, singleStreamMasks(k, rcmask::Ht40),
                            {s20, s40, top ? naHt40SingleSgi : s40, top ? naHt40SingleSgi : s40});
        t.rows[d40] = htRow(ht40Dual, k, dualStreamMasks(k, rcmask::Ht40),
                            {d20, d40, top ? naHt40DualSgi : d40, top ? naHt40DualSgi : d40});
    }
    constexpr uint8_t s20Top = naHt20Single + 7;
    constexpr uint8_t s40Top = naHt40Single + 7;
    constexpr uint8_t d20Top = naHt20Dual + 7;
    constexpr uint8_t d40Top = naHt40Dual + 7;
    t.rows[naHt40SingleSgi] = {.validMask = {0, rcmask::Ht40, 0},
                               .phy = RcPhy::Ht40Sgi,
                               .kbps = 150000,
                               .userKbps = 122000,
                               .rateCode = rcHtCodeBase + 7,
                               .dot11Rate = 7,
                               .rssiThreshold = 25,
                               .thresholdStep = htStep,
                               .sameRate = {s20Top, s40Top, naHt40SingleSgi, naHt40SingleSgi},
                               .length4ms = 74200};
    t.rows[naHt40DualSgi] = {.validMask = {rcmask::Ht40, 0, rcmask::Ht40},
                             .phy = RcPhy::Ht40DualSgi,
                             .kbps = 300000,
                             .userKbps = 207000,
                             .rateCode = rcHtCodeBase + 15,
                             .dot11Rate = 15,
                             .rssiThreshold = 25,
                             .thresholdStep = htStep,
                             .sameRate = {d20Top, d40Top, naHt40DualSgi, naHt40DualSgi},
                             .length4ms = 148400};
    return t;
}

constexpr Rc11nTable table11na = build11na();

constexpr uint8_t ngHtOffset = 4;   // the 11na HT rows sit four rows later in 11ng
constexpr uint8_t ngHt20Mcs0 = 12;
constexpr uint8_t ngHt40Mcs7 = 35;
constexpr uint8_t ngHt40Mcs15 = 44;
constexpr uint8_t ngHt20Mcs14 = 26;

constexpr Rc11nTable build11ng()
{
    Rc11nTable t{};
    t.rowCount = naRows + ngHtOffset;
    t.probeIntervalMs = intervalMs;
    t.agingIntervalMs = intervalMs;
    constexpr uint32_t cckKbps[4] = {1000, 2000, 5500, 11000};
    constexpr uint32_t cckUser[4] = {900, 1900, 4900, 8100};
    constexpr int8_t cckThr[4] = {0, 1, 2, 3};
    constexpr uint8_t cckSteps[4] = {1, 1, 2, 2};
    constexpr uint32_t all = rcmask::Legacy | rcmask::Ht20 | rcmask::Ht40;
    for (uint8_t i = 0; i < 4; ++i)
        t.rows[i] = legacyRow(RcPhy::Cck, cckKbps[i], cckUser[i], cckCodes[i], cckDot11[i], cckThr[i], cckSteps[i],
                              {all, all, all}, i, false);
    constexpr uint32_t user[8] = {5400, 7800, 10100, 14100, 17700, 23700, 27400, 30900};
    constexpr int8_t thr[8] = {2, 3, 4, 6, 10, 14, 20, 23};
    constexpr uint8_t steps[8] = {1, 1, 1, 2, 3, 3, 3, 3};
    for (uint8_t i = 0; i < 8; ++i) {
        const uint32_t m = i < 2 ? 0 : rcmask::Legacy;   // 6 and 9 Mbps are not chosen on 2.4 GHz
        const auto row = static_cast<uint8_t>(ngHtOffset + i);
        t.rows[row] = legacyRow(RcPhy::Ofdm, table11na.rows[i].kbps, user[i], ofdmCodes[i], ofdmDot11[i], thr[i],
                                steps[i], {m, m, m}, row, true);
    }
    for (uint32_t r = naHt20Single; r < naRows; ++r) {
        Rc11nRow row = table11na.rows[r];
        for (uint8_t& same : row.sameRate)
            same = static_cast<uint8_t>(same + ngHtOffset);
        t.rows[r + ngHtOffset] = row;
    }
    t.rows[ngHt20Mcs0].validMask[0] = t.rows[ngHt20Mcs0].validMask[1] = t.rows[ngHt20Mcs0].validMask[2] = 0;
    t.rows[ngHt40Mcs7].rssiThreshold = 23;
    t.rows[ngHt40Mcs15].rssiThreshold = 23;
    t.rows[ngHt20Mcs14].sameRate[static_cast<unsigned>(RcSameRate::Ht40Sgi)] = ngHt40Mcs15;
    return t;
}

// The tables of the legacy modes: masks 1/1/0 unless a row says otherwise.
struct PlainRow {
    uint32_t kbps;
    uint32_t userKbps;
    uint8_t code;
    uint8_t dot11;
    int8_t threshold;
    uint8_t step;
    RcPhy phy;
    bool chosen;   // false: masks 0/0/0
};

template <std::size_t N>
constexpr Rc11nTable buildPlain(const std::array<PlainRow, N>& rows, uint32_t interval)
{
    Rc11nTable t{};
    t.rowCount = N;
    t.probeIntervalMs = interval;
    t.agingIntervalMs = interval;
    for (uint8_t i = 0; i < N; ++i) {
        const PlainRow& r = rows[i];
        const Masks m = r.chosen ? Masks{rcmask::Legacy, rcmask::Legacy, 0} : Masks{0, 0, 0};
        t.rows[i] = legacyRow(r.phy, r.kbps, r.userKbps, r.code, r.dot11, r.threshold, r.step, m, i, false);
    }
    return t;
}

constexpr uint32_t user11a[8] = {5400, 7800, 10000, 13900, 17300, 23000, 27400, 29300};
constexpr int8_t thr11a[8] = {2, 3, 4, 6, 10, 14, 19, 23};
constexpr uint8_t steps11a[8] = {1, 1, 2, 2, 3, 3, 3, 3};

// The eight OFDM rates scaled: full rate 1, half rate 2, quarter rate 4. The user
// rates of the narrow channels are given apart, as they do not scale exactly.
constexpr std::array<PlainRow, 8> ofdmRows(RcPhy phy, uint32_t divisor, const uint32_t (&user)[8],
                                           const int8_t (&thr)[8])
{
    constexpr uint32_t kbps[8] = {6000, 9000, 12000, 18000, 24000, 36000, 48000, 54000};
    std::array<PlainRow, 8> rows{};
    for (unsigned i = 0; i < 8; ++i)
        rows[i] = {kbps[i] / divisor, user[i], ofdmCodes[i], static_cast<uint8_t>(ofdmDot11[i] / divisor), thr[i],
                   steps11a[i], phy, true};
    return rows;
}

constexpr uint32_t userHalf[8] = {2700, 3900, 5000, 6950, 8650, 11500, 13700, 14650};
constexpr uint32_t userQuarter[8] = {1350, 1950, 2500, 3475, 4325, 5750, 6850, 7325};
constexpr int8_t thrDouble[8] = {2, 4, 7, 9, 14, 17, 22, 26};

constexpr std::array<PlainRow, 12> rows11g()
{
    constexpr uint32_t user[12] = {900, 1900, 4900, 8100, 5400, 7800, 10000, 13900, 17300, 23000, 27400, 29300};
    constexpr int8_t thr[12] = {0, 1, 2, 3, 2, 3, 4, 6, 10, 14, 19, 23};
    constexpr uint8_t steps[12] = {1, 1, 2, 2, 1, 1, 1, 2, 3, 3, 3, 3};
    constexpr uint32_t cckKbps[4] = {1000, 2000, 5500, 11000};
    const auto ofdm = ofdmRows(RcPhy::Ofdm, 1, user11a, thr11a);
    std::array<PlainRow, 12> rows{};
    for (unsigned i = 0; i < 12; ++i) {
        if (i < 4)
            rows[i] = {cckKbps[i], user[i], cckCodes[i], cckDot11[i], thr[i], steps[i], RcPhy::Cck, true};
        else
            rows[i] = {ofdm[i - 4].kbps, user[i], ofdm[i - 4].code, ofdm[i - 4].dot11, thr[i], steps[i],
                       RcPhy::Ofdm, i >= 6};
    }
    return rows;
}

constexpr std::array<PlainRow, 4> rows11b{{
    {1000, 900, 0x1b, 2, 0, 1, RcPhy::Cck, true},
    {2000, 1800, 0x1a, 4, 1, 1, RcPhy::Cck, true},
    {5500, 4300, 0x19, 11, 2, 2, RcPhy::Cck, true},
    {11000, 7100, 0x18, 22, 4, 100, RcPhy::Cck, true},
}};

constexpr Rc11nTable table11ng = build11ng();
constexpr Rc11nTable table11a = buildPlain(ofdmRows(RcPhy::Ofdm, 1, user11a, thr11a), intervalMs);
constexpr Rc11nTable table11aHalf = buildPlain(ofdmRows(RcPhy::Ofdm, 2, userHalf, thr11a), intervalMs);
constexpr Rc11nTable table11aQuarter = buildPlain(ofdmRows(RcPhy::Ofdm, 4, userQuarter, thr11a), intervalMs);
constexpr Rc11nTable tableDouble = buildPlain(ofdmRows(RcPhy::DoubleRate, 1, user11a, thrDouble), intervalMs);
constexpr Rc11nTable table11g = buildPlain(rows11g(), intervalMs);
constexpr Rc11nTable table11b = buildPlain(rows11b, intervalMs11b);

static_assert(table11ng.rowCount <= rcRowMax && table11na.rowCount <= rcRowMax, "a node follows at most 64 rows");

constexpr Rc11nTables tables{
    .byMode = {&table11a, &table11b, &table11g, &tableDouble, &tableDouble, &table11na, &table11ng, &table11na,
               &table11na, &table11ng, &table11ng, nullptr},
    .halfRate = &table11aHalf,
    .quarterRate = &table11aQuarter,
};

} // namespace

const Rc11nTables& rc11nTables() { return tables; }

} // namespace zel
