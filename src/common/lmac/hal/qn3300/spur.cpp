// Spur mitigation of the qn3300 family: when a board's interference line falls
// near the channel, the baseband is told where it lies and the pilot, channel and
// Viterbi masks blank the subcarriers around it.

#include "common/lmac/hal/qn3300/spur.h"

#include <array>
#include <optional>

#include "base/scope_guard.h"
#include "common/lmac/hal/params.h"
#include "common/lmac/hal/qn3300/baseband.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr uint32_t spurModeNone = 0;
constexpr uint32_t spurModeList = 1;
constexpr uint32_t spurModeEeprom = 2;

// Accepted list values, 100 kHz units, bounds excluded.
constexpr uint32_t low2GHz = 20000, high2GHz = 29999;
constexpr uint32_t low5GHz = 50000, high5GHz = 59999;

// EEPROM entries count 100 kHz steps above a band base, MHz.
constexpr int32_t eepromBase2GHz = 2300;
constexpr int32_t eepromBase5GHz = 4900;
constexpr int32_t unitsPerMhz = 10;

// Registers.
constexpr uint32_t txSwitchTiming = 0x9920;
constexpr uint32_t spurEnableBits = 0xf0000000;
constexpr uint32_t spurControl = 0x994c;
constexpr uint32_t spurControlValue = 0x3ffff28;
constexpr uint32_t spurDescriptor = 0x99a0;
constexpr uint32_t spurDescriptorEnable = 0x40000000;
constexpr uint32_t spurDeltaMask = 0x3ff;
constexpr unsigned spurDeltaShift = 20;
constexpr uint32_t spurFreqMask = 0xfffff;
constexpr uint32_t spurSubchannel = 0x99c0;
constexpr unsigned subchannelShift = 28;
// Fixed-point scales of the descriptor's two fields.
constexpr int32_t deltaScale = 1 << 11;
constexpr int32_t freqScale = 1 << 19;
constexpr int32_t freqScaleHt40 = 1 << 18;
constexpr uint32_t spurRestrict = 0xa22c;
constexpr uint32_t spurRestrictBit = 0x40;

// How near a spur must be, first variant (100 kHz) and second (MHz).
constexpr int32_t reach100kHz = 95;
constexpr int32_t reachMhz = 10;
constexpr int32_t reachMhzHt40 = 19;
constexpr int32_t ht40HalfMhz = 10;

// Mask positions: 100 units a subcarrier; the bin is scaled into them.
constexpr int32_t binScale100kHz = 32;
constexpr int32_t binScaleMhz = 320;
constexpr int32_t maskStart = -6000;
constexpr int32_t maskStep = 100;
constexpr int32_t maskHalfWidth = 100;
constexpr unsigned maskBits = 30;

struct MaskPair {
    uint32_t channel;
    uint32_t pilot;
};
constexpr MaskPair maskPairs[] = {{0x9980, 0x9998}, {0x9984, 0x999c}, {0xa3b0, 0x99d4}, {0xa3b4, 0x99d8}};
// The centre subcarrier lies between the second and the third pair.
constexpr unsigned centreAfterPair = 1;

// Viterbi masks: one element a subcarrier position, each side of the centre.
constexpr unsigned viterbiElements = 123;
constexpr int32_t viterbiTop = 6100;
constexpr int32_t viterbiHalfWidth = 120;
constexpr int32_t viterbiNear = 75;

// One pair of Viterbi registers: sixteen 2-bit fields from bit 31 down, each the
// element of that index on one side; -1 leaves the field zero. The row at 0x9908
// names elements 16, 18, 20, 22 and 24 twice each and 17, 19, 21 and 23 never,
// unlike every other row. It looks like a slip, but no other value is known to be
// right for the chip, so it stays as it is.
struct ViterbiRow {
    uint32_t first;
    uint32_t second;
    bool positive;
    std::array<int8_t, 16> fields;
};
constexpr ViterbiRow viterbiRows[] = {
    {0x9900, 0xa3a0, false, {46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61}},
    {0x9904, 0xa3a4, false, {-1, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45}},
    {0x9908, 0xa3a8, false, {16, 16, 18, 18, 20, 20, 22, 22, 24, 24, 25, 26, 27, 28, 29, 30}},
    {0x990c, 0xa3ac, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {0x9988, 0xa3b8, true, {-1, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
    {0x998c, 0xa3bc, true, {-1, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16}},
    {0x9990, 0xa3c0, true, {-1, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31}},
    {0x9994, 0xa3c4, true, {61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46}},
};

using Writer = void (*)(HalState*, uint32_t, uint32_t);

uint16_t spurSource(HalState* hal, uint32_t index, bool is2GHz)
{
    const auto source = hal->priv.getSpurChannel;
    return source != nullptr ? source(hal, index, is2GHz ? 1 : 0) : halSpurNone;
}

// A spur's frequency in 100 kHz, or none. The EEPROM's entries count from a band
// base, the driver's are absolute.
std::optional<int32_t> spurFrequency(HalState* hal, uint32_t index, bool is2GHz)
{
    const uint16_t s = spurSource(hal, index, is2GHz);
    if (s == halSpurNone)
        return std::nullopt;
    if (hal->params.spurMode != spurModeEeprom)
        return int32_t{s};
    return int32_t{s} + (is2GHz ? eepromBase2GHz : eepromBase5GHz) * unitsPerMhz;
}

bool within(int32_t value, int32_t reach) { return value > -reach && value < reach; }

void markSpurBits(HalState* hal, Writer write)
{
    write(hal, txSwitchTiming, zel_reg_read(hal, txSwitchTiming) | spurEnableBits);
    write(hal, spurControl, spurControlValue);
}

// The pilot, channel and Viterbi masks around position b.
void writeMasks(HalState* hal, int32_t b, Writer write)
{
    int32_t c = maskStart;
    for (unsigned pair = 0; pair < std::size(maskPairs); ++pair) {
        uint32_t mask = 0;
        for (unsigned k = 0; k < maskBits; ++k, c += maskStep)
            if (c > b - maskHalfWidth && c < b + maskHalfWidth)
                mask |= 1u << k;
        if (pair == centreAfterPair)
            c += maskStep;
        write(hal, maskPairs[pair].channel, mask);
        write(hal, maskPairs[pair].pilot, mask);
    }

    std::array<uint8_t, viterbiElements> negative{};
    std::array<uint8_t, viterbiElements> positive{};
    for (int32_t v = viterbiTop; v >= -viterbiTop; v -= maskStep) {
        if (!(v > b - viterbiHalfWidth && v < b + viterbiHalfWidth))
            continue;
        const int32_t distance = v > b ? v - b : b - v;
        const uint8_t element = distance < viterbiNear ? 1 : 0;
        if (v >= 0)
            positive[static_cast<size_t>(v / maskStep)] = element;
        else
            negative[static_cast<size_t>(-v / maskStep)] = element;
    }
    for (const ViterbiRow& row : viterbiRows) {
        const auto& side = row.positive ? positive : negative;
        uint32_t value = 0;
        for (int8_t index : row.fields)
            value = value << 2 | (index < 0 ? 0u : side[static_cast<size_t>(index)]);
        write(hal, row.first, value);
        write(hal, row.second, value);
    }
}

} // namespace

uint32_t qn3300SetSpurFrequencies(HalState* hal, uint32_t mode, uint32_t count, const uint16_t* list)
{
    HalParamCopy& p = hal->params;
    p.spurMode = mode;
    if (mode != spurModeList)
        return 0;
    for (unsigned i = 0; i < halSpurEntriesPerBand; ++i) {
        p.spur5GHz[i] = halSpurNone;
        p.spur2GHz[i] = halSpurNone;
    }
    unsigned stored2GHz = 0;
    unsigned stored5GHz = 0;
    for (uint32_t i = 0; list != nullptr && i < count; ++i) {
        const uint32_t v = list[i];
        if (v > low2GHz && v < high2GHz && stored2GHz < halSpurEntriesPerBand)
            p.spur2GHz[stored2GHz++] = static_cast<uint16_t>(v);
        else if (v > low5GHz && v < high5GHz && stored5GHz < halSpurEntriesPerBand)
            p.spur5GHz[stored5GHz++] = static_cast<uint16_t>(v);
    }
    return 0;
}

uint32_t qn3300GetSpurFrequencies(HalState* hal, uint32_t* mode, uint32_t count, uint16_t* list)
{
    const HalParamCopy& p = hal->params;
    if (list != nullptr)
        for (uint32_t i = 0; i < count; ++i)
            list[i] = 0;
    if (mode != nullptr)
        *mode = p.spurMode;
    // Memory order: the 5 GHz and the 2.4 GHz entry of each pair in turn.
    uint32_t out = 0;
    for (unsigned i = 0; i < halSpurEntriesPerBand; ++i)
        for (const uint16_t entry : {p.spur5GHz[i], p.spur2GHz[i]})
            if (entry != halSpurNone && list != nullptr && out < count)
                list[out++] = entry;
    return 0;
}

void qn3300SpurMitigate(HalState* hal, const HalChannelSummary* channel)
{
    const bool is2GHz = (channel->channelFlags & halchan::Band2GHz) != 0;
    const int32_t frequency = static_cast<int32_t>(channel->frequency) * unitsPerMhz;
    int32_t bin = 0;
    bool found = false;
    for (unsigned i = 0; i < halSpurEntriesPerBand && !found; ++i) {
        const std::optional<int32_t> spur = spurFrequency(hal, i, is2GHz);
        // The list ends at its first empty entry.
        if (!spur)
            return;
        bin = *spur - frequency;
        found = within(bin, reach100kHz);
    }
    if (!found)
        return;

    markSpurBits(hal, zel_reg_write);
    constexpr int32_t divisor2GHz = 440;
    constexpr int32_t divisor5GHz = 400;
    constexpr int32_t freqDivisor = 100;
    const int32_t d = is2GHz ? divisor2GHz : divisor5GHz;
    const uint32_t delta = static_cast<uint32_t>((bin * deltaScale) / d) & spurDeltaMask;
    const uint32_t freq = static_cast<uint32_t>((bin * freqScale) / freqDivisor) & spurFreqMask;
    zel_reg_write(hal, spurDescriptor, spurDescriptorEnable | delta << spurDeltaShift | freq);
    writeMasks(hal, bin * binScale100kHz, zel_reg_write);
}

void qn3300SpurMitigate2(HalState* hal, const HalChannelSummary* channel, const HalChannel* record)
{
    // These chips always take the EEPROM's list; the driver's choice stays for the
    // other family's reset.
    const uint32_t driverMode = hal->params.spurMode;
    hal->params.spurMode = spurModeEeprom;
    const ScopeGuard restoreMode{[&] { hal->params.spurMode = driverMode; }};
    const uint32_t f = channel->channelFlags;
    const bool is2GHz = (f & halchan::Band2GHz) != 0;
    const bool ht40 = (f & halchan::Ht40Any) != 0;
    HalChannelCenters centers{};
    qn3300GetChannelCenters(hal, record, &centers);

    int32_t bin = 0;
    bool found = false;
    for (unsigned i = 0; i < halSpurEntriesPerBand && !found; ++i) {
        const std::optional<int32_t> spur = spurFrequency(hal, i, is2GHz);
        if (!spur)
            continue;
        bin = *spur / unitsPerMhz - centers.synthCenter;
        found = within(bin, ht40 ? reachMhzHt40 : reachMhz);
    }
    zel_reg_write_flush(hal);
    zel_reg_write(hal, spurRestrict, zel_reg_read(hal, spurRestrict) & ~spurRestrictBit);
    if (!found)
        return;

    markSpurBits(hal, zel_reg_write_buffered);
    // On a 40 MHz channel the notch is placed in the half that holds the spur.
    int32_t offsetBin = bin;
    uint32_t subchannel = 0;
    if (ht40) {
        if (bin < 0) {
            offsetBin = bin + ht40HalfMhz;
            subchannel = 1;
        } else {
            offsetBin = bin - ht40HalfMhz;
        }
    }
    constexpr int32_t divisor2GHz = 44;
    constexpr int32_t divisor5GHz = 40;
    constexpr int32_t freqDivisor = 10;
    const int32_t d = is2GHz ? divisor2GHz : divisor5GHz;
    const int32_t scale = ht40 ? freqScaleHt40 : freqScale;
    const uint32_t delta = static_cast<uint32_t>((offsetBin * deltaScale) / d) & spurDeltaMask;
    const uint32_t freq = static_cast<uint32_t>((bin * scale) / freqDivisor) & spurFreqMask;
    zel_reg_write_buffered(hal, spurDescriptor, spurDescriptorEnable | delta << spurDeltaShift | freq);
    zel_reg_write_buffered(hal, spurSubchannel, subchannel << subchannelShift);
    writeMasks(hal, bin * binScaleMhz, zel_reg_write_buffered);
    zel_reg_write_flush(hal);
}

} // namespace zel
