// The older family's transmit power: per-rate powers from the EEPROM's targets,
// conformance limits and antenna gain against the channel's regulatory limit, the
// RF back end's power table, and the rate registers of the baseband. Also the RF
// gain ladder that the periodic calibration moves along.

#include "common/lmac/hal/qn2200/tx_power.h"

#include <algorithm>

#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/qn2200/state.h"
#include "common/lmac/hal/reg_access.h"
#include "common/lmac/hal/regdomain/regdomain.h"

namespace zel {

namespace {

// Powers here are 6-bit values in half the unit of the channel's maxRegPower, which is doubled
// before it is compared with them.
constexpr int32_t powerMax = 63;
// Starting point for the search for the largest power, below any power an entry can hold.
constexpr int32_t rateMin = -63;
// Reductions selected by the power scale setting. They are doubled before use, so 3 takes 6 off a
// power, and the last one, 63, brings any power down to 0.
constexpr uint32_t scaleSteps[] = {0, 3, 6, 9, 63};
// The upper five bits of a code name the limit group and the low three the mode. This group value
// stands for "no CTL".
constexpr uint32_t noCtl = 0xe0;

// Rate entries: 0-7 OFDM ascending, 8-14 CCK, 15 extended range.
constexpr unsigned rateExtended = 15;
constexpr unsigned cckFirst = 8;
constexpr unsigned cckLast = 14;
constexpr unsigned cckSteps = 51;     // changes that step down before they step up

constexpr uint32_t RatePower0 = 0x9934;
constexpr uint32_t RatePower1 = 0x9938;
constexpr uint32_t RatePower2 = 0xa234;
constexpr uint32_t RatePower3 = 0xa238;
constexpr uint32_t RatePowerMax = 0x993c;
constexpr uint32_t PowerTable = 0xa180;
constexpr uint32_t powerTableRegs = 32;
constexpr uint32_t powerTableFill = 0xff00ff;

constexpr uint32_t GainProbe = 0x9930;
constexpr uint32_t gainProbeStart = 0x8000;
constexpr uint32_t gainProbePowerMask = 0x7e00;
constexpr unsigned gainProbePowerShift = 9;
constexpr unsigned gainReadingShift = 25;
constexpr uint32_t gainReadingMask = 0x7f;
constexpr unsigned gainTypeShift = 23;
constexpr uint32_t gainTypeMask = 0x3;
constexpr uint32_t gainTypeCck = 2;
constexpr int32_t gainCckDeltaOld = 5;

constexpr uint32_t channel14Mhz = 2484;
constexpr uint16_t phyRevisionNewCck = 0x42;

qn2200HalState* family(HalState* hal) { return qn2200(hal); }

// True only when all the given bits are set, not just some of them.
bool has(uint32_t flags, uint32_t bits) { return (flags & bits) == bits; }
// An OFDM or HT channel counts only in the 2.4 GHz band. These are the channels that need CCK
// powers as well as OFDM ones.
bool is11gOrHt2GHz(uint32_t f)
{
    return (has(f, halchan::Ofdm | halchan::Band2GHz) || (f & halchan::HtAny) != 0) && (f & halchan::Band2GHz) != 0;
}

HalChannelSummary summaryOf(const HalChannel* record)
{
    return {.frequency = record->frequency, .channelFlags = record->channelFlags,
            .privateFlags = record->privateFlags, .maxRegPower = record->maxRegPower,
            .maxTxPower = record->maxTxPower, .minTxPower = record->minTxPower, .regClass = record->regClass};
}

// The CTL power of a code: the first row that matches the channel's code, or the
// smallest of the rows of a "no CTL" code.
int32_t ctlPower(const qn2200EepromData& ee, uint32_t code, uint32_t frequency)
{
    int32_t power = powerMax;
    // The count comes from the EEPROM, so it is held to the size of the table.
    const uint32_t n = std::min<uint32_t>(ee.numCtls, qn2200MaxCtls);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t c = ee.ctlCode[i];
        if (c == 0)
            continue;
        // A "no CTL" code matches by mode alone: row code 0x11 becomes 1 | 0xe0 = 0xe1, so code
        // 0xe1 takes in every group's row for mode 1.
        if (c != code && code != ((c & 7) | noCtl))
            continue;
        const int32_t p = qn2200CtlEdgePower(ee.ctlEdges[i], frequency);
        if ((code & 0xf8) == noCtl) {
            power = std::min(power, p);
            continue;
        }
        return p;
    }
    // Without a matching row the result is 63, which limits nothing.
    return power;
}

// Blends two powers by a percentage from 0 to 100: 25 percent between 20 and 28 gives (75 * 20 +
// 25 * 28) / 100 = 22. A zero marks a missing power and makes the result 0 instead of being
// averaged in.
int32_t interp(int32_t pct, int32_t low, int32_t high)
{
    if (low == 0 || high == 0)
        return 0;
    return ((100 - pct) * low + pct * high) / 100;
}

// CCK entries moved off the powers the OFDM entries use, and the power table's
// element at each new CCK power taken from the CCK offset below it.
void adjustCck(qn2200HalState* s, int32_t offset)
{
    uint16_t* e = s->rateEntries;
    // Power table elements are 16 bits wide, and no index above 63 is used even when the table is
    // larger.
    const int32_t tableEntries = static_cast<int32_t>(std::min<uint32_t>(s->powerTableBytes / 2, powerMax + 1));
    for (unsigned k = cckFirst; k <= cckLast; ++k) {
        int32_t v = static_cast<int32_t>(e[k]) - static_cast<int32_t>(s->eeprom.cckOfdmGainDelta);
        unsigned changes = 0;
        // Every move restarts the scan from entry 0, because the new value may equal an entry that
        // was already passed.
        for (bool moved = true; moved;) {
            moved = false;
            v = std::clamp(v, 0, powerMax);
            for (unsigned j = 0; j <= rateExtended; ++j) {
                if ((j >= cckFirst && j <= cckLast) || e[j] != v)
                    continue;
                // With OFDM entries at 30 and 28, a CCK power of 30 settles at 29. When both 0 and
                // 1 are taken the value would swing between them; after 51 changes it only goes
                // up, which ends the swing.
                v += e[j] == 0 || changes >= cckSteps ? 1 : -1;
                ++changes;
                moved = true;
                break;
            }
        }
        v = std::clamp(v, 0, powerMax);
        // The source element is found from the old entry, so this must come before the entry is
        // overwritten. An old power of 30 with offset 3 copies element 27 to the new power's
        // place.
        const int32_t from = std::max(static_cast<int32_t>(e[k]) - offset, 0);
        if (s->powerTable != nullptr && v < tableEntries && from < tableEntries)
            s->powerTable[v] = s->powerTable[from];
        e[k] = static_cast<uint16_t>(v);
    }
}

// Packs the sixteen entries four to a register, 6 bits in each byte with the lowest byte last. The
// third register holds the extended range entry between CCK entries 8 and 9.
void writeRatePowers(HalState* hal)
{
    const qn2200HalState* s = family(hal);
    const uint16_t* r = s->rateEntries;
    const auto pack = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return (a & 0x3f) << 24 | (b & 0x3f) << 16 | (c & 0x3f) << 8 | (d & 0x3f);
    };
    zel_reg_write(hal, RatePower0, pack(r[3], r[2], r[1], r[0]));
    zel_reg_write(hal, RatePower1, pack(r[7], r[6], r[5], r[4]));
    zel_reg_write(hal, RatePower2, pack(r[10], r[9], r[15], r[8]));
    zel_reg_write(hal, RatePower3, pack(r[14], r[13], r[12], r[11]));
    zel_reg_write(hal, RatePowerMax, s->id16Flag != 0 ? 127 : 63);
}

// Chips 0x0e and 0x0f program a CCK channel as an OFDM one; the guard puts the flags back.
struct CckAsOfdm {
    // Stays null when nothing was changed, which tells the destructor there is nothing to restore.
    HalChannel* channel = nullptr;
    uint32_t saved = 0;
    CckAsOfdm(HalState* hal, HalChannel* c)
    {
        const uint32_t mac = qn2200Mac(hal);
        if (c == nullptr || (mac != qn2mac::V14 && mac != qn2mac::V15) || (c->channelFlags & halchan::Cck) == 0)
            return;
        channel = c;
        saved = c->channelFlags;
        c->channelFlags = (c->channelFlags & ~halchan::Cck) | halchan::Ofdm;
    }
    // Runs on every way out of the scope, so the channel gets its own flags back even when
    // programming the power fails.
    ~CckAsOfdm()
    {
        if (channel != nullptr)
            channel->channelFlags = saved;
    }
    // A copy would write the saved flags back a second time, possibly after they had changed.
    CckAsOfdm(const CckAsOfdm&) = delete;
    CckAsOfdm& operator=(const CckAsOfdm&) = delete;
};

// Rows must run from the highest gain step to the lowest, because the ladder walk moves toward row
// 0 to raise the step. Row 4, with step 0, is the starting row.
constexpr Qn2200GainRow olderRows[] = {
    {{4, 1, 1, 1, 0, 0, 0, 0}, 6},  {{4, 0, 1, 1, 0, 0, 0, 0}, 4},  {{3, 1, 1, 1, 0, 0, 0, 0}, 3},
    {{4, 0, 0, 1, 0, 0, 0, 0}, 1},  {{4, 1, 1, 0, 0, 0, 0, 0}, 0},  {{4, 0, 1, 0, 0, 0, 0, 0}, -2},
    {{3, 1, 1, 0, 0, 0, 0, 0}, -3}, {{4, 0, 0, 0, 0, 0, 0, 0}, -4}, {{2, 1, 1, 0, 0, 0, 0, 0}, -6},
};
// Same order as the older rows, with the step 0 starting point at row 1. The first value is also
// what selects the gain correction, which applies to the first three rows only.
constexpr Qn2200GainRow newerRows[] = {
    {{3, 0, 0, 0, 0, 0, 0, 0}, 6},   {{2, 0, 0, 0, 0, 0, 0, 0}, 0},   {{1, 0, 0, 0, 0, 0, 0, 0}, -3},
    {{0, 0, 0, 0, 0, 0, 0, 0}, -6},  {{0, 1, 1, 0, 0, 0, 0, 0}, -8},  {{0, 1, 1, 0, 1, 1, 0, 0}, -10},
    {{0, 1, 0, 1, 1, 1, 0, 0}, -13}, {{0, 1, 0, 1, 1, 0, 1, 0}, -16},
};

// Gives the words from bank 7 to the end of the whole bank buffer, so the span may run past that
// bank. It is empty when there is no bank operation or no bank, and field reads from it then give
// 0.
std::span<const uint32_t> bank7(HalState* hal)
{
    qn2200HalState* s = family(hal);
    if (s->radio.bank == nullptr)
        return {};
    const uint32_t* start = s->radio.bank(hal, 7);
    if (start == nullptr)
        return {};
    const uint32_t* end = s->bankBuffer + s->bankBytes / 4;
    return {start, static_cast<size_t>(end - start)};
}

// The newer radio's gain correction from its bank 7; at the second row value a
// small field makes it negative, which raises the reading.
int32_t correction(HalState* hal, uint32_t firstValue)
{
    const auto b7 = bank7(hal);
    // This one-bit field tells whether a correction applies at all; an empty bank also ends here.
    if (qn2200ReadRfField(b7, 1, 36, 0) != 1)
        return 0;
    const int32_t v = static_cast<int32_t>(qn2200ReadRfField(b7, 4, 32, 0));
    switch (firstValue) {
    case 1: return v;
    // A field of 2 gives 2 * 2 - 5 = -1, and subtracting that adds 1 to the reading. The same
    // field gives 2 in the first row value's case 1 and 4 in case 3.
    case 2: return 2 * v - 5;
    case 3: return 2 * v;
    default: return 0;
    }
}

// False when the reading is not one to act on; may move the limits.
bool readingUsable(HalState* hal, Qn2200GainLadder& ladder, uint32_t measured)
{
    const auto b7 = bank7(hal);
    // The newer radio keeps the limits from the ladder setup unless the correction field is set,
    // which lowers the upper one to 55.
    if (qn2200NewerRadio(hal)) {
        if (qn2200ReadRfField(b7, 1, 36, 0) == 1) {
            ladder.highLimit = 55;
            return measured <= 83;
        }
        return measured <= 107;
    }
    const uint32_t f = qn2200ReadRfField(b7, 6, 37, 0);
    if (f == 63) {
        ladder.lowLimit = 20;
        ladder.highLimit = 35;
        return measured <= 50;
    }
    ladder.lowLimit = 0;
    ladder.highLimit = 119;
    // With f = 50 a reading up to 54 is accepted, and so is one from 64 to 114. A reading of 60
    // falls between and is rejected.
    return !(measured > f + 4 && (measured < 64 || measured > 114));
}

// 1 or 2 when the row moved toward row 0 or the last row; 0, -1 or -2 when not.
int32_t ladderStep(Qn2200GainLadder& l)
{
    const auto stepOf = [&l](uint32_t row) { return l.rows[row].step; };
    // Signed and wide, because the predicted gain can drop below zero while it is compared with
    // unsigned limits.
    int64_t w = l.measured;
    if (l.measured >= l.highLimit) {
        if (l.currentRow == 0)
            return -1;
        // Each row changes the predicted gain by twice the difference in steps. On the newer
        // ladder at row 1, a reading of 87 against limit 85 becomes 87 - 2 * 6 = 75, so one move
        // to row 0 is enough.
        while (w >= l.highLimit && l.currentRow > 0) {
            w += 2 * (stepOf(l.currentRow) - stepOf(l.currentRow - 1));
            --l.currentRow;
        }
        l.working = static_cast<uint32_t>(std::max<int64_t>(w, 0));
        return 1;
    }
    if (l.measured <= l.lowLimit) {
        if (l.currentRow + 1 >= l.rowCount)
            return -2;
        // The mirror case: a reading of 18 against limit 20 at row 1 becomes 18 + 2 * 3 = 24 at
        // row 2, and the walk stops there.
        while (w <= l.lowLimit && l.currentRow + 1 < l.rowCount) {
            w += 2 * (stepOf(l.currentRow) - stepOf(l.currentRow + 1));
            ++l.currentRow;
        }
        l.working = static_cast<uint32_t>(std::max<int64_t>(w, 0));
        return 2;
    }
    return 0;
}

} // namespace

// Finds the neighbours of a target in a list that must be in ascending order. A target outside the
// list gets the nearest end for both values, and so does an exact match with its own entry. An
// empty list returns false and leaves the outputs alone.
bool qn2200FindBracketingValues(uint32_t target, std::span<const uint16_t> list, uint16_t* lower, uint16_t* upper)
{
    if (list.empty())
        return false;
    if (target <= list.front()) {
        *lower = *upper = list.front();
        return true;
    }
    if (target >= list.back()) {
        *lower = *upper = list.back();
        return true;
    }
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        if (target == list[i]) {
            *lower = *upper = list[i];
            return true;
        }
        // In the list 2412, 2437, 2472 a target of 2450 gives 2437 and 2472.
        if (target < list[i + 1]) {
            *lower = list[i];
            *upper = list[i + 1];
            return true;
        }
    }
    *lower = *upper = list.back();
    return true;
}

// Looks up the power limit of one CTL row at a frequency. Edges must ascend, and the first zero
// channel ends the row; a row without edges sets no limit.
int32_t qn2200CtlEdgePower(std::span<const qn2200CtlEdge> row, uint32_t frequency)
{
    uint16_t channels[qn2200CtlEdges];
    size_t n = 0;
    while (n < row.size() && n < qn2200CtlEdges && row[n].channel != 0) {
        channels[n] = row[n].channel;
        ++n;
    }
    uint16_t lower = 0, upper = 0;
    if (!qn2200FindBracketingValues(frequency, {channels, n}, &lower, &upper))
        return powerMax;
    for (size_t i = 0; i < n; ++i) {
        if (row[i].channel != lower)
            continue;
        // Equal bounds are not proof of an exact hit, since frequencies outside the row also get
        // them; hence the second test.
        if (lower == upper && lower == frequency)
            return row[i].power;
        // Off an edge, the flag of the edge below decides. With edges 2412 (power 30, flag set)
        // and 2462 (power 28, flag clear), 2437 gives 30, 2462 gives 28 and 2467 gives 63.
        return row[i].flag != 0 ? row[i].power : powerMax;
    }
    return powerMax;
}

// Interpolates the four target powers for a frequency from at most eight entries in ascending
// channel order. Without entries all powers come back as 0, which then caps the rates at 0.
qn2200TargetPower qn2200TargetPowerInterp(std::span<const qn2200TargetPower> entries, uint32_t frequency)
{
    uint16_t channels[8];
    const size_t n = std::min<size_t>(entries.size(), std::size(channels));
    for (size_t i = 0; i < n; ++i)
        channels[i] = entries[i].testChannel;
    uint16_t lower = 0, upper = 0;
    if (!qn2200FindBracketingValues(frequency, {channels, n}, &lower, &upper))
        return {};
    const qn2200TargetPower* lo = nullptr;
    const qn2200TargetPower* hi = nullptr;
    for (size_t i = 0; i < n; ++i) {
        if (lo == nullptr && entries[i].testChannel == lower)
            lo = &entries[i];
        if (hi == nullptr && entries[i].testChannel == upper)
            hi = &entries[i];
    }
    if (lo == nullptr || hi == nullptr)
        return {};
    if (lo->testChannel == hi->testChannel) {
        const auto same = [](uint16_t a, uint16_t b) { return a == 0 || b == 0 ? uint16_t{0} : a; };
        return {same(lo->power54, hi->power54), same(lo->power48, hi->power48), same(lo->power36, hi->power36),
                same(lo->power6to24, hi->power6to24), static_cast<uint16_t>(frequency)};
    }
    // The channels differ here, so the division is defined. At 2450 between 2437 and 2472 this is
    // 1300 / 35 = 37 percent, and targets 30 and 20 blend to 26.
    int32_t pct = static_cast<int32_t>(frequency - lo->testChannel) * 100 / (hi->testChannel - lo->testChannel);
    pct = std::clamp(pct, 0, 100);
    const auto at = [pct](uint16_t a, uint16_t b) { return static_cast<uint16_t>(interp(pct, a, b)); };
    return {at(lo->power54, hi->power54), at(lo->power48, hi->power48), at(lo->power36, hi->power36),
            at(lo->power6to24, hi->power6to24), static_cast<uint16_t>(frequency)};
}

// Reads an n-bit field from an RF bank that keeps 8 bits of each lane in every word; the lane
// picks the byte and first counts bits from 1. Invalid arguments give 0, and bits past the end of
// the bank read as 0.
uint32_t qn2200ReadRfField(std::span<const uint32_t> bank, uint32_t n, uint32_t first, uint32_t lane)
{
    constexpr uint32_t bitsPerWord = 8;
    if (first == 0 || n == 0 || n > 32 || lane >= 4)
        return 0;
    uint32_t bits = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // For first = 32 and n = 4 the positions are 31 to 34: bit 7 of word 3, then bits 0 to 2
        // of word 4.
        const uint32_t at = first - 1 + i;
        const uint32_t word = at / bitsPerWord;
        if (word >= bank.size())
            break;
        const uint32_t bit = (bank[word] >> (bitsPerWord * lane + at % bitsPerWord)) & 1;
        bits |= bit << i;
    }
    // Fields are stored with the highest bit first, so the collected bits are turned around: 0001
    // becomes 1000.
    return halBitReverse(bits, n);
}

// Fills the rate entries with the lowest of the conformance, regulatory and target powers, less
// the reduction and held to the limit. The entries are still without the back end's offset, which
// is added by the caller.
bool qn2200ComputeRatePowers(HalState* hal, const HalChannel* channel, uint32_t reduction, int32_t limit,
                             int32_t* smallest, int32_t* largest)
{
    qn2200HalState* s = family(hal);
    const qn2200EepromData& ee = s->eeprom;
    const HalChannelSummary summary = summaryOf(channel);
    const uint32_t flags = channel->channelFlags;
    const uint32_t f = channel->frequency;
    const bool band2 = (flags & halchan::Band2GHz) != 0;
    uint16_t* e = s->rateEntries;
    int32_t m = powerMax;
    int32_t big = rateMin;
    const int32_t g = 2 * channel->maxRegPower;
    const uint32_t code = regdomCtlIndex(hal, &summary);
    const int32_t ofdmCtl = ctlPower(ee, code, f);
    // The CCK limit keeps the group but changes the mode bits to 1, so code 0x12 becomes 0x11.
    // Other channels reuse the limit already found.
    const int32_t cckCtl = is11gOrHt2GHz(flags) ? ctlPower(ee, (code & 0xf9) | 1, f) : ofdmCtl;
    const int32_t a = static_cast<int32_t>(regdomChannelMaxPower(
        hal, &summary, static_cast<uint32_t>(band2 ? ee.antennaGainMax2 : ee.antennaGainMax5)));
    const int32_t r2 = 2 * static_cast<int32_t>(reduction);

    if ((flags & halchan::Ofdm) != 0) {
        const qn2200TargetPower tp =
            band2 ? qn2200TargetPowerInterp({ee.targetPowers11g.entries, std::min<size_t>(ee.targetPowers11g.count, 3)}, f)
                  : qn2200TargetPowerInterp({ee.targetPowers11a.entries, std::min<size_t>(ee.targetPowers11a.count, 8)}, f);
        int32_t p = std::min(ofdmCtl, g - a);
        if ((flags & halchan::DoubleRate) != 0) {
            if (ee.version >= 0x3001)
                p = std::min<int32_t>(p, ee.doubleRate2WMaxPower5);
            if (band2 && ee.version >= 0x4000)
                p = std::min<int32_t>(p, ee.doubleRate2WMaxPower2);
        }
        // The order matters: the reduction comes off the capped power, the result is floored at 0,
        // and then the limit applies. A cap of 40, target 36, reduction 3 and limit 63 give 36 - 6
        // = 30.
        p = std::min<int32_t>(p, tp.power6to24);
        p = std::max(p - r2, 0);
        p = std::min(p, limit);
        for (unsigned i = 0; i <= 4; ++i)
            e[i] = static_cast<uint16_t>(p);
        // The faster rates have lower targets of their own, which are compared with the reduced
        // power: at 30, a 54 target of 28 gives 28.
        e[5] = static_cast<uint16_t>(std::min<int32_t>(p, tp.power36));
        e[6] = static_cast<uint16_t>(std::min<int32_t>(p, tp.power48));
        e[7] = static_cast<uint16_t>(std::min<int32_t>(p, tp.power54));
        int32_t ext = p;
        if (ee.version >= 0x4000)
            ext = std::min<int32_t>(p, band2 ? ee.extendedRangeTargetPower2 : ee.extendedRangeTargetPower5);
        e[rateExtended] = static_cast<uint16_t>(ext);
        m = e[7];
        // Entries 0 to 4 hold the common power and 5 to 7 can only be lower, so entry 0 is the
        // largest.
        big = e[0];
        // Kept for the gain measurement, which probes at this power. A channel with only CCK
        // leaves the earlier value in place.
        s->gainProbePower = e[0];
    }
    // A 2.4 GHz OFDM channel runs both blocks, so the smallest and largest are merged with the
    // OFDM results.
    if ((flags & halchan::Cck) != 0 || is11gOrHt2GHz(flags)) {
        const qn2200TargetPower tp =
            qn2200TargetPowerInterp({ee.targetPowers11b.entries, std::min<size_t>(ee.targetPowers11b.count, 2)}, f);
        int32_t q = std::min(cckCtl, g - a);
        q = std::min<int32_t>(q, tp.power6to24);
        q = std::max(q - r2, 0);
        q = std::min(q, limit);
        e[8] = static_cast<uint16_t>(q);
        e[9] = e[10] = static_cast<uint16_t>(std::min<int32_t>(q, tp.power36));
        e[11] = e[12] = static_cast<uint16_t>(std::min<int32_t>(q, tp.power48));
        e[13] = e[14] = static_cast<uint16_t>(std::min<int32_t>(q, tp.power54));
        m = std::min<int32_t>(m, e[13]);
        big = std::max<int32_t>(big, e[9]);
    }
    s->largestRatePower = big;
    // The largest is still -63 when neither block ran, so the reported power is floored at 0.
    hal->caps.txPowerSubId2 = static_cast<uint32_t>(std::max(big, 0));
    *smallest = m;
    *largest = big;
    return true;
}

// Computes and programs all powers for a channel. It returns 0 without writing the rate registers
// when the channel is null or the back end cannot build its power table.
uint32_t qn2200SetTxPower(HalState* hal, const HalChannel* channel, uint16_t* out, uint32_t limit, uint32_t,
                          uint32_t reduction)
{
    qn2200HalState* s = family(hal);
    if (channel == nullptr)
        return 0;
    if (s->powerTable != nullptr)
        std::fill_n(reinterpret_cast<uint8_t*>(s->powerTable), s->powerTableBytes, uint8_t{0});
    // Entries not computed for this channel type must be 0 and not left over from the previous
    // channel.
    std::fill(std::begin(s->rateEntries), std::end(s->rateEntries), uint16_t{0});

    // The unsigned limit is capped at 63 before the cast, so a huge value cannot turn negative.
    // The stored limit can lower it further, but never below 1.
    int32_t l = std::min<int32_t>(static_cast<int32_t>(std::min<uint32_t>(limit, powerMax)), hal->caps.txPowerLimit);
    l = std::max(l, 1);
    // The scale setting takes part only when no lower limit is in force, and the larger of the two
    // reductions wins.
    if (l >= powerMax) {
        const uint32_t scale = std::min<uint32_t>(hal->caps.txPowerScale, std::size(scaleSteps) - 1);
        reduction = std::max(reduction, scaleSteps[scale]);
    }
    int32_t smallest = 0, largest = 0;
    if (!qn2200ComputeRatePowers(hal, channel, reduction, l, &smallest, &largest))
        return 0;
    // This must come before the offset is added below, because the back end sets that offset while
    // it builds the table.
    if (s->radio.setPowerTable == nullptr ||
        !s->radio.setPowerTable(hal, channel, static_cast<int16_t>(smallest), static_cast<int16_t>(largest), out))
        return 0;
    const uint32_t mac = qn2200Mac(hal);
    if (mac != qn2mac::V7 && mac != qn2mac::V11 && mac != qn2mac::V10 && mac != qn2mac::V9)
        s->rateEntries[rateExtended] += 4;
    // A negative offset lowers the power, never wraps it to the top.
    for (uint16_t& entry : s->rateEntries)
        entry = static_cast<uint16_t>(std::clamp<int32_t>(entry + s->txPowerOffset, 0, powerMax));

    // Only these calibration map types have their power table written to the registers here.
    if (s->eeprom.calMapType < 2) {
        if (hal->familyIdent.phyRevision < phyRevisionNewCck && is11gOrHt2GHz(channel->channelFlags)) {
            int32_t delta = s->eeprom.cckOfdmPowerDelta;
            if (channel->frequency == channel14Mhz)
                delta -= s->eeprom.ch14FilterCckDelta;
            // The delta is in tenths and is turned into half units: a delta of 15 less a channel
            // 14 correction of 5 gives 10 * 2 / 10 = 2.
            adjustCck(s, delta * 2 / 10);
        }
        const uint32_t entries = s->powerTable != nullptr ? s->powerTableBytes / 2 : 0;
        const auto at = [&](uint32_t i) -> uint32_t { return i < entries ? s->powerTable[i] : 0; };
        // Each register takes two table entries. Entries 0x12 and 0x34 give 0x34ff12ff; the high
        // byte of the odd entry is shifted out, and entries past the table's end count as 0.
        for (uint32_t i = 0; i < powerTableRegs; ++i)
            zel_reg_write(hal, PowerTable + 4 * i, ((at(2 * i + 1) << 16 | (at(2 * i) & 0xff)) << 8) | powerTableFill);
    }
    // Last, because the CCK adjustment may have changed the entries.
    writeRatePowers(hal);
    return 1;
}

// Stores a new limit and reprograms the current channel with it. Without a channel it returns 0,
// but the limit is kept and applies to the next power setup.
uint32_t qn2200SetTxPowerLimit(HalState* hal, uint32_t limit, uint32_t reduction)
{
    HalChannel* channel = hal->channels.current;
    // Must exist before the power setup reads the channel flags, and it accepts a null channel.
    const CckAsOfdm asOfdm{hal, channel};
    hal->caps.txPowerLimit = static_cast<int16_t>(std::min<uint32_t>(limit, powerMax));
    if (channel == nullptr)
        return 0;
    uint16_t out = 0;
    return qn2200SetTxPower(hal, channel, &out, hal->caps.txPowerLimit, 0, reduction);
}

// Resets the ladder to the radio's table, at the row with step 0. The limits are starting values
// that the usability check may replace from the bank contents.
void qn2200GainLadderInit(HalState* hal)
{
    Qn2200GainLadder& l = family(hal)->ladder;
    l = {};
    if (qn2200NewerRadio(hal)) {
        l.rows = newerRows;
        l.rowCount = std::size(newerRows);
        l.currentRow = 1;
        l.lowLimit = 20;
        l.highLimit = 85;
    } else {
        l.rows = olderRows;
        l.rowCount = std::size(olderRows);
        l.currentRow = 4;
        l.lowLimit = 20;
        l.highLimit = 35;
    }
    l.enabled = 1;
}

// Returns the current row's bank values, or null while the ladder has not been set up. The pointer
// refers to a constant table and stays valid when the ladder moves.
const uint16_t* qn2200GainRowValues(const HalState* hal)
{
    const Qn2200GainLadder& l = qn2200(hal)->ladder;
    return l.rows != nullptr && l.currentRow < l.rowCount ? l.rows[l.currentRow].values : nullptr;
}

void qn2200TriggerGainMeasurement(HalState* hal)
{
    qn2200HalState* s = family(hal);
    // The offset is added because the probe power was saved before the rate entries received it. A
    // sum of 20 writes 20 << 9 | 0x8000 = 0xa800.
    const uint32_t power = static_cast<uint32_t>(s->txPowerOffset + s->gainProbePower);
    zel_reg_write(hal, GainProbe, ((power << gainProbePowerShift) & gainProbePowerMask) | gainProbeStart);
    s->rfGainState = Qn2200RfGain::Pending;
}

// Finishes a pending gain measurement and moves the ladder if the reading calls for it. A caller
// polls this after starting a measurement; calls in any other state just return that state.
uint32_t qn2200GetRfGainState(HalState* hal)
{
    qn2200HalState* s = family(hal);
    Qn2200GainLadder& l = s->ladder;
    if (l.enabled == 0 || l.rows == nullptr)
        return 0;
    if (s->rfGainState == Qn2200RfGain::Pending) {
        const uint32_t probe = zel_reg_read(hal, GainProbe);
        // The start bit stays set while the measurement runs, so the state remains Pending and the
        // next call looks again.
        if ((probe & gainProbeStart) == 0) {
            int32_t measured = static_cast<int32_t>((probe >> gainReadingShift) & gainReadingMask);
            // A CCK frame reads lower than an OFDM one, so its reading is raised by the EEPROM's
            // gain delta on newer PHYs and by 5 on older ones.
            if (((probe >> gainTypeShift) & gainTypeMask) == gainTypeCck)
                measured += hal->familyIdent.phyRevision >= phyRevisionNewCck
                                ? static_cast<int32_t>(s->eeprom.cckOfdmGainDelta)
                                : gainCckDeltaOld;
            if (qn2200NewerRadio(hal)) {
                l.correction = correction(hal, l.rows[l.currentRow].values[0]);
                measured -= l.correction;
            }
            l.measured = static_cast<uint32_t>(std::max(measured, 0));
            s->rfGainState = Qn2200RfGain::Idle;
            // The usability check must be evaluated first, since it may replace the limits that
            // the rest of the condition compares with.
            if (readingUsable(hal, l, l.measured) && (l.measured <= l.lowLimit || l.measured >= l.highLimit)) {
                const int32_t moved = ladderStep(l);
                if (moved > 0) {
                    s->rfGainState = Qn2200RfGain::ChangeNeeded;
                    // A changed gain row makes the earlier IQ calibration state out of date, so it
                    // is dropped together with the request for the change.
                    s->iqState = Qn2200Iq::None;
                }
            }
        }
    }
    return static_cast<uint32_t>(s->rfGainState);
}

} // namespace zel
