// The rate tables, the rates and WMM parameters of a BSS context, and HT air time.

#include "wlan/rates/rate_tables.h"

#include <array>
#include <cstring>

#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "wlan/channel/channel.h"
#include "wlan/elements/info_element.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/data/tx_queue.h"

namespace zel {
namespace {

using P = RatePhy;
// Builds the rate tables at compile time, copies them into adapter memory and fills BSS contexts
// from them. wlanBssRatesSetup picks the mode from the channel flags, then wlanBssRatesSelect ties
// the context to a table, loads its WMM records and derives its rate set, MCS sets and current
// row. The adapter's tables are shared by its contexts and can be changed at run time, while the
// templates stay constant. WMM defaults must be loaded before a context is set up with WMM on. HT
// air time is worked out separately, from the arguments alone.
constexpr uint32_t b = rateflag::Basic;
constexpr uint32_t s = rateflag::ShortPreamble;

// Build-time form of a table. Its zero defaults let the constexpr helpers below start empty and
// append, with `count` as the next free row.
struct Rows {
    uint32_t count = 0;
    RATE_ROW rows[rateTableRows]{};
};

// Appends the parts in order, so row numbers follow from the order of the arguments. The results
// initialise constexpr objects, so a total above rateTableRows fails to compile instead of
// overrunning.
constexpr Rows join(std::initializer_list<Rows> parts)
{
    Rows r;
    for (const Rows& p : parts)
        for (uint32_t i = 0; i < p.count; ++i)
            r.rows[r.count++] = p.rows[i];
    return r;
}

constexpr Rows rows(std::initializer_list<RATE_ROW> list)
{
    Rows r;
    for (const RATE_ROW& row : list)
        r.rows[r.count++] = row;
    return r;
}

constexpr Rows withPhy(Rows r, RatePhy phy)
{
    for (uint32_t i = 0; i < r.count; ++i)
        r.rows[i].phy = phy;
    return r;
}

// Replaces the basic flags instead of adding to them: a row whose code is not listed loses the
// flag it came with.
constexpr Rows basicOnly(Rows r, std::initializer_list<uint32_t> codes)
{
    for (uint32_t i = 0; i < r.count; ++i) {
        r.rows[i].flags &= ~b;
        for (const uint32_t c : codes)
            if (r.rows[i].code == c)
                r.rows[i].flags |= b;
    }
    return r;
}

constexpr Rows full11a = rows({
    {1, P::Ofdm, 6000, 12, b},   {1, P::Ofdm, 9000, 18, 0},   {1, P::Ofdm, 12000, 24, b}, {1, P::Ofdm, 18000, 36, 0},
    {1, P::Ofdm, 24000, 48, b},  {1, P::Ofdm, 36000, 72, 0},  {1, P::Ofdm, 48000, 96, 0}, {1, P::Ofdm, 54000, 108, 0},
});
constexpr Rows half11a = rows({
    {1, P::Ofdm, 3000, 6, b},    {1, P::Ofdm, 4500, 9, 0},    {1, P::Ofdm, 6000, 12, b},  {1, P::Ofdm, 9000, 18, 0},
    {1, P::Ofdm, 12000, 24, b},  {1, P::Ofdm, 18000, 36, 0},  {1, P::Ofdm, 24000, 48, 0}, {1, P::Ofdm, 27000, 54, 0},
});
// Codes are whole 500 kbit/s units, so 2250 kbit/s, which is 4.5 units, is stored as 4. The exact
// rate is in the kbps column.
constexpr Rows quarter11a = rows({
    {1, P::Ofdm, 1500, 3, b},    {1, P::Ofdm, 2250, 4, 0},    {1, P::Ofdm, 3000, 6, b},   {1, P::Ofdm, 4500, 9, 0},
    {1, P::Ofdm, 6000, 12, b},   {1, P::Ofdm, 9000, 18, 0},   {1, P::Ofdm, 12000, 24, 0}, {1, P::Ofdm, 13500, 27, 0},
});
// The 1 Mbit/s row lacks the short preamble flag because 802.11b defines the short preamble only
// for the faster rates.
constexpr Rows cck = rows({
    {1, P::Cck, 1000, 2, b}, {1, P::Cck, 2000, 4, b | s}, {1, P::Cck, 5500, 11, b | s}, {1, P::Cck, 11000, 22, b | s},
});
// The 6 and 9 Mbit/s rows have valid 0 but still count as rows: they hold row numbers, and
// wlanRateSetFromTable includes them.
constexpr Rows ofdm11g = rows({
    {0, P::Ofdm, 6000, 12, 0},   {0, P::Ofdm, 9000, 18, 0},   {1, P::Ofdm, 12000, 24, 0}, {1, P::Ofdm, 18000, 36, 0},
    {1, P::Ofdm, 24000, 48, 0},  {1, P::Ofdm, 36000, 72, 0},  {1, P::Ofdm, 48000, 96, 0}, {1, P::Ofdm, 54000, 108, 0},
});
// 250 and 500 kbit/s share code 1, so only kbps tells these two rows apart.
constexpr Rows qz = rows({
    {1, P::Qz, 250, 1, 0}, {1, P::Qz, 500, 1, 0}, {1, P::Qz, 1000, 2, 0}, {1, P::Qz, 2000, 4, 0}, {1, P::Qz, 3000, 6, 0},
});
// For these rows the code is the MCS index, not a rate. Rates repeat across the two stream groups:
// 13000 kbit/s is both MCS 1 and MCS 8.
constexpr Rows ht = rows({
    {1, P::Ht, 6500, 0, 0},    {1, P::Ht, 13000, 1, 0},   {1, P::Ht, 19500, 2, 0},   {1, P::Ht, 26000, 3, 0},
    {1, P::Ht, 39000, 4, 0},   {1, P::Ht, 52000, 5, 0},   {1, P::Ht, 58500, 6, 0},   {1, P::Ht, 65000, 7, 0},
    {1, P::Ht, 13000, 8, 0},   {1, P::Ht, 26000, 9, 0},   {1, P::Ht, 39000, 10, 0},  {1, P::Ht, 52000, 11, 0},
    {1, P::Ht, 78000, 12, 0},  {1, P::Ht, 104000, 13, 0}, {1, P::Ht, 117000, 14, 0}, {1, P::Ht, 130000, 15, rateflag::LastMcs},
});
// CCK comes first, so in the 11g table rows 0 to 3 are CCK and rows 4 to 11 are OFDM.
constexpr Rows table11g = join({cck, ofdm11g});

// Positions must follow RateTableIndex, since the enum value is the subscript. In the last two
// entries the HT rows come after the legacy ones: MCS 0 is row 8 of the 11na table and row 12 of
// the 11ng table.
constexpr std::array<Rows, rateTableCount> templates{
    full11a,
    withPhy(full11a, P::KelvoOfdm),
    cck,
    table11g,
    withPhy(full11a, P::KelvoOfdm),
    join({qz, basicOnly(full11a, {12, 24, 48})}),
    join({full11a, ht}),
    join({table11g, ht}),
};

// Subscripted by the channel's rate width, 0 full, 1 half and 2 quarter, so the order matters.
constexpr std::array<Rows, 3> widthTemplates{full11a, half11a, quarter11a};

template <size_t N>
constexpr std::array<WLAN_RATE_TABLE, N> asTables(const std::array<Rows, N>& in)
{
    // Value initialisation zeroes the rows past `count`, so the unused tail of a table is defined.
    std::array<WLAN_RATE_TABLE, N> out{};
    for (size_t i = 0; i < N; ++i) {
        out[i].count = in[i].count;
        for (uint32_t r = 0; r < in[i].count; ++r)
            out[i].rows[r] = in[i].rows[r];
    }
    return out;
}

constexpr auto templateTables = asTables(templates);
constexpr auto widthTables = asTables(widthTemplates);

constexpr size_t index(RateTableIndex i) { return static_cast<size_t>(i); }

// Basic-rate lists of the 11g table, and the order 11g rates are negotiated in.
constexpr std::array<std::array<uint8_t, 7>, 4> basicLists{{
    {2, 4},
    {2, 4, 11, 22},
    {2, 4, 11, 22, 12, 24, 48},
    {12, 24, 48},
}};
// Shorter lists above are padded with zeros; these lengths keep the padding from being compared as
// a code, and must change together with the lists.
constexpr std::array<uint8_t, 4> basicListLengths{2, 4, 7, 3};
// Codes stand here without basic marks, as wlanRateSetHas ignores the mark on both sides.
constexpr RATE_SET negotiation11g{8, {2, 4, 11, 22, 12, 24, 48, 72}};

constexpr uint32_t rateCodeMask = 0xff;
constexpr uint32_t mcsLimit = 128;
constexpr uint32_t singleStreamMcs = 8;
constexpr uint32_t lastMcs = 15;

// Does no range check, so callers must pass a valid index. The result is null while that table has
// not been allocated.
WLAN_RATE_TABLE* slot(WLAN_DEV_INFO& adapter, RateTableIndex i) { return adapter.rateTables.tables[index(i)].get(); }

} // namespace

// Unlike slot(), accepts an index out of range and answers null, the same as for a table not yet
// made.
const WLAN_RATE_TABLE* wlanRateTable(const WLAN_DEV_INFO& adapter, RateTableIndex i)
{
    return index(i) < rateTableCount ? adapter.rateTables.tables[index(i)].get() : nullptr;
}

Status wlanRateTablesCreate(WLAN_DEV_INFO& adapter)
{
    for (size_t i = 0; i < rateTableCount; ++i) {
        OsBlock<WLAN_RATE_TABLE>& table = adapter.rateTables.tables[i];
        // An existing table is kept as it is, with its run-time basic marks and shortened count,
        // so repeated calls do not undo them. The 11a table is the exception and is refilled after
        // the loop.
        if (table)
            continue;
        table = OsBlock<WLAN_RATE_TABLE>::allocate();
        if (!table) {
            wlanRateTablesFree(adapter);
            return Status::NoMemory;
        }
        *table = templateTables[i];
    }
    *slot(adapter, RateTableIndex::A) = templateTables[index(RateTableIndex::A)];
    return Status::Done;
}

// Contexts hold plain pointers into these blocks (`rateTable`), so none may be used after this
// until wlanBssRatesSelect has run again.
void wlanRateTablesFree(WLAN_DEV_INFO& adapter)
{
    for (OsBlock<WLAN_RATE_TABLE>& table : adapter.rateTables.tables)
        table.reset();
}

RateTableIndex wlanRateTableIndex(WLAN_DEV_INFO&, Flags<ChanFlag> flags)
{
    // The order decides the result. Qz and CCK are settled by a single flag, whatever the rest of
    // the mode says. KelvoG has to be tested by its full mode before the bare Kelvo flag, or it
    // would end up as KelvoA. Whatever matches nothing gets the 11a table.
    if (flags.any(ChanFlag::Qz))
        return RateTableIndex::Qz;
    if (flags.any(ChanFlag::Cck))
        return RateTableIndex::B;
    const Flags<ChanFlag> mode = wlanChanMode(flags);
    if (mode == chan::Mode11ng)
        return RateTableIndex::Ng;
    if (mode == chan::Mode11g)
        return RateTableIndex::G;
    if (mode == chan::ModeKelvo11g)
        return RateTableIndex::KelvoG;
    if (flags.any(ChanFlag::Kelvo))
        return RateTableIndex::KelvoA;
    if (mode == chan::Mode11na)
        return RateTableIndex::Na;
    return RateTableIndex::A;
}

void wlanRateTemplateSelect(uint32_t, const WLAN_RATE_TABLE*& out, Flags<ChanFlag> flags)
{
    const uint32_t width = wlanChanRateWidth(flags);
    // `out` points at a constant with static lifetime, so there is nothing to free.
    if (width < widthTables.size())
        out = &widthTables[width];
}

void wlanRateTableBasicReset(WLAN_DEV_INFO& adapter, uint32_t how)
{
    constexpr uint32_t keptRows = 2;
    WLAN_RATE_TABLE* table = slot(adapter, RateTableIndex::B);
    if (!table)
        return;
    // Dropping rows this way lasts: wlanRateTablesCreate skips a table that exists, so the count
    // stays 2 until the tables are freed and made again. Other values of `how` change nothing.
    if (how == 0) {
        table->count = keptRows;
    } else if (how == 1) {
        for (uint32_t r = keptRows; r < table->count; ++r)
            table->rows[r].code &= ~uint32_t{rateBasic};
    }
}

void wlanRateTableBasicMark(WLAN_DEV_INFO& adapter, uint32_t list)
{
    WLAN_RATE_TABLE* table = slot(adapter, RateTableIndex::G);
    if (!table || list >= basicLists.size())
        return;
    for (uint32_t r = 0; r < table->count; ++r) {
        RATE_ROW& row = table->rows[r];
        // The old mark has to go first, because the lists hold bare codes: 0x82 would not equal 2.
        // A match then sets bit 7, so 2 becomes 0x82.
        row.code &= ~uint32_t{rateBasic};
        for (uint8_t i = 0; i < basicListLengths[list]; ++i)
            if (row.code == basicLists[list][i])
                row.code |= rateBasic;
    }
}

void wlanRateIndexByCode(WLAN_DEV_INFO& adapter, uint32_t kbps)
{
    for (size_t i = 0; i < rateTableCount; ++i) {
        const WLAN_RATE_TABLE* table = adapter.rateTables.tables[i].get();
        if (!table)
            continue;
        // Runs from the last row down, so the higher row wins where a rate repeats: 13000 in the
        // 11na table picks row 16 (MCS 8), not row 9 (MCS 1). A table without the rate keeps its
        // earlier fixed row.
        for (uint32_t r = table->count; r-- > 0;)
            if (table->rows[r].kbps == kbps) {
                adapter.rateTables.fixedRow[i] = static_cast<uint8_t>(r);
                BSS_CONTEXT* main = adapter.vportBaseBss;
                if (main && index(main->tableIndex) == i)
                    main->currentRate = static_cast<uint8_t>(r);
                break;
            }
    }
}

void wlanRateSetFromTable(const BSS_CONTEXT& bss, const WLAN_RATE_TABLE& table, RATE_SET& out)
{
    RATE_SET set{};
    for (uint32_t r = bss.firstRow; r < table.count && r < rateTableRows && set.count < rateSetCapacity; ++r) {
        const RATE_ROW& row = table.rows[r];
        // An HT row's code is an MCS index and would be misread as a rate; those rows go through
        // wlanMcsSetsFromTable.
        if (row.phy == RatePhy::Ht)
            continue;
        // The mask keeps bit 7, so a rate comes out basic through the run-time mark or the row's
        // flag: code 12 with the Basic flag gives 0x8c.
        set.rates[set.count++] = static_cast<uint8_t>((row.code & rateCodeMask) | ((row.flags & rateflag::Basic) ? rateBasic : 0));
    }
    out = set;
}

void wlanRateSetNegotiate(RATE_SET& set, const RATE_SET& filter)
{
    RATE_SET ordered{};
    const uint8_t count = set.count > rateSetCapacity ? rateSetCapacity : set.count;
    // Pass 0 takes the rates found in the filter and pass 1 the rest, so each rate is placed
    // exactly once. With the 11g filter, 2 4 11 22 12 18 24 36 48 72 96 108 becomes 2 4 11 22 12
    // 24 48 72 18 36 96 108.
    for (int pass = 0; pass < 2; ++pass)
        for (uint8_t i = 0; i < count; ++i)
            if (wlanRateSetHas(filter, set.rates[i]) == (pass == 0))
                ordered.rates[ordered.count++] = set.rates[i];
    set = ordered;
}

void wlanMcsSetsFromTable(WLAN_DEV_INFO& adapter, const BSS_CONTEXT& bss, const WLAN_RATE_TABLE& table,
                          McsSet& supported, McsSet& basic)
{
    McsSet s{};
    McsSet bs{};
    for (uint32_t r = bss.firstRow; r < table.count && r < rateTableRows; ++r) {
        const RATE_ROW& row = table.rows[r];
        if (row.phy != RatePhy::Ht)
            continue;
        const uint32_t m = row.code;
        // The first test keeps the index inside the 128 bit set. MCS 8 and up need two streams, so
        // they are left out with rxChainSelect 1. MCS 15 is also left out while htLegacyCipherOk
        // is set.
        if (m >= mcsLimit || (m >= singleStreamMcs && adapter.activeConfig.rxChainSelect == 1) ||
            (m == lastMcs && adapter.htLegacyCipherOk))
            continue;
        // A basic MCS is added only after the supported one, so the basic set stays a subset of
        // the supported set.
        s.add(m);
        if (row.flags & rateflag::Basic)
            bs.add(m);
    }
    supported = s;
    basic = bs;
}

Status wlanBssRatesSelect(WLAN_DEV_INFO& adapter, BSS_CONTEXT& bss, RateTableIndex wmmMode, RateTableIndex tableIndex,
                       uint32_t currentKbps, uint32_t firstKbps)
{
    if (index(tableIndex) >= rateTableCount || wlanRateTablesCreate(adapter) != Status::Done)
        return Status::Failed;
    bss.rateTable = slot(adapter, tableIndex);
    // Must be set before the WMM setup, which reads tableIndex to decide on bursting.
    bss.tableIndex = tableIndex;
    wlanBssWmmSetup(adapter, bss, wmmMode, true);
    const WLAN_RATE_TABLE& table = *bss.rateTable;

    // The lowest row wins where a rate repeats, and -1 means the table has no such rate.
    const auto rowOf = [&](uint32_t kbps) -> int {
        for (uint32_t r = 0; r < table.count; ++r)
            if (table.rows[r].kbps == kbps)
                return static_cast<int>(r);
        return -1;
    };
    const int first = rowOf(firstKbps);
    if (first < 0)
        return Status::Failed;
    // The rate set and MCS sets below both start at firstRow, so it has to be stored before they
    // are built.
    bss.firstRow = static_cast<uint8_t>(first);
    wlanRateSetFromTable(bss, table, bss.rateSet);
    if (tableIndex == RateTableIndex::G && !adapter.activeConfig.gdraft5)
        wlanRateSetNegotiate(bss.rateSet, negotiation11g);
    wlanMcsSetsFromTable(adapter, bss, table, bss.supportedMcs, bss.basicMcs);
    // Looked up last: on failure here the sets are already new while currentRate keeps its old
    // value.
    const int current = rowOf(currentKbps);
    if (current < 0)
        return Status::Failed;
    bss.currentRate = static_cast<uint8_t>(current);
    return Status::Done;
}

namespace {

uint32_t transmitRateWord(const WLAN_CONFIG& c, RateTableIndex mode)
{
    switch (mode) {
    case RateTableIndex::A: return c.TransmitRate11a;
    case RateTableIndex::KelvoA: return c.TransmitRateKelvo;
    case RateTableIndex::B: return c.TransmitRate11b;
    case RateTableIndex::G: return c.TransmitRate11g;
    case RateTableIndex::KelvoG: return c.TransmitRate108g;
    case RateTableIndex::Qz: return c.TransmitRate11Qz;
    case RateTableIndex::Na: return c.TransmitRate11na;
    case RateTableIndex::Ng: return c.TransmitRate11ng;
    }
    // Reached only for a value outside the enum, which gets the 11a word.
    return c.TransmitRate11a;
}

constexpr uint32_t qzMinimumKbps = 1000;

} // namespace

void wlanBssRatesSetup(BSS_CONTEXT& bss, const WLAN_CHANNEL& channel, bool force)
{
    WLAN_DEV_INFO& adapter = *bss.adapter;
    const WLAN_CONFIG& config = adapter.activeConfig;
    const MakerCaps maker = wlanMakerCapsOf(wlanCurrentBss(adapter));

    const bool main = &bss == adapter.vportBaseBss;
    // Only the main context follows the channel; any other context runs in Qz mode.
    const RateTableIndex mode = main ? wlanRateTableIndex(adapter, channel.flags) : RateTableIndex::Qz;
    const uint32_t vapWords[2] = {transmitRateWord(config, mode), config.txRateTries};
    devVapConfig(adapter.glue, 0, vapWords);

    if (mode == RateTableIndex::Qz) {
        bss.qzFrameLimit = config.qzQueueFrameLimit;
    } else if (config.WmmEnabled) {
        for (AC_TRAFFIC& traffic : bss.acTraffic)
            traffic.admitted = 0;
    } else {
        bss.qzFrameLimit = 0;
    }

    // With rate control on, the start is row 0. Otherwise it is the row last stored for this mode
    // by wlanRateIndexByCode.
    const uint8_t fixed = config.rateCtrlEnable ? 0 : adapter.rateTables.fixedRow[index(mode)];
    // `mode` and `tableIndex` can part here: WMM parameters still follow the mode, while the rates
    // come from the plain G or A table.
    RateTableIndex tableIndex = mode;
    if (force || (maker.capable && maker.kelvoOn)) {
        if (mode == RateTableIndex::KelvoG)
            tableIndex = RateTableIndex::G;
        else if (mode == RateTableIndex::KelvoA)
            tableIndex = RateTableIndex::A;
    }
    // The forced path resets WMM and the current row only; the context keeps its table, rate set
    // and MCS sets.
    if (force) {
        wlanBssWmmSetup(adapter, bss, mode, true);
        bss.currentRate = fixed;
    } else if (const WLAN_RATE_TABLE* table = wlanRateTable(adapter, tableIndex)) {
        // A fixed row beyond the table's end falls back to row 0, as a table can be shorter than
        // when the row was chosen.
        const uint32_t current = table->rows[fixed < table->count ? fixed : 0].kbps;
        uint32_t first = table->rows[0].kbps;
        // The Qz table starts at 250 kbit/s. Raising `first` to 1000 makes row 2 the first row, so
        // the 250 and 500 kbit/s rows drop out of the rate set.
        if (!main && bss.qzMinimum && first < qzMinimumKbps + 1 && wlanChanIs5GHz(channel.flags))
            first = qzMinimumKbps;
        wlanBssRatesSelect(adapter, bss, mode, tableIndex, current, first);
    }
    devNodeRateSetUpdate(adapter.glue, adapter.pOwnSib);
}

namespace {

// Per-mode defaults: AIFSN, ECWmin, ECWmax, TXOP (32 us units), in hardware slot
// order BK, BE, VI, VO.
struct AcDefault {
    uint8_t aifsn, ecwMin, ecwMax;
    uint16_t txop;
};
using ModeDefaults = std::array<AcDefault, acCount>;
// Contention windows are exponents, so 4 and 10 mean 15 and 1023 slots. TXOP 94 is 94 * 32 = 3008
// us.
constexpr ModeDefaults ofdmDefaults{{{7, 4, 10, 0}, {3, 4, 10, 0}, {2, 3, 4, 94}, {2, 2, 3, 47}}};
constexpr ModeDefaults kelvoDefaults{{{7, 3, 10, 0}, {2, 3, 10, 0}, {2, 2, 3, 94}, {1, 2, 3, 47}}};
constexpr ModeDefaults cckDefaults{{{7, 5, 10, 0}, {3, 5, 10, 0}, {2, 4, 5, 188}, {2, 3, 4, 102}}};
constexpr ModeDefaults qzDefaults{{{0, 3, 3, 0}, {0, 3, 3, 0}, {0, 3, 3, 0}, {0, 3, 3, 0}}};
// Subscripted by RateTableIndex, like the templates: 11na, 11ng and 11g share the 11a values, and
// both Kelvo modes share one set.
constexpr std::array<ModeDefaults, rateTableCount> wmmDefaults{
    ofdmDefaults, kelvoDefaults, cckDefaults, ofdmDefaults, kelvoDefaults, qzDefaults, ofdmDefaults, ofdmDefaults,
};
// Without WMM every category uses the mode's legacy parameters (TXOP 0).
constexpr std::array<AcDefault, rateTableCount> legacyParams{{
    {2, 4, 10, 0}, {1, 3, 10, 0}, {2, 5, 10, 0}, {2, 4, 10, 0}, {1, 3, 10, 0}, {0, 3, 3, 0}, {2, 4, 10, 0}, {2, 4, 10, 0},
}};
// ACI order BE, BK, VI, VO onto the hardware slots.
constexpr std::array<uint8_t, acCount> slotOfAci{1, 0, 2, 3};
constexpr uint8_t aciShift = 5;
constexpr uint8_t acmShift = 4;
constexpr uint8_t nibble = 4;
constexpr uint8_t aciBestEffort = 0;
constexpr uint8_t parameterSetCount = 0x0f;
constexpr uint32_t burstFeature = 0x10;  // fenix: bursting on best effort
constexpr uint32_t txopUnit = 32;

// Packs both exponents into one byte, maximum in the high nibble: 4 and 10 give 0xa4. Each must
// fit in four bits.
constexpr uint8_t ecwByte(uint8_t min, uint8_t max) { return static_cast<uint8_t>(min | (max << nibble)); }

} // namespace

// Fills wmmDefaults only; wmmDefaults2 is not touched here. ACM is written as 0, so no category
// asks for admission control by default.
void wlanWmmDefaultsLoad(WLAN_DEV_INFO& adapter)
{
    constexpr uint8_t acm = 0;
    for (size_t m = 0; m < rateTableCount; ++m)
        for (size_t ac = 0; ac < acCount; ++ac) {
            const AcDefault& d = wmmDefaults[m][ac];
            adapter.rateTables.wmmDefaults[m][ac] = {static_cast<uint8_t>(d.aifsn | (acm << acmShift)),
                                                     ecwByte(d.ecwMin, d.ecwMax), d.txop};
        }
}

void wlanBssWmmSetup(WLAN_DEV_INFO& adapter, BSS_CONTEXT& bss, RateTableIndex mode, bool reset)
{
    const WLAN_CONFIG& config = adapter.activeConfig;
    // A mode out of range uses the 11a parameters instead of reading past the tables.
    const size_t m = index(mode) < rateTableCount ? index(mode) : 0;
    const AcDefault& legacy = legacyParams[m];
    const AcParamForm form = wlanAcParamFormOf(wlanCurrentBss(adapter));
    const bool burst = (config.fenix & burstFeature) && bss.tableIndex != RateTableIndex::Qz;
    const uint16_t burstTxop = static_cast<uint16_t>(config.burstTime * txopUnit);

    for (uint8_t aci = 0; aci < acCount; ++aci) {
        const uint8_t aciBits = static_cast<uint8_t>(aci << aciShift);
        // The first byte holds the ACI in bits 5 and 6 above the AIFSN. For 11a, video (ACI 2,
        // AIFSN 2) becomes 0x42, with 0xa4 as its window byte.
        const WMM_AC_RECORD legacyRecord{static_cast<uint8_t>(aciBits | legacy.aifsn),
                                         ecwByte(legacy.ecwMin, legacy.ecwMax), 0};
        if (config.WmmEnabled) {
            // Records are kept in ACI order but the defaults in hardware slot order, hence the
            // mapping: ACI 0 reads slot 1.
            const WMM_AC_DEFAULT& d = adapter.rateTables.wmmDefaults[m][slotOfAci[aci]];
            const WMM_AC_DEFAULT& d2 = adapter.rateTables.wmmDefaults2[m][slotOfAci[aci]];
            bss.wmm.ac[aci] = {static_cast<uint8_t>(aciBits | d.aifsnAcm), d.ecw, d.txop};
            bss.wmm2.ac[aci] = {static_cast<uint8_t>(aciBits | d2.aifsnAcm), d2.ecw, d2.txop};
        } else {
            bss.wmm.ac[aci] = legacyRecord;
            bss.wmm2.ac[aci] = legacyRecord;
        }
        // The maker block takes the legacy record whether WMM is on or off; only its best effort
        // TXOP can change below.
        bss.maker.ac[aci] = legacyRecord;
    }
    if (config.WmmEnabled) {
        // With WMM on, the burst goes into the maker block alone and the WMM blocks keep their
        // default TXOP. With WMM off, the first WMM block gets it too. The Cisco form keeps it out
        // of the maker block in both cases.
        bss.maker.ac[aciBestEffort].txop = burst && form != AcParamForm::Cisco ? burstTxop : 0;
    } else if (burst) {
        bss.wmm.ac[aciBestEffort].txop = burstTxop;
        if (form != AcParamForm::Cisco)
            bss.maker.ac[aciBestEffort].txop = burstTxop;
    }
    if (reset) {
        // Clears just the low nibble, the parameter set count, and leaves the upper QoS Info bits
        // alone.
        for (WMM_PARAM_BLOCK* block : {&bss.wmm, &bss.wmm2, &bss.maker})
            block->qosInfo &= static_cast<uint8_t>(~parameterSetCount);
    }
}

int wlanRateTableRefresh(WLAN_DEV_INFO& adapter)
{
    BSS_CONTEXT* main = adapter.vportBaseBss;
    if (!main)
        return -1;
    // No reset here, because the count that is raised next must carry on from its last value.
    wlanBssWmmSetup(adapter, *main, main->tableIndex, false);
    // The count wraps within its nibble and the upper bits are put back: 0x8f becomes 0x80.
    const uint8_t count = static_cast<uint8_t>((main->maker.qosInfo + 1) & parameterSetCount);
    main->maker.qosInfo = static_cast<uint8_t>((main->maker.qosInfo & ~parameterSetCount) | count);
    return txqParamsSetData(adapter, *main);
}

namespace {

// Data bits per OFDM symbol, by MCS and then 20 or 40 MHz.
constexpr std::array<uint16_t, 32> dataBitsPerSymbol{
    26, 54, 52, 108, 78, 162, 104, 216, 156, 324, 208, 432, 234, 486, 260, 540,
    52, 108, 104, 216, 156, 324, 208, 432, 312, 648, 416, 864, 468, 972, 520, 1080,
};
constexpr uint32_t serviceAndTailBits = 22;
constexpr uint32_t preambleUs = 32;
constexpr uint32_t symbolUs = 4;
constexpr uint32_t streamShift = 3;
constexpr uint32_t mcsIndexMask = 0xf;

} // namespace

// Rounds the frame up to whole symbols, then adds the preamble and 4 us of training per stream.
// For 1500 bytes at MCS 7 in 20 MHz, 12281 / 260 gives 47 symbols, so a long guard interval takes
// 4 * 48 + 32 = 224 us.
uint32_t wlanHtTxTime(uint32_t length, uint32_t mcs, uint32_t width40, bool shortGi)
{
    // The mask keeps the subscript inside the 32 entries, so an MCS above 15 is taken modulo 16.
    // Each MCS has two neighbours: MCS 7 reads entry 14 (260) for 20 MHz and entry 15 (540) for 40
    // MHz.
    const uint32_t bits = dataBitsPerSymbol[(mcs & mcsIndexMask) * 2 + (width40 ? 1 : 0)];
    const uint32_t symbols = (bits + 8 * length + serviceAndTailBits - 1) / bits;
    // MCS 0 to 7 give one stream, 8 to 15 two.
    const uint32_t streams = ((mcs & mcsIndexMask) >> streamShift) + 1;
    if (!shortGi)
        return symbolUs * (symbols + streams) + preambleUs;
    // A short-GI symbol lasts 3.6 us.
    return (18 * symbols + 4) / 5 + symbolUs * streams + preambleUs;
}

} // namespace zel
