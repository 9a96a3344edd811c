#include "common/lmac/hal/qn3300/eeprom_power.h"

#include <algorithm>

#include "common/lmac/hal/qn3300/registers.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr uint16_t base2GHz = 2300;
constexpr uint16_t base5GHz = 4800;
constexpr uint16_t step5GHz = 5;
constexpr uint16_t unusedFreq = 255;
constexpr uint8_t binMax = 254;
constexpr uint8_t edgePowerMask = 0x3f;
constexpr uint8_t edgeFlagMask = 0xc0;
constexpr unsigned fieldBits = 8;
constexpr uint32_t fieldMask = 0x3f;
constexpr uint8_t highMacBonus = 10;
constexpr int32_t boundaryForOldRevision0 = 23;
constexpr unsigned valuesMax = qn3300PdadcEntries - 1;

// (right x (f - fL) + left x (fR - f)) / (fR - fL), truncating toward zero; the left
// value when the two ends meet.
int32_t interpolate(int32_t f, int32_t fL, int32_t fR, int32_t left, int32_t right)
{
    if (fL == fR)
        return left;
    return (right * (f - fL) + left * (fR - f)) / (fR - fL);
}

// Rate power registers: the array entries of the four fields, low field first.
struct RateRegister {
    uint32_t address;
    uint8_t entries[4];
    bool ht40Only;
    bool increment;
};
constexpr RateRegister rateRegisters[] = {
    {qnreg::RatePower0, {0, 1, 2, 3}, false, false},
    {qnreg::RatePower1, {4, 5, 6, 7}, false, false},
    {qnreg::RatePower2, {8, 15, 9, 10}, false, false},
    {qnreg::RatePower3, {11, 12, 13, 14}, false, false},
    {qnreg::RatePower4, {16, 17, 18, 19}, false, false},
    {qnreg::RatePower5, {20, 21, 22, 23}, false, false},
    {qnreg::RatePowerHt40a, {24, 25, 26, 27}, true, true},
    {qnreg::RatePowerHt40b, {28, 29, 30, 31}, true, true},
    {qnreg::RatePowerDup, {32, 33, 34, 35}, true, false},
};

constexpr int32_t scaleSteps[] = {0, 3, 6, 9, 63};

} // namespace

uint16_t qn3300BinToFreq(uint8_t bin, bool is2GHz)
{
    if (bin == qn3300BinUnused)
        return unusedFreq;
    return is2GHz ? static_cast<uint16_t>(base2GHz + bin) : static_cast<uint16_t>(base5GHz + step5GHz * bin);
}

uint8_t qn3300FreqToBin(uint16_t frequency, bool is2GHz)
{
    const int32_t bin = is2GHz ? int32_t{frequency} - base2GHz : (int32_t{frequency} - base5GHz) / step5GHz;
    return static_cast<uint8_t>(std::clamp<int32_t>(bin, 0, binMax));
}

bool qn3300TargetPowers(std::span<const uint8_t> table, unsigned count, unsigned powers, uint16_t frequency,
                        bool is2GHz, std::span<uint8_t> out)
{
    std::fill(out.begin(), out.end(), uint8_t{0});
    const unsigned recordSize = 1 + powers;
    unsigned valid = 0;
    while (valid < count && (valid + 1) * recordSize <= table.size() && table[valid * recordSize] != qn3300BinUnused)
        ++valid;
    if (valid == 0)
        return false;

    auto freqOf = [&](unsigned record) { return int32_t{qn3300BinToFreq(table[record * recordSize], is2GHz)}; };
    const int32_t f = frequency;
    unsigned left = valid - 1;
    unsigned right = valid - 1;
    if (f <= freqOf(0)) {
        left = right = 0;
    } else {
        for (unsigned i = 0; i < valid; ++i) {
            if (f == freqOf(i)) {
                left = right = i;
                break;
            }
            if (i > 0 && f < freqOf(i) && freqOf(i - 1) < f) {
                left = i - 1;
                right = i;
                break;
            }
        }
    }
    const unsigned n = std::min<unsigned>(powers, static_cast<unsigned>(out.size()));
    for (unsigned k = 0; k < n; ++k) {
        const int32_t l = table[left * recordSize + 1 + k];
        const int32_t r = table[right * recordSize + 1 + k];
        out[k] = static_cast<uint8_t>(left == right ? l : interpolate(f, freqOf(left), freqOf(right), l, r));
    }
    return true;
}

uint8_t qn3300CtlEdgePower(std::span<const uint8_t> edges, unsigned count, uint16_t frequency, bool is2GHz)
{
    for (unsigned i = 0; i < count && 2 * i + 1 < edges.size(); ++i) {
        const uint8_t bin = edges[2 * i];
        if (bin == qn3300BinUnused)
            break;
        const uint16_t edgeFreq = qn3300BinToFreq(bin, is2GHz);
        if (frequency == edgeFreq)
            return edges[2 * i + 1] & edgePowerMask;
        if (i > 0 && frequency < edgeFreq) {
            const uint16_t previousFreq = qn3300BinToFreq(edges[2 * i - 2], is2GHz);
            if (previousFreq < frequency && (edges[2 * i - 1] & edgeFlagMask) != 0)
                return edges[2 * i - 1] & edgePowerMask;
            break;
        }
    }
    return qn3300MaxPower;
}

Qn3300PierPair qn3300PierSearch(uint8_t target, std::span<const uint8_t> list)
{
    const unsigned n = static_cast<unsigned>(list.size());
    if (n == 0 || target <= list[0])
        return {0, 0, true};
    if (target >= list[n - 1])
        return {n - 1, n - 1, true};
    for (unsigned i = 0; i + 1 < n; ++i) {
        if (list[i] == target)
            return {i, i, true};
        if (list[i + 1] > target)
            return {i, i + 1, false};
    }
    return {n - 1, n - 1, true};
}

unsigned qn3300VpdFill(uint8_t minPower, uint8_t maxPower, std::span<const uint8_t> intercepts,
                       std::span<const uint8_t> vpd, std::span<uint8_t> out)
{
    const unsigned m = static_cast<unsigned>(std::min(intercepts.size(), vpd.size()));
    if (m < 2 || maxPower < minPower)
        return 0;
    const unsigned entries = std::min<unsigned>((maxPower - minPower) / 2 + 1, static_cast<unsigned>(out.size()));
    for (unsigned k = 0; k < entries; ++k) {
        const uint8_t p = static_cast<uint8_t>(minPower + 2 * k);
        Qn3300PierPair pair = qn3300PierSearch(p, intercepts.first(m));
        if (pair.right == 0)
            pair.right = 1;
        if (pair.left == m - 1)
            pair.left = m - 2;
        out[k] = static_cast<uint8_t>(
            interpolate(p, intercepts[pair.left], intercepts[pair.right], vpd[pair.left], vpd[pair.right]));
    }
    return entries;
}

bool qn3300PdadcBuild(const Qn3300PdadcInput& in, Qn3300PdadcCurve& curve)
{
    curve = {};
    // Piers end at the first unused bin, and never run past the format's count.
    const unsigned maxPiers = in.pierRecordSize == 0
                                  ? 0
                                  : std::min<unsigned>(static_cast<unsigned>(in.pierBins.size()),
                                                       static_cast<unsigned>(in.pierData.size() / in.pierRecordSize));
    unsigned piers = 0;
    while (piers < maxPiers && in.pierBins[piers] != qn3300BinUnused)
        ++piers;
    const unsigned gains = std::min({in.gainsInUse, in.recordGains, qn3300PdGainsMax});
    if (piers == 0 || in.intercepts == 0)
        return false;

    const uint8_t bin = qn3300FreqToBin(in.synthCenter, in.is2GHz);
    const Qn3300PierPair pair = qn3300PierSearch(bin, in.pierBins.first(piers));
    auto interceptsOf = [&](unsigned pier, unsigned gain) {
        return in.pierData.subspan(pier * in.pierRecordSize + gain * in.intercepts, in.intercepts);
    };
    auto vpdOf = [&](unsigned pier, unsigned gain) {
        return in.pierData.subspan(pier * in.pierRecordSize + (in.recordGains + gain) * in.intercepts, in.intercepts);
    };

    int32_t minimum[qn3300PdGainsMax] = {};
    int32_t maximum[qn3300PdGainsMax] = {};
    uint8_t table[qn3300PdGainsMax][qn3300VpdEntries] = {};
    unsigned size[qn3300PdGainsMax] = {};
    const unsigned last = in.intercepts - 1;
    for (unsigned i = 0; i < gains; ++i) {
        if (pair.left == pair.right) {
            const auto icpts = interceptsOf(pair.left, i);
            minimum[i] = icpts[0];
            maximum[i] = std::max<int32_t>(icpts[last], minimum[i]);
            size[i] = qn3300VpdFill(static_cast<uint8_t>(minimum[i]), static_cast<uint8_t>(maximum[i]), icpts,
                                    vpdOf(pair.left, i), table[i]);
        } else {
            const auto left = interceptsOf(pair.left, i);
            const auto right = interceptsOf(pair.right, i);
            minimum[i] = std::max(left[0], right[0]);
            maximum[i] = std::max<int32_t>(std::min(left[last], right[last]), minimum[i]);
            uint8_t vpdLeft[qn3300VpdEntries] = {};
            uint8_t vpdRight[qn3300VpdEntries] = {};
            const auto lo = static_cast<uint8_t>(minimum[i]);
            const auto hi = static_cast<uint8_t>(maximum[i]);
            const unsigned n = std::min(qn3300VpdFill(lo, hi, left, vpdOf(pair.left, i), vpdLeft),
                                        qn3300VpdFill(lo, hi, right, vpdOf(pair.right, i), vpdRight));
            for (unsigned k = 0; k < n; ++k)
                table[i][k] = static_cast<uint8_t>(interpolate(bin, in.pierBins[pair.left], in.pierBins[pair.right],
                                                               vpdLeft[k], vpdRight[k]));
            size[i] = n;
        }
    }
    curve.minCalPower = static_cast<int16_t>(minimum[0] / 2);

    int32_t boundary[qn3300PdGainsMax] = {};
    unsigned count = 0;
    for (unsigned i = 0; i < gains; ++i) {
        boundary[i] = i + 1 == gains ? maximum[i] / 2 : (maximum[i] + minimum[i + 1]) / 4;
        boundary[i] = std::min<int32_t>(boundary[i], in.boundaryCap);
        if (i == 0 && in.macVersion < qnmac::V40 && in.macVersion != qnmac::V14 && in.macRevision == 0)
            boundary[0] = boundaryForOldRevision0;
        int32_t s = i == 0 ? (in.macVersion >= qnmac::V80 ? -(minimum[0] / 2) : 0)
                           : boundary[i - 1] - minimum[i] / 2 - in.overlap + 1;
        if (size[i] == 0)
            continue;
        const uint8_t* vpd = table[i];
        int32_t step = size[i] > 1 ? std::max(vpd[1] - vpd[0], 1) : 1;
        for (; s < 0 && count < valuesMax; ++s)
            curve.values[count++] = static_cast<uint8_t>(std::max(0, vpd[0] + s * step));
        const auto target = static_cast<uint8_t>(boundary[i] + in.overlap - minimum[i] / 2);
        const int32_t stop = std::min<int32_t>(static_cast<int32_t>(size[i]), target);
        for (; s < stop && count < valuesMax; ++s)
            curve.values[count++] = vpd[s];
        const unsigned end = size[i] - 1;
        step = size[i] > 1 ? std::max(vpd[end] - vpd[end - 1], 1) : 1;
        if (target > stop)
            for (; s <= target && count < valuesMax; ++s)
                curve.values[count++] = static_cast<uint8_t>(std::min(255, vpd[end] + (s - stop + 1) * step));
    }
    for (unsigned i = 0; i < qn3300PdGainsMax; ++i) {
        if (i < gains)
            curve.boundaries[i] = static_cast<uint8_t>(boundary[i]);
        else
            curve.boundaries[i] = in.fillUnusedWithCap ? in.boundaryCap
                                                       : static_cast<uint8_t>(gains > 0 ? boundary[gains - 1] : 0);
    }
    const uint8_t pad = count > 0 ? curve.values[count - 1] : 0;
    for (; count < qn3300PdadcEntries; ++count)
        curve.values[count] = pad;
    return true;
}

void qn3300ProgramRatePowers(HalState* hal, std::span<uint8_t, qn3300RatePowers> powers, int32_t offset, bool ht40,
                             uint8_t ht40Increment, bool buffered)
{
    const uint32_t macVersion = hal->familyIdent.macVersion;
    for (uint8_t& p : powers) {
        p = static_cast<uint8_t>(std::clamp<int32_t>(p + offset, 0, qn3300MaxPower));
        if (macVersion >= qnmac::V80)
            p = static_cast<uint8_t>(p + highMacBonus);
    }
    for (const RateRegister& reg : rateRegisters) {
        if (reg.ht40Only && !ht40)
            continue;
        uint32_t value = 0;
        for (unsigned field = 0; field < 4; ++field) {
            uint32_t entry = powers[reg.entries[field]];
            if (reg.increment)
                entry += ht40Increment;
            value |= (entry & fieldMask) << (fieldBits * field);
        }
        if (buffered)
            zel_reg_write_buffered(hal, reg.address, value);
        else
            zel_reg_write(hal, reg.address, value);
    }
    if (buffered)
        zel_reg_write_flush(hal);
}

int32_t qn3300ScaledRegulatoryMax(int32_t regulatoryMax, uint32_t scale)
{
    if (scale == 0)
        return regulatoryMax;
    const uint32_t index = std::min<uint32_t>(scale, static_cast<uint32_t>(std::size(scaleSteps) - 1));
    return regulatoryMax - 2 * scaleSteps[index];
}

void qn3300FillRatePowers(const Qn3300Targets& t, bool ht40, bool cck, std::span<uint8_t, qn3300RatePowers> array)
{
    using namespace qnrate;
    constexpr unsigned htRates = 8;
    std::fill(array.begin(), array.end(), uint8_t{0});
    for (unsigned i = Ofdm6; i < Ofdm36; ++i)
        array[i] = t.ofdm[0];
    array[Xr] = t.ofdm[0];
    array[Ofdm36] = t.ofdm[1];
    array[Ofdm48] = t.ofdm[2];
    array[Ofdm54] = t.ofdm[3];
    if (cck) {
        array[Cck1L] = t.cck[0];
        array[Cck2L] = array[Cck2S] = t.cck[1];
        array[Cck5L] = array[Cck5S] = t.cck[2];
        array[Cck11L] = array[Cck11S] = t.cck[3];
    }
    for (unsigned i = 0; i < htRates; ++i)
        array[Ht20 + i] = t.ht20[i];
    if (ht40) {
        for (unsigned i = 0; i < htRates; ++i)
            array[Ht40 + i] = t.ht40[i];
        array[DupCck] = array[DupOfdm] = t.ht40[0];
        if (cck)
            array[ExtCck] = t.cckExt[0];
        array[ExtOfdm] = t.ofdmExt[0];
    }
}

uint8_t qn3300CtlScan(const Qn3300CtlTable& table, unsigned chains, uint16_t ctl, uint16_t mode, uint16_t frequency,
                      bool is2GHz, uint8_t limit)
{
    constexpr uint16_t modeMask = 7;
    constexpr uint16_t allGroup = 0xe0;
    constexpr uint16_t groupMask = 0xf8;
    const uint16_t wanted = static_cast<uint16_t>((ctl & ~modeMask) | (mode & modeMask));
    const unsigned list = std::clamp(chains, 1u, std::max(table.chains, 1u)) - 1;
    const size_t listBytes = 2 * size_t{table.edgesPerList};
    for (size_t i = 0; i < table.ids.size(); ++i) {
        const uint8_t id = table.ids[i];
        if (id == 0)
            break;
        if (wanted != id && wanted != ((id & modeMask) | allGroup))
            continue;
        const size_t at = i * table.ctlStride + size_t{list} * table.chainStride;
        if (at + listBytes > table.edges.size())
            continue;
        const uint8_t edge =
            qn3300CtlEdgePower(table.edges.subspan(at, listBytes), table.edgesPerList, frequency, is2GHz);
        if ((ctl & groupMask) == allGroup) {
            limit = std::min(limit, edge);
            continue;
        }
        return edge;
    }
    return limit;
}

void qn3300PdadcShift(std::span<uint8_t, qn3300PdadcEntries> values, int8_t offset)
{
    if (offset <= qn3300NoPowerTableOffset)
        return;
    const unsigned d = std::min<unsigned>(2u * static_cast<unsigned>(offset - qn3300NoPowerTableOffset),
                                          qn3300PdadcEntries - 1);
    const unsigned kept = qn3300PdadcEntries - d;
    for (unsigned j = 0; j < kept; ++j)
        values[j] = values[j + d];
    for (unsigned j = kept; j < qn3300PdadcEntries; ++j)
        values[j] = values[kept];
}

unsigned qn3300PdGainsProgram(HalState* hal, uint8_t mask)
{
    constexpr unsigned countShift = 14;
    constexpr unsigned valueShift = 16;
    constexpr unsigned valueBits = 2;
    constexpr unsigned valuesWritten = 3;
    constexpr uint32_t configMask = 0x3fc000;  // bits 14-21
    constexpr int highestGain = qn3300PdGainsMax - 1;

    uint8_t values[qn3300PdGainsMax] = {};
    unsigned gains = 0;
    for (int bit = highestGain; bit >= 0; --bit)
        if ((mask >> bit) & 1u)
            values[gains++] = static_cast<uint8_t>(bit);
    uint32_t config = (zel_reg_read(hal, qnreg::PdGainConfig) & ~configMask) | (gains > 0 ? gains - 1 : 0)
                                                                                   << countShift;
    for (unsigned i = 0; i < valuesWritten; ++i)
        config |= uint32_t{values[i]} << (valueShift + valueBits * i);
    zel_reg_write(hal, qnreg::PdGainConfig, config);
    return gains;
}

void qn3300CtlModesLimit(const Qn3300CtlTable& table, unsigned chains, uint16_t ctl,
                         std::span<const Qn3300CtlMode> modes, bool is2GHz, bool resetPerMode, uint8_t ceiling)
{
    uint8_t limit = qn3300MaxPower;
    for (const Qn3300CtlMode& mode : modes) {
        if (resetPerMode)
            limit = qn3300MaxPower;
        limit = qn3300CtlScan(table, chains, ctl, mode.ctl, mode.frequency, is2GHz, limit);
        const uint8_t cap = std::min(limit, ceiling);
        for (uint8_t& power : mode.powers)
            power = std::min(power, cap);
    }
}

} // namespace zel
