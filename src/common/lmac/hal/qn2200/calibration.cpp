// The older family's calibration: the board values of the EEPROM, spur mitigation,
// the delta slope and timing of the channel, the periodic IQ calibration and the
// noise floor, which starts the RF gain measurement.

#include <algorithm>

#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/qn2200/mac.h"
#include "common/lmac/hal/qn2200/reset.h"
#include "common/lmac/hal/qn2200/state.h"
#include "common/lmac/hal/qn2200/tx_power.h"
#include "common/lmac/hal/qn3300/baseband.h"
#include "common/lmac/hal/rate_table.h"
#include "common/lmac/hal/reg_access.h"
#include "common/lmac/hal/regdomain/regdomain.h"

namespace zel {

namespace {

constexpr uint32_t IqCal = 0x9920;
constexpr uint32_t iqCalStart = 0x10000;
constexpr uint32_t iqCalWindow = 0xf000;
constexpr uint32_t iqCalEnable = 0x800;
constexpr uint32_t IqCorrI = 0x9c10;
constexpr uint32_t IqCorrQ = 0x9c14;
constexpr uint32_t IqCorrR = 0x9c18;
constexpr uint32_t iqReadTries = 10;
constexpr uint32_t AgcControl = 0x9860;
constexpr uint32_t agcNoiseFloor = 0x2;
constexpr uint32_t AgcNoise = 0x9864;
constexpr uint32_t PhyTimingDelta = 0x9814;
constexpr uint32_t deltaKeep = 0x1ffff;
constexpr unsigned deltaMantissaShift = 17;
constexpr uint32_t deltaExponentField = 0x1e000;
constexpr unsigned deltaExponentShift = 13;
constexpr uint32_t exponentMask = 0xf;

qn2200HalState* family(HalState* hal) { return qn2200(hal); }

void rmw(HalState* hal, uint32_t reg, uint32_t clear, uint32_t set)
{
    zel_reg_write(hal, reg, (zel_reg_read(hal, reg) & ~clear) | set);
}
void setField(HalState* hal, uint32_t reg, unsigned shift, uint32_t mask, uint32_t value)
{
    rmw(hal, reg, mask << shift, (value & mask) << shift);
}

HalChannelSummary summaryOf(const HalChannel* record)
{
    return {.frequency = record->frequency, .channelFlags = record->channelFlags,
            .privateFlags = record->privateFlags, .maxRegPower = record->maxRegPower,
            .maxTxPower = record->maxTxPower, .minTxPower = record->minTxPower, .regClass = record->regClass};
}

bool newer11aChip(const HalState* hal)
{
    const uint32_t mac = qn2200Mac(hal);
    return mac == qn2mac::V7 || mac == qn2mac::V11 || mac == qn2mac::V10 || mac == qn2mac::V9;
}

// The bins of the pilot and Viterbi masks around a spur.
struct SpurMasks {
    uint32_t pilot[2] = {};
    uint32_t viterbi[4] = {};
};

void markBin(SpurMasks& m, int32_t k, uint32_t value)
{
    // A bin below the band's first has no mask bit.
    if (k < 0)
        return;
    if (k >= 33 && k <= 52)
        m.pilot[1] |= 1u << (k - 33);
    else if (k < 26)
        m.pilot[0] |= 1u << k;
    else if (k >= 27 && k <= 32)
        m.pilot[0] |= 1u << (k - 1);
    if (k + 1 < 16)
        m.viterbi[0] |= value << (2 * k + 2);
    if (k >= 15 && k <= 30)
        m.viterbi[1] |= value << (2 * (k - 15));
    if (k >= 31 && k <= 46)
        m.viterbi[2] |= value << (2 * (k - 31));
    if (k >= 47 && k <= 53)
        m.viterbi[3] |= value << (2 * (k - 47));
}

} // namespace

void qn2200SpurMitigate(HalState* hal, const HalChannel* record)
{
    qn2200HalState* s = family(hal);
    const uint32_t flags = record->channelFlags;
    if (qn2200Mac(hal) == qn2mac::V15 || (flags & halchan::Ofdm) == 0)
        return;
    const bool band2 = (flags & halchan::Band2GHz) != 0;
    const int32_t center = (static_cast<int32_t>(record->frequency) - (band2 ? 2300 : 4900)) * 10;
    if (center < 0)
        return;

    const ptrdiff_t index = record - hal->channels.records;
    uint16_t* cache = index >= 0 && index < static_cast<ptrdiff_t>(halChannelCapacity) ? &s->spurCache[index] : nullptr;
    uint32_t spur = cache != nullptr ? *cache : 0;
    if (spur == 0) {
        const int32_t range = (flags & halchan::DoubleRate) != 0 ? 174 : 87;
        spur = halSpurNone;
        const unsigned band = band2 ? 1 : 0;
        for (unsigned k = 0; k < qn2200SpurEntries; ++k) {
            const uint16_t entry = s->eeprom.spurChannels[k][band];
            if (entry == halSpurNone)
                break;
            const int32_t sv = entry & 0x3fff;
            if (center - range <= sv && sv <= center + range) {
                spur = static_cast<uint32_t>(sv);
                break;
            }
        }
        if (cache != nullptr)
            *cache = static_cast<uint16_t>(spur);
    }

    if (spur == halSpurNone) {
        if ((zel_reg_read(hal, IqCal) & (1u << 30)) == 0)
            return;
        rmw(hal, 0x990c, 0xff000000, 0);
        rmw(hal, IqCal, 0x70000000, 0);
        zel_reg_write(hal, 0x99a0, 0);
        zel_reg_write(hal, 0x9980, 0);
        rmw(hal, 0x9984, 0xfffff, 0);
        zel_reg_write(hal, 0x9998, 0);
        rmw(hal, 0x999c, 0xfffff, 0);
        zel_reg_write(hal, 0x9900, 0);
        zel_reg_write(hal, 0x9904, 0);
        zel_reg_write(hal, 0x9908, 0);
        rmw(hal, 0x990c, 0x3fff, 0);
        zel_reg_write(hal, 0x9988, 0);
        zel_reg_write(hal, 0x998c, 0);
        zel_reg_write(hal, 0x9990, 0);
        rmw(hal, 0x9994, 0x3fff, 0);
        return;
    }

    const int32_t b = static_cast<int32_t>(spur) - center;
    int32_t d = 0, f = 0, unit = 3125;
    if ((flags & halchan::DoubleRate) != 0) {
        f = (b * (1 << 16)) / 25;
        d = f >> 10;
        unit = 6250;
    } else if (band2) {
        d = (b * (1 << 8)) / 55;
        f = (b * (1 << 17)) / 25;
    } else {
        f = (b * (1 << 17)) / 25;
        d = f >> 10;   // an arithmetic shift: a spur below the channel rounds down
    }
    const int32_t o = (b * 16000) / unit;
    const int32_t p = o >> 4;
    if (p > 28)
        return;
    static constexpr uint32_t three[] = {1, 2, 1};
    static constexpr uint32_t four[] = {1, 2, 2, 1};
    const std::span<const uint32_t> values = (o & 15) == 0 ? std::span<const uint32_t>{three} : std::span<const uint32_t>{four};
    SpurMasks m;
    for (size_t j = 0; j < values.size(); ++j)
        markBin(m, p + static_cast<int32_t>(j) + 25, values[j]);

    rmw(hal, 0x990c, 0, 0xff000000);
    rmw(hal, IqCal, 0, 0x70000000);
    zel_reg_write(hal, 0x99a0,
                  ((static_cast<uint32_t>(d) & 0x3ff) | 0x400) << 20 | (static_cast<uint32_t>(f) & 0xfffff));
    zel_reg_write(hal, 0x9980, m.pilot[0]);
    setField(hal, 0x9984, 0, 0xfffff, m.pilot[1]);
    zel_reg_write(hal, 0x9998, m.pilot[0]);
    setField(hal, 0x999c, 0, 0xfffff, m.pilot[1]);
    zel_reg_write(hal, 0x9900, m.viterbi[0]);
    zel_reg_write(hal, 0x9904, m.viterbi[1]);
    zel_reg_write(hal, 0x9908, m.viterbi[2]);
    setField(hal, 0x990c, 0, 0x3fff, m.viterbi[3]);
    zel_reg_write(hal, 0x9988, m.viterbi[0]);
    zel_reg_write(hal, 0x998c, m.viterbi[1]);
    zel_reg_write(hal, 0x9990, m.viterbi[2]);
    setField(hal, 0x9994, 0, 0x3fff, m.viterbi[3]);
}

void qn2200SetDeltaSlope(HalState* hal, const HalChannel* record)
{
    const uint32_t f = record->channelFlags;
    uint32_t clock = (f & halchan::DoubleRate) != 0 ? 200u << 24 : 100u << 24;
    if ((f & halchan::HalfRate) != 0)
        clock /= 2;
    else if ((f & halchan::QuarterRate) != 0)
        clock /= 4;
    if (record->frequency == 0)
        return;
    uint32_t mantissa = 0, exponent = 0;
    qn3300CoefMantExp(clock / record->frequency, &mantissa, &exponent);
    rmw(hal, PhyTimingDelta, ~deltaKeep, mantissa << deltaMantissaShift);
    rmw(hal, PhyTimingDelta, deltaExponentField, (exponent & exponentMask) << deltaExponentShift);
}

void qn2200SetHalfQuarterTiming(HalState* hal, const HalChannel* record)
{
    const bool narrow = (record->channelFlags & (halchan::HalfRate | halchan::QuarterRate)) != 0;
    const uint32_t old = zel_reg_read(hal, 0x801c);
    zel_reg_write(hal, 0x801c, (old & 0x3f80) | 0x1f800000 | (narrow ? 19u | 0x1b0000u : 9u | 0x360000u));
    zel_reg_write(hal, 0x1070, narrow ? 260 : 210);
    zel_reg_write(hal, 0x10b0, narrow ? 3500 : 3400);
    setField(hal, 0x10f0, 10, 0x3ff, narrow ? 20 : 10);
}

void qn2200SetRateDurations(HalState* hal, const HalChannel* record)
{
    constexpr uint32_t RateDuration = 0x8700;
    constexpr uint32_t ackLength = 14;
    const uint32_t f = record->channelFlags;
    HalMode mode = HalMode::A;
    if ((f & halchan::HalfRate) != 0)
        mode = HalMode::HalfRate;
    else if ((f & halchan::QuarterRate) != 0)
        mode = HalMode::QuarterRate;
    else if ((f & halchan::DoubleRate) != 0)
        mode = (f & halchan::Band2GHz) != 0 ? HalMode::DoubleRate2 : HalMode::DoubleRate5Static;
    else if ((f & halchan::Band2GHz) != 0)
        mode = (f & halchan::Ofdm) != 0 ? HalMode::G : HalMode::B;
    const HalRateTable* table = qn2200GetRateTable(hal, mode);
    if (table == nullptr)
        return;
    for (int32_t i = 0; i < table->rateCount && i < static_cast<int32_t>(halRateMax); ++i) {
        const HalRate& rate = table->info[i];
        if (!rate.valid)
            continue;
        const uint32_t control = rate.controlRate;
        zel_reg_write(hal, RateDuration + 4 * rate.rateCode, halFrameAirtime(hal, table, ackLength, control, false));
        if ((f & halchan::DoubleRate) == 0 && rate.shortPreamble != 0)
            zel_reg_write(hal, RateDuration + 4 * (rate.rateCode | rate.shortPreamble),
                          halFrameAirtime(hal, table, ackLength, control, true));
    }
}

uint32_t qn2200IsSpurChannel(HalState* hal, const HalChannel* record)
{
    const uint32_t mac = qn2200Mac(hal);
    const bool by40 = mac == qn2mac::V10 || mac == qn2mac::V9 || mac == qn2mac::V7 || mac == qn2mac::V11 ||
                      qn2200NewerRadio(hal) || mac == qn2mac::V15;
    const uint32_t r = record->frequency % (by40 ? 40 : 32);
    return r != 0 && (r < 10 || r >= 23) ? 1 : 0;
}

bool qn2200SetBoardValues(HalState* hal, HalChannel* record)
{
    qn2200HalState* s = family(hal);
    const qn2200EepromData& ee = s->eeprom;
    const uint32_t f = record->channelFlags;
    const uint32_t column = qn2200ModeColumn(f);
    if (column == 0)
        return false;
    const unsigned m = column == 3 ? qn2200ModeB : (column >= 4 ? qn2200ModeG : qn2200ModeA);
    const unsigned b = (f & halchan::Band2GHz) != 0 ? 1 : 0;
    const bool dbl = ee.version >= 0x5000 && (f & halchan::DoubleRate) != 0;

    if (m == qn2200ModeA && !newer11aChip(hal) && !qn2200NewerRadio(hal)) {
        const uint16_t* row = qn2200GainRowValues(hal);
        if (row != nullptr)
            setField(hal, 0x9944, 3, 7, row[0] & 7);
    }
    rmw(hal, 0x9910, 0x3f8, (uint32_t{ee.antennaControl[0][m]} << 4) | 1);
    HalChannelSummary summary = summaryOf(record);
    qn2200SetAntennaMode(hal, s->antennaMode, &summary, nullptr, nullptr, nullptr);
    zel_reg_write(hal, 0x9968, (static_cast<uint32_t>(ee.noiseFloorThresh[m]) & 0x1ff) | 0x200);
    setField(hal, 0x9844, 7, 0x7f, dbl ? ee.switchSettlingDoubleRate[b] : ee.switchSettling[m]);
    setField(hal, 0x9850, 0, 0xff,
             static_cast<uint8_t>(dbl ? ee.adcDesiredSizeDoubleRate[b] : ee.adcDesiredSize[m]));
    setField(hal, 0x9850, 8, 0xff,
             static_cast<uint8_t>(dbl ? ee.pgaDesiredSizeDoubleRate[b] : ee.pgaDesiredSize[b]));
    setField(hal, 0x9848, 12, 0x3f, dbl ? ee.txRxAttenDoubleRate[b] : ee.txRxAtten[b]);
    zel_reg_write(hal, 0x9834,
                  uint32_t{ee.txEndToXpaOff[m] & 0xffu} << 24 | uint32_t{ee.txEndToXpaOff[m] & 0xffu} << 16 |
                      uint32_t{ee.txFrameToXpaOn[m] & 0xffu} << 8 | (ee.txFrameToXpaOn[m] & 0xffu));
    setField(hal, 0x9828, 8, 0xff, ee.txEndToXlnaOn[m]);
    setField(hal, 0x9864, 12, 0x7f, ee.thresh62[m]);
    uint32_t backoff = 2;
    if (ee.version >= 0x3003) {
        if (qn2200IsSpurChannel(hal, record) != 0)
            backoff = ee.falseDetectBackoff[m] + 2u;
    } else if ((f & halchan::Ofdm) != 0 && hal->familyIdent.subId == 0x1022) {
        backoff = 8;
    }
    setField(hal, 0x9924, 1, 0x7f, backoff);
    const int32_t i = s->iqValid != 0 ? s->iqI : static_cast<int16_t>(ee.iqCalI[b]);
    const int32_t q = s->iqValid != 0 ? s->iqQ : static_cast<int16_t>(ee.iqCalQ[b]);
    setField(hal, 0x9920, 5, 0x3f, static_cast<uint32_t>(i));
    setField(hal, 0x9920, 0, 0x1f, static_cast<uint32_t>(q));
    rmw(hal, 0x9920, 0, iqCalEnable);
    const bool skipMargin = (f & halchan::Band2GHz) != 0 && (f & halchan::DoubleRate) != 0 && ee.version < 0x5000;
    if (ee.version >= 0x4001 && !skipMargin)
        setField(hal, 0xa20c, 18, 0x3f, dbl ? ee.rxTxMarginDoubleRate[b] : ee.marginTxRx[b]);
    if (ee.version >= 0x5001)
        zel_reg_write(hal, 0x99e0, 0);
    return true;
}

void qn2200StoreNoiseFloor(HalState* hal, HalChannel* record)
{
    if (record == nullptr || (zel_reg_read(hal, AgcControl) & agcNoiseFloor) != 0)
        return;
    const uint32_t raw = (zel_reg_read(hal, AgcNoise) >> 19) & 0x1ff;
    const int32_t nf = (raw & 0x100) != 0 ? static_cast<int32_t>(raw) - 0x200 : static_cast<int32_t>(raw);
    const uint32_t column = qn2200ModeColumn(record->channelFlags);
    const unsigned m = column == 3 ? qn2200ModeB : (column >= 4 ? qn2200ModeG : qn2200ModeA);
    const int32_t threshold = column != 0 ? family(hal)->eeprom.noiseFloorThresh[m] : 0;
    if (column == 0 || nf <= threshold) {
        record->calibratedNoiseFloor = static_cast<int16_t>(nf);
    } else {
        record->channelFlags |= halchan::Interference;
        record->calibratedNoiseFloor = 0;
    }
}

uint32_t qn2200PerCalibration(HalState* hal, HalChannelSummary* channel, uint8_t, uint32_t, uint32_t* done)
{
    qn2200HalState* s = family(hal);
    HalChannel* record = channel != nullptr ? regdomChannelFind(hal, channel) : nullptr;
    if (record == nullptr)
        return 0;
    const uint32_t mac = qn2200Mac(hal);
    const bool asOfdm = (mac == qn2mac::V14 || mac == qn2mac::V15) && (record->channelFlags & halchan::Cck) != 0;
    const uint32_t savedFlags = record->channelFlags;
    if (asOfdm)
        record->channelFlags = (record->channelFlags & ~halchan::Cck) | halchan::Ofdm;
    uint32_t finished = s->iqState == Qn2200Iq::None || s->iqState == Qn2200Iq::Done ? 1 : 0;

    if (s->iqState == Qn2200Iq::Running && (zel_reg_read(hal, IqCal) & iqCalStart) == 0) {
        s->iqState = Qn2200Iq::None;
        finished = 1;
        uint32_t i = 0, q = 0, r = 0;
        for (uint32_t t = 0; t < iqReadTries; ++t) {
            i = zel_reg_read(hal, IqCorrI);
            q = zel_reg_read(hal, IqCorrQ);
            r = zel_reg_read(hal, IqCorrR);
            if (i != 0 && q != 0)
                break;
            rmw(hal, IqCal, 0, iqCalStart);
        }
        const int32_t iDenom = static_cast<int32_t>((i / 2 + q / 2) >> 7);
        const int32_t qDenom = static_cast<int32_t>(q >> 7);
        if (iDenom != 0 && qDenom >= 2) {
            // Only the low byte of the negated correlation counts.
            const auto t = static_cast<int8_t>(static_cast<uint8_t>(0u - r));
            const int32_t iCoff = std::clamp(t / iDenom, -32, 31);
            const int32_t qCoff = std::clamp(static_cast<int32_t>(i) / qDenom - 128, -16, 15);
            setField(hal, IqCal, 5, 0x3f, static_cast<uint32_t>(iCoff));
            setField(hal, IqCal, 0, 0x1f, static_cast<uint32_t>(qCoff));
            rmw(hal, IqCal, 0, iqCalEnable);
            s->iqState = Qn2200Iq::Done;
            s->iqValid = 1;
            s->iqI = static_cast<int8_t>(iCoff);
            s->iqQ = static_cast<int8_t>(qCoff);
        }
    }
    if ((record->channelFlags & halchan::Cck) == 0 && s->iqState == Qn2200Iq::Done && s->iqValid == 0) {
        rmw(hal, IqCal, 0, iqCalWindow);
        rmw(hal, IqCal, 0, iqCalStart);
        s->iqState = Qn2200Iq::Running;
    }
    qn2200StoreNoiseFloor(hal, record);
    if ((record->channelFlags & halchan::Interference) != 0) {
        record->channelFlags &= ~halchan::Interference;
        channel->channelFlags |= halchan::Interference;
    } else {
        rmw(hal, AgcControl, 0, agcNoiseFloor);
        const bool band5 = (record->channelFlags & halchan::Band5GHz) != 0;
        const bool newerOfdm = qn2200NewerRadio(hal) && (record->channelFlags & halchan::Ofdm) != 0;
        if ((band5 || newerOfdm) && !newer11aChip(hal) && mac != qn2mac::V15)
            qn2200TriggerGainMeasurement(hal);
    }
    if (asOfdm)
        record->channelFlags = savedFlags | (record->channelFlags & halchan::Interference);
    if (done != nullptr)
        *done = finished;
    return 1;
}

} // namespace zel
