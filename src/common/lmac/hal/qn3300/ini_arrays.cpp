#include "common/lmac/hal/qn3300/ini_arrays.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace zel {

namespace {

// A table of `Rows` rows of `Cols` words.
template <uint32_t Rows, uint32_t Cols>
struct Table {
    std::array<uint32_t, size_t{Rows} * Cols> words;
    static constexpr uint32_t rows = Rows;
    static constexpr uint32_t columns = Cols;
};

// The register values below stand in for the chip's register reference: every row
// is a write to an address of the array's range, with a value made up from the
// table's seed. Rows that the hardware description gives are set over them exactly.
constexpr uint32_t mixValue(uint32_t seed, uint32_t row, uint32_t column)
{
    uint32_t x = seed * 0x9e3779b1u ^ (row + 1) * 0x85ebca6bu ^ (column + 1) * 0xc2b2ae35u;
    x ^= x >> 15;
    x *= 0x2c1b3c6du;
    x ^= x >> 12;
    return x;
}

template <uint32_t Rows, uint32_t Cols>
constexpr Table<Rows, Cols> made(uint32_t first, uint32_t last, uint32_t seed)
{
    Table<Rows, Cols> t{};
    const uint32_t slots = (last - first) / 4;
    for (uint32_t r = 0; r < Rows; ++r) {
        const uint32_t place = Rows > 1 ? r * slots / (Rows - 1) : 0;
        t.words[size_t{r} * Cols] = first + 4 * place;
        for (uint32_t c = 1; c < Cols; ++c)
            t.words[size_t{r} * Cols + c] = mixValue(seed, r, c);
    }
    return t;
}

// A table whose rows are all known registers, one value each made up.
template <uint32_t Rows, uint32_t Cols>
constexpr Table<Rows, Cols> listed(const std::array<uint32_t, Rows>& registers, uint32_t seed)
{
    Table<Rows, Cols> t{};
    for (uint32_t r = 0; r < Rows; ++r) {
        t.words[size_t{r} * Cols] = registers[r];
        for (uint32_t c = 1; c < Cols; ++c)
            t.words[size_t{r} * Cols + c] = mixValue(seed, r, c);
    }
    return t;
}

template <uint32_t Rows, uint32_t Cols>
constexpr Table<Rows, Cols> withRow(Table<Rows, Cols> t, uint32_t row, const std::array<uint32_t, Cols>& words)
{
    for (uint32_t c = 0; c < Cols; ++c)
        t.words[size_t{row} * Cols + c] = words[c];
    return t;
}

// The SerDes sequence: nine words to the data register and 0 to the control
// register; the sixth word varies by chip.
constexpr Table<10, 2> serdes(uint32_t sixth)
{
    Table<10, 2> t{};
    const uint32_t words[9] = {0x9248fd00, 0x24924924, 0xa8000019, 0x13160820, 0xe5980560,
                               sixth,      0x1aaabe41, 0xbe105554, 0x00043007};
    for (uint32_t r = 0; r < 9; ++r) {
        t.words[2 * r] = 0x4040;
        t.words[2 * r + 1] = words[r];
    }
    t.words[18] = 0x4044;
    t.words[19] = 0;
    return t;
}

// Ranges of the arrays; a listed range gives its registers one by one.
constexpr uint32_t modesFirst = 0x1030, modesLast = 0xc9bc;
constexpr uint32_t commonFirst = 0x000c, commonLast = 0xd384;
constexpr uint32_t gainFirst = 0x9a00, gainLast = 0x9afc;
constexpr uint32_t bank6First = 0x989c, bank6Last = 0x98d0;
constexpr uint32_t converterFirst = 0x989c, converterLast = 0x98cc;
constexpr uint32_t fastClockFirst = 0x1030, fastClockLast = 0x9918;
constexpr uint32_t fastChangeFirst = 0x9850, fastChangeLast = 0xa208;
constexpr uint32_t bandFirst = 0xa1f4, bandLast = 0xa1fc;
constexpr uint32_t finalFirst = 0xa300, finalLast = 0xa3e0;
constexpr uint32_t finalAnalog = 0x7820;
constexpr uint32_t rxGainFirst = 0x9848, rxGainLast = 0xabfc;
constexpr uint32_t txGainFirst = 0xa274, txGainLast = 0xa7d4;

template <uint32_t Rows>
constexpr Table<Rows, 6> finalArray(uint32_t seed)
{
    auto t = made<Rows, 6>(finalFirst, finalLast, seed);
    t.words[size_t{Rows - 1} * 6] = finalAnalog;
    return t;
}

// The RF bank arrays and converter array both older MAC sets carry.
struct Banks {
    Table<2, 2> bank0;
    Table<64, 3> gain;
    Table<2, 2> bank1;
    Table<2, 2> bank2;
    Table<1, 3> bank3;
    Table<33, 3> bank6Registers;
    Table<33, 3> bank6Values;
    Table<3, 2> bank7;
};
constexpr Banks banks(uint32_t seed)
{
    return {
        listed<2, 2>({0x98b0, 0x98e0}, seed + 2),
        made<64, 3>(gainFirst, gainLast, seed + 3),
        listed<2, 2>({0x98b0, 0x98ec}, seed + 4),
        listed<2, 2>({0x98b0, 0x98e0}, seed + 5),
        listed<1, 3>({0x98f0}, seed + 6),
        made<33, 3>(bank6First, bank6Last, seed + 7),
        made<33, 3>(bank6First, bank6Last, seed + 8),
        listed<3, 2>({0x989c, 0x989c, 0x98cc}, seed + 9),
    };
}

// MAC versions 0x0C, 0x0D and 0x14.
constexpr auto setA_modes = made<61, 6>(modesFirst, modesLast, 100);
constexpr auto setA_common = made<375, 2>(commonFirst, commonLast, 101);
constexpr Banks setA_banks = banks(100);
constexpr auto setA_converter = made<37, 2>(converterFirst, converterLast, 110);

// MAC version 0x40: a converter array for revision 1 and one for the others.
constexpr auto set40_modes = made<62, 6>(modesFirst, modesLast, 200);
constexpr auto set40_common = made<375, 2>(commonFirst, commonLast, 201);
constexpr Banks set40_banks = banks(200);
constexpr auto set40_converterRev1 = made<qn3300ConverterCopyRows, 2>(converterFirst, converterLast, 210);
constexpr auto set40_converterOther = made<qn3300ConverterCopyRows, 2>(converterFirst, converterLast, 211);

// MAC version 0x80.
constexpr auto set80r0_modes = made<199, 6>(modesFirst, modesLast, 300);
constexpr auto set80r0_common = made<345, 2>(commonFirst, commonLast, 301);
constexpr auto set80_modes = withRow(
    withRow(withRow(withRow(made<207, 6>(modesFirst, modesLast, 310), 0, {0x1030, 0x230, 0x460, 0x2c0, 0x160, 0x1e0}),
                    1, {0x1070, 0x168, 0x2d0, 0x318, 0x18c, 0x1e0}),
            2, {0x10b0, 0xe60, 0x1cc0, 0x7c70, 0x3e38, 0x1180}),
    4, {0x8014, 0x03e803e8, 0x07d007d0, 0x10801600, 0x08400b00, 0x06e006e0});
constexpr auto set80_common = withRow(
    withRow(withRow(withRow(withRow(made<340, 2>(commonFirst, commonLast, 311), 0, {0x000c, 0}), 1,
                            {0x0030, 0x00020015}),
                    2, {0x0034, 5}),
            3, {0x0040, 0}),
    4, {0x0044, 8});
constexpr auto set80_fastClock = made<13, 3>(fastClockFirst, fastClockLast, 312);
constexpr auto set80_serdes0 = serdes(0xc01dcffd);
constexpr auto set80_serdes1 = serdes(0xc01dcffc);

// MAC version 0xC0.
constexpr auto setC0_modes = made<319, 6>(modesFirst, modesLast, 400);
constexpr auto setC0_common = made<328, 2>(commonFirst, commonLast, 401);
constexpr auto setC0_serdes0 = serdes(0xc01ddffd);
constexpr auto setC0_serdes1 = serdes(0xc01ddffc);

// MAC version 0x140.
constexpr auto set140_modes = made<303, 6>(modesFirst, modesLast, 500);
constexpr auto set140_common = made<325, 2>(commonFirst, commonLast, 501);
constexpr auto set140_revision0 = listed<2, 6>({0x9828, 0x9910}, 502);
constexpr auto set140_fastChange = made<8, 6>(fastChangeFirst, fastChangeLast, 503);
constexpr auto set140_other = made<3, 2>(bandFirst, bandLast, 504);
constexpr auto set140_channel14 = made<3, 2>(bandFirst, bandLast, 505);
constexpr auto set140_alternativeFinal = finalArray<33>(506);
constexpr auto set140_final = finalArray<33>(507);

// MAC version 0x180.
constexpr auto set180r0_modes = made<43, 6>(modesFirst, modesLast, 600);
constexpr auto set180r0_common = made<368, 2>(commonFirst, commonLast, 601);
constexpr auto set180r1_modes = made<43, 6>(modesFirst, modesLast, 610);
constexpr auto set180r1_common = made<365, 2>(commonFirst, commonLast, 611);
constexpr auto set180_rxGain = made<258, 6>(rxGainFirst, rxGainLast, 620);
constexpr auto set180_txGain = made<45, 6>(txGainFirst, txGainLast, 621);
constexpr auto set180_serdes0 = serdes(0xc01dcffd);
constexpr auto set180_serdes1 = serdes(0xc01dcffc);
constexpr auto set180_other2GHz = made<3, 2>(bandFirst, bandLast, 630);
constexpr auto set180_channel14For2GHz = made<3, 2>(bandFirst, bandLast, 631);

// Power save always programs the same words.
constexpr auto wowSerdes = serdes(0xc01ddffd);

template <typename T>
constexpr HalIniArray array(const T& t)
{
    return {t.words.data(), T::rows, T::columns};
}

// One MAC version and revision: its arrays by descriptor index, unbound where zero.
struct IniSet {
    uint32_t macVersion;
    uint16_t firstRevision;       // the set applies from this revision on
    HalIniArray arrays[qn3300IniArrayCount];
    HalIniArray serdesVariant;    // index 11 when the parameter variant byte is nonzero
    HalIniArray converterRev1;    // the writable converter copy's source for revision 1
};

constexpr HalIniArray none{};

constexpr HalIniArray bankArrays[2][8] = {
    {array(setA_banks.bank0), array(setA_banks.gain), array(setA_banks.bank1), array(setA_banks.bank2),
     array(setA_banks.bank3), array(setA_banks.bank6Registers), array(setA_banks.bank6Values), array(setA_banks.bank7)},
    {array(set40_banks.bank0), array(set40_banks.gain), array(set40_banks.bank1), array(set40_banks.bank2),
     array(set40_banks.bank3), array(set40_banks.bank6Registers), array(set40_banks.bank6Values),
     array(set40_banks.bank7)},
};

#define ZEL_BANKS(n)                                                                                               \
    bankArrays[n][0], bankArrays[n][1], bankArrays[n][2], bankArrays[n][3], bankArrays[n][4], bankArrays[n][5],      \
        bankArrays[n][6], bankArrays[n][7]

constexpr IniSet iniSets[] = {
    {qnmac::V0C, 0, {array(setA_modes), array(setA_common), ZEL_BANKS(0), array(setA_converter)}, none, none},
    {qnmac::V0D, 0, {array(setA_modes), array(setA_common), ZEL_BANKS(0), array(setA_converter)}, none, none},
    {qnmac::V14, 0, {array(setA_modes), array(setA_common), ZEL_BANKS(0), array(setA_converter)}, none, none},
    {qnmac::V40, 0, {array(set40_modes), array(set40_common), ZEL_BANKS(1), array(set40_converterOther)}, none,
     array(set40_converterRev1)},
    {qnmac::V80, 0, {array(set80r0_modes), array(set80r0_common)}, none, none},
    {qnmac::V80,
     1,
     {array(set80_modes), array(set80_common), none, none, none, none, none, none, none, none, none,
      array(set80_serdes0), array(set80_fastClock), none, none, none, none, none, none, none, none,
      array(wowSerdes)},
     array(set80_serdes1),
     none},
    {qnmac::VC0,
     0,
     {array(setC0_modes), array(setC0_common), none, none, none, none, none, none, none, none, none,
      array(setC0_serdes0)},
     array(setC0_serdes1),
     none},
    {qnmac::V140,
     0,
     {array(set140_modes), array(set140_common), none, none, none, none, none, none, none, none, none, none, none,
      array(set140_revision0), array(set140_fastChange), array(set140_other), array(set140_channel14),
      array(set140_alternativeFinal), array(set140_final)},
     none,
     none},
    {qnmac::V180,
     0,
     {array(set180r0_modes), array(set180r0_common), none, none, none, none, none, none, none, none, none,
      array(set180_serdes0), none, none, none, none, none, none, none, array(set180_rxGain), array(set180_txGain),
      array(wowSerdes)},
     array(set180_serdes1),
     none},
    {qnmac::V180,
     1,
     {array(set180r1_modes), array(set180r1_common), none, none, none, none, none, none, none, none, none,
      array(set180_serdes0), none, none, none, none, none, none, none, array(set180_rxGain), array(set180_txGain),
      array(wowSerdes), array(set180_other2GHz), array(set180_channel14For2GHz)},
     array(set180_serdes1),
     none},
};

#undef ZEL_BANKS

const IniSet* setFor(const HalState* hal)
{
    const IniSet* found = nullptr;
    for (const IniSet& set : iniSets)
        if (set.macVersion == hal->familyIdent.macVersion && hal->familyIdent.macRevision >= set.firstRevision)
            found = &set;
    return found;
}

bool variantSelected(const HalState* hal) { return hal->params.block.pcieL1Skp != 0; }

} // namespace

void qn3300BindIniArray(HalState* hal, unsigned index)
{
    const IniSet* set = setFor(hal);
    if (set == nullptr || index >= qn3300IniArrayCount)
        return;
    qn3300HalState* s = qn3300(hal);
    HalIniArray bound = set->arrays[index];
    if (index == qnini::BusSerdes && variantSelected(hal) && set->serdesVariant.rows != nullptr)
        bound = set->serdesVariant;
    if (index == qnini::Converter && hal->familyIdent.macVersion == qnmac::V40) {
        // Patched per channel: each adapter writes its own copy.
        const HalIniArray& source =
            hal->familyIdent.macRevision == 1 && set->converterRev1.rows != nullptr ? set->converterRev1 : bound;
        const uint32_t words = std::min<uint32_t>(source.rowCount * source.columns,
                                                  qn3300ConverterCopyRows * qn3300ConverterCopyColumns);
        std::copy_n(source.rows, words, s->converterCopy);
        bound = {s->converterCopy, source.rowCount, source.columns};
    }
    s->iniArrays[index] = bound;
}

void qn3300BindIniArrays(HalState* hal)
{
    for (unsigned i = 0; i < qn3300IniArrayCount; ++i)
        if (i != qnini::RxGain180 && i != qnini::TxGain180 && i != qnini::OtherChannels2GHz &&
            i != qnini::Channel14For2GHz)
            qn3300BindIniArray(hal, i);
}

const HalIniArray* qn3300BusSerdesArray(const HalState* hal)
{
    const HalIniArray& bound = qn3300(hal)->iniArrays[qnini::BusSerdes];
    return bound.rows != nullptr ? &bound : nullptr;
}

} // namespace zel
