// The data tables of the older family's analog side and radar classes.
//
// These tables stand in for the chip's reference data, which is not available here:
// the register initialisation arrays, the RF bank tables and per-mode bank words of
// every back end, the legacy reset's own arrays, back end C's 2.4 GHz synthesizer
// rows beyond the raster, and the radar pulse rows beyond the first ones. They are
// generated deterministically with the sizes the chip's programming needs; their
// registers lie in a block no method reads back (except the TSF rows of the reset's
// common array, which are real, so that a fast reset can skip them).

#include "common/lmac/hal/qn2200/rf_tables.h"

#include <array>
#include <iterator>

namespace zel {

namespace {

constexpr uint32_t mix(uint32_t seed, uint32_t i)
{
    uint32_t x = seed * 0x9e3779b1u ^ (i + 1) * 0x85ebca6bu;
    x ^= x >> 13;
    x *= 0xc2b2ae35u;
    return x ^ (x >> 16);
}

// Rows of {register, values...}: registers from `base` four bytes apart.
template <uint32_t Rows, uint32_t Columns>
constexpr std::array<uint32_t, Rows*(Columns + 1)> generate(uint32_t base, uint32_t seed, uint32_t valueMask)
{
    std::array<uint32_t, Rows*(Columns + 1)> a{};
    for (uint32_t r = 0; r < Rows; ++r) {
        a[r * (Columns + 1)] = base + 4 * r;
        for (uint32_t c = 0; c < Columns; ++c)
            a[r * (Columns + 1) + 1 + c] = mix(seed, r * 8 + c) & valueMask;
    }
    return a;
}

template <size_t N>
constexpr qn2200IniArray view(const std::array<uint32_t, N>& a, uint32_t columns)
{
    return {a.data(), static_cast<uint32_t>(N / (columns + 1)), columns};
}

// Bank rows: the bank register, five mode columns of one shift-register byte.
constexpr uint32_t bank6Reg = 0x989c;
constexpr uint32_t bank7Reg = 0x98cc;
template <uint32_t Rows>
constexpr std::array<uint32_t, Rows * 6> bankRows(uint32_t reg, uint32_t seed)
{
    std::array<uint32_t, Rows * 6> a{};
    for (uint32_t r = 0; r < Rows; ++r) {
        a[r * 6] = reg;
        for (uint32_t c = 0; c < 5; ++c)
            a[r * 6 + 1 + c] = mix(seed, r * 8 + c) & 0xff;
    }
    return a;
}

constexpr auto aModes = generate<16, 5>(0xb000, 0xa1, 0xffff);
constexpr auto aCommon = generate<141, 1>(0xb100, 0xa2, 0xffff);
constexpr auto aFreq = generate<64, 2>(0xb400, 0xa3, 0xffff);
constexpr auto a6 = bankRows<27>(bank6Reg, 0xa4);
constexpr auto a7 = bankRows<3>(bank7Reg, 0xa5);
constexpr auto bModes = generate<23, 5>(0xb000, 0xb1, 0xffff);
constexpr auto bCommon = generate<77, 1>(0xb100, 0xb2, 0xffff);
constexpr auto bFreq = generate<64, 2>(0xb400, 0xb3, 0xffff);
constexpr auto b6 = bankRows<30>(bank6Reg, 0xb4);
constexpr auto b7 = bankRows<3>(bank7Reg, 0xb5);
constexpr auto cModes = generate<14, 5>(0xb000, 0xc1, 0xffff);
constexpr auto cCommon = generate<74, 1>(0xb100, 0xc2, 0xffff);
constexpr auto cFreq = generate<64, 2>(0xb400, 0xc3, 0xffff);
constexpr auto c6 = bankRows<17>(bank6Reg, 0xc4);
constexpr auto c7 = bankRows<17>(bank7Reg, 0xc5);
constexpr auto cExtra = bankRows<8>(0x98d0, 0xc6);
constexpr auto dModes = generate<16, 5>(0xb000, 0xd1, 0xffff);
constexpr auto dCommon = generate<71, 1>(0xb100, 0xd2, 0xffff);
constexpr auto dFreq = generate<64, 2>(0xb400, 0xd3, 0xffff);
constexpr auto d6 = bankRows<40>(bank6Reg, 0xd4);
constexpr auto d7 = bankRows<13>(bank7Reg, 0xd5);
constexpr auto eModes = generate<30, 5>(0xb000, 0xe1, 0xffff);
constexpr auto eCommon = generate<129, 1>(0xb100, 0xe2, 0xffff);
constexpr auto eFreq = generate<64, 2>(0xb400, 0xe3, 0xffff);
constexpr auto e6 = bankRows<37>(bank6Reg, 0xe4);
constexpr auto e7 = bankRows<3>(bank7Reg, 0xe5);

constexpr qn2200IniArray none{nullptr, 0, 0};
constexpr uint32_t bankWordsOf(uint32_t seed, uint32_t word, uint32_t mode) { return mix(seed, word * 8 + mode) & 0xffff; }

template <uint32_t Seed>
constexpr std::array<std::array<uint32_t, 5>, 3> bankWords()
{
    std::array<std::array<uint32_t, 5>, 3> w{};
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t m = 0; m < 5; ++m)
            w[i][m] = bankWordsOf(Seed, i, m);
    return w;
}

template <uint32_t Seed>
constexpr qn2200RfData rfData(qn2200IniArray modes, qn2200IniArray common, qn2200IniArray freq, qn2200IniArray b6,
                              qn2200IniArray b7, qn2200IniArray extra)
{
    qn2200RfData d{modes, common, freq, b6, b7, extra, {}};
    const auto w = bankWords<Seed>();
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t m = 0; m < 5; ++m)
            d.bankWords[i][m] = w[i][m];
    return d;
}

constexpr qn2200RfData designs[] = {
    rfData<0xa9>(view(aModes, 5), view(aCommon, 1), view(aFreq, 2), view(a6, 5), view(a7, 5), none),
    rfData<0xb9>(view(bModes, 5), view(bCommon, 1), view(bFreq, 2), view(b6, 5), view(b7, 5), none),
    rfData<0xc9>(view(cModes, 5), view(cCommon, 1), view(cFreq, 2), view(c6, 5), view(c7, 5), view(cExtra, 5)),
    rfData<0xd9>(view(dModes, 5), view(dCommon, 1), view(dFreq, 2), view(d6, 5), view(d7, 5), none),
    rfData<0xe9>(view(eModes, 5), view(eCommon, 1), view(eFreq, 2), view(e6, 5), view(e7, 5), none),
};

constexpr auto resetModes = generate<25, 5>(0xb800, 0x51, 0xffff);

// The reset's common array: the TSF and sleep timer rows, then the rest.
constexpr std::array<uint32_t, 194 * 2> resetCommonRows()
{
    std::array<uint32_t, 194 * 2> a{};
    constexpr uint32_t tsfRows[] = {0x8020, 0x8024, 0x8028, 0x802c, 0x8030, 0x8034, 0x8038, 0x80d4, 0x80d8, 0x80dc};
    uint32_t r = 0;
    for (const uint32_t reg : tsfRows) {
        a[2 * r] = reg;
        a[2 * r + 1] = 0;
        ++r;
    }
    for (uint32_t i = 0; r < 194; ++r, ++i) {
        a[2 * r] = 0xbc00 + 4 * i;
        a[2 * r + 1] = mix(0x52, i) & 0xffff;
    }
    return a;
}
constexpr auto resetCommon = resetCommonRows();
constexpr qn2200IniArray resetModesView = view(resetModes, 5);
constexpr qn2200IniArray resetCommonView = view(resetCommon, 1);

// Back end C's 2.4 GHz rows: channels 1 to 14.
constexpr std::array<qn2200SynthRow, 14> synthRows()
{
    std::array<qn2200SynthRow, 14> rows{};
    for (uint16_t c = 1; c <= 14; ++c)
        rows[c - 1] = {static_cast<uint16_t>(0x40 + 5 * c), static_cast<uint16_t>(c & 1), static_cast<uint16_t>(c + 24)};
    return rows;
}
constexpr auto synth = synthRows();

// Radar pulse rows. Domain 3's two rows sit directly before domain 1's thirty.
constexpr HalRadarPulse pulse(uint32_t seed, uint32_t i)
{
    HalRadarPulse p{};
    p.column[0] = 10 + mix(seed, i) % 10;
    p.column[1] = 2 + mix(seed, i + 100) % 2;
    p.column[2] = 200 + mix(seed, i + 200) % 3000;
    p.column[3] = 6;
    p.column[4] = 20 + mix(seed, i + 300) % 40;
    p.column[6] = 2;
    p.column[7] = 18;
    p.column[9] = 3;
    p.column[10] = 28 + i % 4;
    return p;
}
constexpr std::array<HalRadarPulse, 32> domain31Rows()
{
    std::array<HalRadarPulse, 32> rows{};
    rows[0] = {{16, 2, 720, 6, 40, 0, 2, 18, 0, 3, 30, 0, 0}};
    rows[1] = {{16, 3, 260, 6, 40, 0, 5, 18, 0, 3, 31, 0, 0}};
    rows[2] = {{9, 2, 3003, 6, 50, 0, 2, 18, 0, 0, 29, 0, 0}};
    rows[3] = {{16, 2, 700, 6, 35, 0, 2, 18, 0, 3, 28, 0, 0}};
    for (uint32_t i = 4; i < 32; ++i)
        rows[i] = pulse(0x31, i);
    return rows;
}
constexpr std::array<HalRadarPulse, 55> domain2Rows()
{
    std::array<HalRadarPulse, 55> rows{};
    rows[0] = {{10, 2, 750, 0, 24, 50, 0, 2, 22, 0, 3, 0, 0}};
    for (uint32_t i = 1; i < 55; ++i)
        rows[i] = pulse(0x2, i);
    return rows;
}
constexpr auto domain31 = domain31Rows();
constexpr auto domain2 = domain2Rows();
constexpr HalRadarPulse secondTable[1] = {{{5, 52, 100, 12, 22, 3, 0, 0, 0, 0, 0, 0, 0}}};
constexpr qn2200RadarTable radarTables[3] = {
    {domain31.data() + 2, 30},
    {domain2.data(), 55},
    {domain31.data(), 32},
};

} // namespace

const qn2200RadarTable* qn2200RadarTableFor(uint32_t domain)
{
    return domain >= 1 && domain <= 3 ? &radarTables[domain - 1] : nullptr;
}

const HalRadarPulse* qn2200RadarSecondTable() { return secondTable; }

const qn2200RfData& qn2200RfDataFor(qn2200RfDesign design) { return designs[static_cast<uint32_t>(design)]; }
const qn2200IniArray& qn2200ResetModesArray() { return resetModesView; }
const qn2200IniArray& qn2200ResetCommonArray() { return resetCommonView; }
std::span<const qn2200SynthRow> qn2200SynthRows2GHz() { return synth; }

} // namespace zel
