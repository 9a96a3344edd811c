// Back end E, the radio of MAC 9 and 0x0a, and the layout-2 power tables it shares
// with back ends A and B: the PDADC table stitched gain by gain from the two
// calibration piers around the channel, and the per-channel power limits.

#include <algorithm>

#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/qn2200/mac.h"
#include "common/lmac/hal/qn2200/rf.h"
#include "common/lmac/hal/qn2200/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr uint32_t bankHeadWords = 3;
constexpr uint32_t eBank6 = 37;
constexpr uint32_t eBank7 = 3;
constexpr uint32_t pdadcEntries = 128;
constexpr uint32_t pdadcMax = 127;
constexpr uint32_t boundaryPad = 4;       // past the last gain's end, half dB

constexpr uint32_t PdGainControl = 0xa258;
constexpr unsigned pdGainShift = 14;
constexpr uint32_t pdGainMask = 0x3 << pdGainShift;
constexpr uint32_t PdadcTable = 0xa280;
constexpr uint32_t PdBoundaries = 0xa26c;
constexpr uint32_t overlapMask = 0xf;
constexpr unsigned boundaryShift = 4;
constexpr unsigned boundaryBits = 6;
constexpr uint32_t PcieWaen = 0x4068;
constexpr uint32_t waenSet = 9;
constexpr uint32_t waenDefault = 16;

qn2200HalState* family(HalState* hal) { return qn2200(hal); }

const qn2200RfData& dataE() { return qn2200RfDataFor(qn2200RfDesign::E); }

uint32_t* bankE(HalState* hal, uint32_t bank)
{
    constexpr int32_t offsets[8] = {-1, 0, 4, 8, -1, -1, 12, 160};
    qn2200HalState* s = family(hal);
    if (bank >= 8 || offsets[bank] < 0 || s->bankBuffer == nullptr)
        return nullptr;
    return s->bankBuffer + offsets[bank] / 4;
}

bool waenChip(HalState* hal)
{
    const uint32_t mac = qn2200Mac(hal);
    return mac == qn2mac::V9 || (mac == qn2mac::V10 && qn2200MacRev(hal) <= 3 && halStateWordGet(hal) == 1);
}

void writeIniE(HalState* hal, uint32_t modeColumn, uint32_t freqColumn, uint32_t* writes)
{
    qn2200RfWriteIniArrays(hal, dataE(), modeColumn, freqColumn, writes);
    zel_reg_write(hal, PcieWaen, hal->params.block.pcieClockReq != 0 && waenChip(hal) ? waenSet : waenDefault);
}

bool setBanksE(HalState* hal, const HalChannel* channel, uint32_t modeColumn, uint32_t)
{
    qn2200HalState* s = family(hal);
    const qn2200EepromData& ee = s->eeprom;
    const uint32_t f = channel->frequency;
    uint32_t ob = 0, db = 0;
    switch (qn2200RfModeOf(channel->channelFlags)) {
    case Qn2200RfMode::B: ob = ee.ob11b; db = ee.db11b; break;
    case Qn2200RfMode::G: ob = ee.ob11g; db = ee.db11g; break;
    case Qn2200RfMode::A:
        ob = f < 5260 ? ee.ob1 : f < 5500 ? ee.ob2 : f < 5725 ? ee.ob3 : ee.ob4;
        db = f < 5260 ? ee.db1 : f < 5500 ? ee.db2 : f < 5725 ? ee.db3 : ee.db4;
        break;
    default: return false;
    }
    const std::span<uint32_t> buffer{s->bankBuffer, s->bankBuffer != nullptr ? s->bankBytes / 4 : 0};
    if (buffer.size() < bankHeadWords + eBank6 + eBank7)
        return false;
    qn2200RfFillBanks(dataE(), buffer, modeColumn, eBank6, eBank7);
    const auto bank6 = buffer.subspan(bankHeadWords, eBank6);
    if ((channel->channelFlags & halchan::Band5GHz) != 0) {
        qn2200ModifyRfBuffer(bank6, ob, 3, 247, 0);
        qn2200ModifyRfBuffer(bank6, db, 3, 244, 0);
    } else {
        qn2200ModifyRfBuffer(bank6, ob, 3, 241, 0);
        qn2200ModifyRfBuffer(bank6, db, 3, 238, 0);
        qn2200ModifyRfBuffer(bank6, 1, 1, 291, 2);
        if (waenChip(hal) || qn2200Mac(hal) == qn2mac::V14)
            qn2200ModifyRfBuffer(bank6, halBitReverse(6, 3), 3, 131, 3);
    }
    qn2200RfWriteBanks(hal, dataE(), buffer, eBank6, eBank7, false);
    s->gainChangePending = 0;
    s->rfGainState = Qn2200RfGain::Idle;
    return true;
}

bool powerTableE(HalState* hal, const HalChannel* channel, int16_t, int16_t, uint16_t*)
{
    return qn2200RfMap2PowerTable(hal, channel, true);
}

bool limitsE(HalState* hal, HalChannelSummary* channels, uint32_t count)
{
    return qn2200RfMap2Limits(hal, channels, count, true);
}

// The Vpd of one gain at a power (half dB), linear between its points and along
// the end segments beyond them.
int32_t vpdAt(const qn2200Map2Gain& g, int32_t halfDb)
{
    const uint32_t n = std::min<uint32_t>(g.points, qn2200Map2Points);
    const int32_t quarter = halfDb * 2;
    if (n == 1)
        return g.vpd[0];
    uint32_t i = 1;
    while (i + 1 < n && quarter > g.power[i])
        ++i;
    const int32_t x0 = g.power[i - 1], x1 = g.power[i];
    const int32_t y0 = g.vpd[i - 1], y1 = g.vpd[i];
    return x1 == x0 ? y0 : y0 + (quarter - x0) * (y1 - y0) / (x1 - x0);
}

int32_t byFrequency(uint32_t f, uint32_t fLow, uint32_t fHigh, int32_t low, int32_t high)
{
    if (fHigh == fLow)
        return low;
    return low + (static_cast<int32_t>(f) - static_cast<int32_t>(fLow)) * (high - low) /
                     (static_cast<int32_t>(fHigh) - static_cast<int32_t>(fLow));
}

} // namespace

int16_t qn2200GetMaxPdGainPower(const qn2200Map2Pier& pier)
{
    for (const qn2200Map2Gain& g : pier.gains)
        if (g.points != 0)
            return g.power[std::min<uint32_t>(g.points, qn2200Map2Points) - 1];
    return 0;
}

int16_t qn2200GetMinPdGainPower(const qn2200Map2Pier& pier)
{
    for (uint32_t i = qn2200PdGains; i-- > 0;)
        if (pier.gains[i].points != 0)
            return pier.gains[i].power[0];
    return 0;
}

bool qn2200BuildPdadcTable(const qn2200Map2Table& data, uint32_t frequency, Qn2200Pdadc* out)
{
    *out = {};
    uint32_t lo = 0, hi = 0;
    const uint32_t count = std::min<uint32_t>(data.count, qn2200Piers5GHz);
    if (!qn2200FindBracketingIndexes({data.channels, count}, frequency, &lo, &hi))
        return false;
    const qn2200Map2Pier& pl = data.piers[lo];
    const qn2200Map2Pier& ph = data.piers[hi];
    uint32_t filled = 0;
    int32_t previousEnd = 0;
    for (uint32_t gi = qn2200PdGains; gi-- > 0 && out->gains < boundaryPad;) {
        const qn2200Map2Gain& gl = pl.gains[gi];
        const qn2200Map2Gain& gh = ph.gains[gi];
        if (gl.points == 0 || gh.points == 0)
            continue;
        const uint32_t nl = std::min<uint32_t>(gl.points, qn2200Map2Points);
        const uint32_t nh = std::min<uint32_t>(gh.points, qn2200Map2Points);
        const int32_t start = std::max(gl.power[0], gh.power[0]) / 2;
        const int32_t end = std::min(gl.power[nl - 1], gh.power[nh - 1]) / 2;
        if (out->gains == 0) {
            out->minPower = static_cast<int16_t>(start);
        } else {
            // Between two gains the boundary lies midway.
            out->boundaries[out->gains - 1] = static_cast<uint16_t>(
                std::clamp<int32_t>((previousEnd + start) / 2 - out->minPower, 0, pdadcMax));
        }
        const int32_t from = out->minPower + static_cast<int32_t>(filled);
        for (int32_t p = from; p <= end && filled < pdadcEntries; ++p, ++filled) {
            const int32_t v = byFrequency(frequency, data.channels[lo], data.channels[hi], vpdAt(gl, p), vpdAt(gh, p));
            out->table[filled] = static_cast<uint8_t>(std::clamp<int32_t>(v, 0, pdadcMax));
        }
        previousEnd = end;
        ++out->gains;
        out->boundaries[out->gains - 1] =
            static_cast<uint16_t>(std::clamp<int32_t>(end + boundaryPad - out->minPower, 0, pdadcMax));
    }
    if (out->gains == 0)
        return false;
    const uint8_t lastValue = filled != 0 ? out->table[filled - 1] : 0;
    for (uint32_t i = filled; i < pdadcEntries; ++i)
        out->table[i] = lastValue;
    for (uint32_t i = out->gains; i < boundaryPad; ++i)
        out->boundaries[i] = out->boundaries[out->gains - 1];
    return true;
}

void qn2200WritePdadc(HalState* hal, const Qn2200Pdadc& pdadc)
{
    qn2200HalState* s = family(hal);
    zel_reg_write(hal, PdGainControl,
                  (zel_reg_read(hal, PdGainControl) & ~pdGainMask) | ((pdadc.gains - 1) << pdGainShift & pdGainMask));
    s->txPowerOffset = static_cast<int16_t>(pdadc.minPower != 0 ? -pdadc.minPower : 0);
    for (uint32_t i = 0; i < pdadcEntries / 4; ++i) {
        const uint8_t* e = &pdadc.table[4 * i];
        zel_reg_write(hal, PdadcTable + 4 * i,
                      uint32_t{e[0]} | uint32_t{e[1]} << 8 | uint32_t{e[2]} << 16 | uint32_t{e[3]} << 24);
    }
    uint32_t bounds = zel_reg_read(hal, PdBoundaries) & overlapMask;
    for (uint32_t i = 0; i < boundaryPad; ++i)
        bounds |= (pdadc.boundaries[i] & ((1u << boundaryBits) - 1)) << (boundaryShift + boundaryBits * i);
    zel_reg_write(hal, PdBoundaries, bounds);
}

const qn2200Map2Table* qn2200Map2For(HalState* hal, uint32_t channelFlags, bool with11a)
{
    qn2200HalState* s = family(hal);
    const bool band2 = (channelFlags & halchan::Band2GHz) != 0;
    if (band2 && (channelFlags & halchan::Cck) != 0 && (channelFlags & halchan::Ofdm) == 0)
        return &s->eeprom.map2[qn2200ModeB];
    if (band2 && (channelFlags & (halchan::Ofdm | halchan::HtAny)) != 0)
        return &s->eeprom.map2[qn2200ModeG];
    if (with11a && (channelFlags & halchan::Band5GHz) != 0)
        return &s->eeprom.map2[qn2200ModeA];
    return nullptr;
}

bool qn2200RfMap2PowerTable(HalState* hal, const HalChannel* channel, bool with11a)
{
    qn2200HalState* s = family(hal);
    const Qn2200RfMode mode = qn2200RfModeOf(channel->channelFlags);
    if (mode == Qn2200RfMode::Other || (mode == Qn2200RfMode::A && !with11a))
        return false;
    const qn2200Map2Table* data = qn2200Map2For(hal, channel->channelFlags, with11a);
    if (data == nullptr || s->powerTable == nullptr)
        return false;
    // The scratch block holds the table while it is built; the kernel stack is small.
    if (s->scratch == nullptr)
        return false;
    auto* pdadc = reinterpret_cast<Qn2200Pdadc*>(s->scratch);
    static_assert(sizeof(Qn2200Pdadc) <= 896);
    if (!qn2200BuildPdadcTable(*data, channel->frequency, pdadc))
        return false;
    qn2200WritePdadc(hal, *pdadc);
    const uint32_t entries = std::min<uint32_t>(s->powerTableBytes / 2, pdadcEntries);
    for (uint32_t i = 0; i < entries; ++i)
        s->powerTable[i] = pdadc->table[i];
    return true;
}

bool qn2200Map2Limits(const qn2200Map2Table& data, uint32_t frequency, int8_t* maxPower, int8_t* minPower)
{
    uint32_t lo = 0, hi = 0;
    const uint32_t count = std::min<uint32_t>(data.count, qn2200Piers5GHz);
    if (!qn2200FindBracketingIndexes({data.channels, count}, frequency, &lo, &hi))
        return false;
    const auto limit = [&](int32_t low, int32_t high) {
        return static_cast<int8_t>(byFrequency(frequency, data.channels[lo], data.channels[hi], low, high));
    };
    *maxPower = limit(qn2200GetMaxPdGainPower(data.piers[lo]), qn2200GetMaxPdGainPower(data.piers[hi]));
    *minPower = limit(qn2200GetMinPdGainPower(data.piers[lo]), qn2200GetMinPdGainPower(data.piers[hi]));
    return true;
}

bool qn2200RfMap2Limits(HalState* hal, HalChannelSummary* channels, uint32_t count, bool with11a)
{
    bool all = true;
    for (uint32_t i = 0; i < count; ++i) {
        HalChannelSummary& c = channels[i];
        const qn2200Map2Table* data = qn2200Map2For(hal, c.channelFlags, with11a);
        int8_t maxPower = 0, minPower = 0;
        if (data == nullptr || !qn2200Map2Limits(*data, c.frequency, &maxPower, &minPower)) {
            all = false;
            continue;
        }
        c.maxTxPower = maxPower;
        c.minTxPower = minPower;
    }
    return all;
}

bool qn2200RadioAttach(HalState* hal, uint32_t* status)
{
    family(hal)->radio = {qn2200RfDetach, writeIniE,   bankE,   qn2200RfSetChannelA,
                          setBanksE,      powerTableE, limitsE, qn2200NoiseFloorAdjust};
    return qn2200RfAllocate(hal, 172, 256, 1536, status);
}

} // namespace zel
