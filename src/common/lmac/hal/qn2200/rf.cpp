// What the older family's RF back ends share, and back ends A to D: the register
// arrays, the analog banks assembled in a buffer and shifted out row by row, the
// synthesizer, the transmit power table and the power limits of each radio design.

#include "common/lmac/hal/qn2200/rf.h"

#include <algorithm>

#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/qn2200/mac.h"
#include "common/lmac/hal/qn2200/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr uint32_t writesPerStall = 64;
constexpr uint32_t bankHeadWords = 3;
constexpr uint32_t bankWord0 = 32;

// Bank and synthesizer registers.
constexpr uint32_t BankWord0Reg = 0x98d4;
constexpr uint32_t BankWord1Reg = 0x98d0;
constexpr uint32_t BankWord2Reg = 0x98dc;
constexpr uint32_t BankCWordReg = 0x98d8;
constexpr uint32_t SynthLow = 0x989c;
constexpr uint32_t SynthHigh = 0x98d8;
constexpr uint32_t SynthHighC = 0x98d0;
constexpr uint32_t Channel14 = 0xa204;
constexpr uint32_t channel14Bit = 0x10;
constexpr uint32_t channel14Mhz = 2484;

// Back end B's writes after its arrays.
constexpr uint32_t BusConfig = 0x4010;
constexpr uint32_t busConfigMac15 = 0x08080040;
constexpr uint32_t PcieWaen = 0x4068;
constexpr uint32_t pcieWaenDefault = 9;

qn2200HalState* family(HalState* hal) { return qn2200(hal); }

std::span<uint32_t> bankSpan(HalState* hal)
{
    qn2200HalState* s = family(hal);
    return {s->bankBuffer, s->bankBuffer != nullptr ? s->bankBytes / 4 : 0};
}

uint32_t column(uint32_t modeColumn) { return modeColumn >= 1 && modeColumn <= 5 ? modeColumn - 1 : 0; }

// The bank pointers of one layout, byte offsets; -1 for none.
struct BankOffsets {
    int32_t offset[8];
};
uint32_t* bankAt(HalState* hal, const BankOffsets& layout, uint32_t bank)
{
    qn2200HalState* s = family(hal);
    if (bank >= 8 || layout.offset[bank] < 0 || s->bankBuffer == nullptr ||
        static_cast<uint32_t>(layout.offset[bank]) >= s->bankBytes)
        return nullptr;
    return s->bankBuffer + layout.offset[bank] / 4;
}

constexpr BankOffsets layoutA = {{-1, 0, 4, 8, -1, -1, 12, 120}};
constexpr BankOffsets layoutB = {{-1, 0, 4, 8, -1, -1, 12, 132}};
constexpr BankOffsets layoutD = {{-1, 0, 4, 8, -1, -1, 12, 172}};
// Back end C: bank 0's word, one word each for banks 1 to 3, bank 6 (17 rows),
// bank 7 (17 rows), then the last bank (8 rows).
constexpr uint32_t cBank6Words = 17;
constexpr uint32_t cBank7Words = 17;
constexpr uint32_t cExtraWords = 8;
constexpr uint32_t cBank6At = 4;
constexpr uint32_t cBank7At = cBank6At + cBank6Words;
constexpr uint32_t cExtraAt = cBank7At + cBank7Words;
constexpr uint32_t cBufferWords = cExtraAt + cExtraWords;
constexpr BankOffsets layoutC = {{0, 4, 8, 12, -1, -1, 4 * cBank6At, 4 * cBank7At}};

const qn2200RfData& dataA() { return qn2200RfDataFor(qn2200RfDesign::A); }
const qn2200RfData& dataB() { return qn2200RfDataFor(qn2200RfDesign::B); }
const qn2200RfData& dataC() { return qn2200RfDataFor(qn2200RfDesign::C); }
const qn2200RfData& dataD() { return qn2200RfDataFor(qn2200RfDesign::D); }

constexpr uint32_t aBank6 = 27, aBank7 = 3;
constexpr uint32_t bBank6 = 30, bBank7 = 3;
constexpr uint32_t dBank6 = 40, dBank7 = 13;

bool is5GHzRadioWithTwoGains(const HalState* hal)
{
    const uint16_t r = hal->familyIdent.radioRevision5GHz;
    return r == 0x35 || r == 0x36 || r == 0x45 || r == 0x46;
}

// The 11a output and driver bias of a frequency.
void ob11a(const qn2200EepromData& ee, uint32_t f, uint32_t* ob, uint32_t* db)
{
    if (f < 5260) {
        *ob = ee.ob1;
        *db = ee.db1;
    } else if (f < 5500) {
        *ob = ee.ob2;
        *db = ee.db2;
    } else if (f < 5725) {
        *ob = ee.ob3;
        *db = ee.db3;
    } else {
        *ob = ee.ob4;
        *db = ee.db4;
    }
}

uint32_t sectionOf(Qn2200RfMode mode)
{
    return mode == Qn2200RfMode::B ? qn2200ModeB : (mode == Qn2200RfMode::G ? qn2200ModeG : qn2200ModeA);
}

// --- writes of the arrays ---

void writeIniA(HalState* hal, uint32_t m, uint32_t f, uint32_t* w) { qn2200RfWriteIniArrays(hal, dataA(), m, f, w); }
void writeIniC(HalState* hal, uint32_t m, uint32_t f, uint32_t* w) { qn2200RfWriteIniArrays(hal, dataC(), m, f, w); }
void writeIniD(HalState* hal, uint32_t m, uint32_t f, uint32_t* w) { qn2200RfWriteIniArrays(hal, dataD(), m, f, w); }

void writeIniB(HalState* hal, uint32_t m, uint32_t f, uint32_t* w)
{
    qn2200RfWriteIniArrays(hal, dataB(), m, f, w);
    const uint32_t mac = qn2200Mac(hal);
    const HalParams& p = hal->params.block;
    if (mac == qn2mac::V15)
        zel_reg_write(hal, BusConfig, busConfigMac15);
    const bool waenChip = mac == qn2mac::V9 || mac == qn2mac::V14 ||
                          (mac == qn2mac::V10 && qn2200MacRev(hal) < 4 && halStateWordGet(hal) == 1);
    if (waenChip && p.pcieClockReq != 0)
        zel_reg_write(hal, PcieWaen, pcieWaenDefault);
    if (mac != qn2mac::V15 && p.pcieWaen != 0)
        zel_reg_write(hal, PcieWaen, zel_reg_read(hal, PcieWaen) | p.pcieWaen);
}

uint32_t* bankA(HalState* hal, uint32_t bank) { return bankAt(hal, layoutA, bank); }
uint32_t* bankB(HalState* hal, uint32_t bank) { return bankAt(hal, layoutB, bank); }
uint32_t* bankC(HalState* hal, uint32_t bank) { return bankAt(hal, layoutC, bank); }
uint32_t* bankD(HalState* hal, uint32_t bank) { return bankAt(hal, layoutD, bank); }

// --- synthesizers ---

void setChannel14Bit(HalState* hal, uint32_t f)
{
    const uint32_t old = zel_reg_read(hal, Channel14);
    zel_reg_write(hal, Channel14, f == channel14Mhz ? old | channel14Bit : old & ~channel14Bit);
}

bool setChannelB(HalState* hal, const HalChannel* channel)
{
    const uint32_t f = channel->frequency;
    uint32_t select = 0;
    uint32_t reference = 0;
    if (f < 4800) {
        if (f < 2272)
            return false;
        select = halBitReverse(f - 2272, 8);
        setChannel14Bit(hal, f);
    } else if (f % 5 == 2 && f <= 5435) {
        select = halBitReverse(((f - 2 - 4800) * 2) / 5 + 1, 8);
    } else if (f % 5 == 0) {
        select = halBitReverse((f - 4800) / 5, 8);
        reference = halBitReverse(1, 2);
    } else {
        return false;
    }
    const uint32_t data = (select * 4 + reference) * 4;
    zel_reg_write(hal, SynthLow, (data & 0xff) | 1);
    zel_reg_write(hal, SynthHigh, ((data | 0x1001) >> 8) & 0x7f);
    family(hal)->rfChannel = channel;
    return true;
}

bool setChannelC(HalState* hal, const HalChannel* channel)
{
    uint32_t c = halFreqToChannelNumber(hal, channel->frequency, channel->channelFlags);
    uint32_t high = 0;
    if ((channel->channelFlags & halchan::Band2GHz) != 0) {
        // The rows are kept by IEEE channel number, 1 to 14; a channel off them is
        // one the synthesizer cannot reach.
        const auto rows = qn2200SynthRows2GHz();
        if (c < 1 || c > rows.size())
            return false;
        const qn2200SynthRow* byNumber = &rows[c - 1];
        high = (halBitReverse(byNumber->value, 8) * 2 + byNumber->regValue) << 4;
        c = byNumber->channel;
        setChannel14Bit(hal, channel->frequency);
    }
    if (c < 24)
        return false;
    uint32_t low = 0;
    if (c < 145 && c % 2 == 0)
        low = halBitReverse((c - 24) / 2, 8) * 2;
    else
        low = halBitReverse(c - 24, 8) * 2 + 1;
    zel_reg_write(hal, SynthLow, ((high & 0xff) << 8) | ((low * 2) & 0xff) | 1);
    zel_reg_write(hal, SynthHighC, ((((low * 2) | 0x401) >> 8) & 0xff) | ((high >> 8) & 0xff) << 8);
    family(hal)->rfChannel = channel;
    return true;
}

// --- analog banks ---

bool setBanksAB(HalState* hal, const HalChannel* channel, uint32_t modeColumn, bool designB)
{
    qn2200HalState* s = family(hal);
    const Qn2200RfMode mode = qn2200RfModeOf(channel->channelFlags);
    if (mode != Qn2200RfMode::B && mode != Qn2200RfMode::G)
        return false;
    const qn2200EepromData& ee = s->eeprom;
    const uint32_t ob = mode == Qn2200RfMode::B ? ee.ob11b : ee.ob11g;
    const uint32_t db = mode == Qn2200RfMode::B ? ee.db11b : ee.db11g;
    const qn2200RfData& data = designB ? dataB() : dataA();
    const uint32_t b6 = designB ? bBank6 : aBank6;
    const uint32_t b7 = designB ? bBank7 : aBank7;
    const auto buffer = bankSpan(hal);
    if (buffer.size() < bankHeadWords + b6 + b7)
        return false;
    qn2200RfFillBanks(data, buffer, modeColumn, b6, b7);
    const auto bank6 = buffer.subspan(bankHeadWords, b6);
    qn2200ModifyRfBuffer(bank6, ob, 3, designB ? 193 : 168, 0);
    qn2200ModifyRfBuffer(bank6, db, 3, designB ? 190 : 165, 0);
    qn2200RfWriteBanks(hal, data, buffer, b6, b7, designB && qn2200Mac(hal) == qn2mac::V15);
    s->gainChangePending = 0;
    s->rfGainState = Qn2200RfGain::Idle;
    return true;
}

bool setBanksA(HalState* hal, const HalChannel* ch, uint32_t m, uint32_t) { return setBanksAB(hal, ch, m, false); }
bool setBanksB(HalState* hal, const HalChannel* ch, uint32_t m, uint32_t) { return setBanksAB(hal, ch, m, true); }

struct BankInputs {
    uint32_t ob, db, xpd, xgain, margin;
    uint32_t ob2, db2;    // the 2.4 GHz pair
};
bool inputsCD(const qn2200HalState* s, const HalChannel* channel, BankInputs* in)
{
    const Qn2200RfMode mode = qn2200RfModeOf(channel->channelFlags);
    if (mode == Qn2200RfMode::Other)
        return false;
    const qn2200EepromData& ee = s->eeprom;
    const uint32_t sec = sectionOf(mode);
    in->xpd = ee.xpd[sec];
    in->xgain = ee.xgain[sec];
    in->margin = ee.rxTxMargin[sec];
    if (mode == Qn2200RfMode::A) {
        ob11a(ee, channel->frequency, &in->ob, &in->db);
        in->ob2 = in->db2 = 0;
    } else {
        const unsigned pair = mode == Qn2200RfMode::B ? 0 : 1;
        in->ob = mode == Qn2200RfMode::B ? ee.ob11b : ee.ob11g;
        in->db = mode == Qn2200RfMode::B ? ee.db11b : ee.db11g;
        in->ob2 = ee.ob2GHz[pair];
        in->db2 = ee.db2GHz[pair];
    }
    return true;
}

bool setBanksC(HalState* hal, const HalChannel* channel, uint32_t modeColumn, uint32_t)
{
    qn2200HalState* s = family(hal);
    BankInputs in{};
    const auto buffer = bankSpan(hal);
    if (!inputsCD(s, channel, &in) || buffer.size() < cBufferWords)
        return false;
    const qn2200RfData& data = dataC();
    const uint32_t col = column(modeColumn);
    const uint32_t flags = channel->channelFlags;
    uint32_t writes = 0;
    const Qn2200CountedWrites write{hal, &writes};

    const auto bank6 = buffer.subspan(cBank6At, cBank6Words);
    for (uint32_t i = 0; i < cBank6Words && i < data.bank6.rowCount; ++i)
        bank6[i] = data.bank6.value(i, col);
    if ((flags & halchan::Band2GHz) != 0) {
        qn2200ModifyRfBuffer(bank6, in.ob2, 3, 119, 0);
        qn2200ModifyRfBuffer(bank6, in.db2, 3, 122, 0);
    }
    for (uint32_t i = 0; i < cBank6Words && i < data.bank6.rowCount; ++i)
        write(data.bank6.reg(i), bank6[i]);
    buffer[0] = bankWord0;
    write(BankWord0Reg, bankWord0);
    write(BankWord0Reg, data.bankWords[0][col]);
    write(BankCWordReg, data.bankWords[1][col]);

    const auto bank7 = buffer.subspan(cBank7At, cBank7Words);
    for (uint32_t i = 0; i < cBank7Words && i < data.bank7.rowCount; ++i)
        bank7[i] = data.bank7.value(i, col);
    if ((flags & (halchan::Ofdm | halchan::HtAny)) != 0 && (flags & halchan::Band5GHz) != 0) {
        qn2200ModifyRfBuffer(bank7, s->eeprom.cornerValues[1], 1, 51, 3);
        qn2200ModifyRfBuffer(bank7, s->eeprom.cornerValues[2], 1, 45, 3);
    }
    qn2200ModifyRfBuffer(bank7, in.xpd == 0 ? 1 : 0, 1, 95, 0);
    qn2200ModifyRfBuffer(bank7, in.xgain, 4, 96, 0);
    qn2200ModifyRfBuffer(bank7, in.ob, 3, 104, 0);
    qn2200ModifyRfBuffer(bank7, in.db, 3, 107, 0);
    for (uint32_t i = 0; i < cBank7Words && i < data.bank7.rowCount; ++i)
        write(data.bank7.reg(i), bank7[i]);

    const auto extra = buffer.subspan(cExtraAt, cExtraWords);
    for (uint32_t i = 0; i < cExtraWords && i < data.extra.rowCount; ++i)
        extra[i] = data.extra.value(i, col);
    qn2200ModifyRfBuffer(extra, in.margin, 6, 29, 0);
    qn2200ModifyRfBuffer(extra, in.xpd, 1, 4, 0);
    if ((flags & (halchan::HalfRate | halchan::QuarterRate)) != 0) {
        qn2200ModifyRfBuffer(extra, 31, 5, 19, 0);
        qn2200ModifyRfBuffer(extra, (flags & halchan::HalfRate) != 0 ? 16 : 31, 5, 24, 0);
        qn2200ModifyRfBuffer(extra, 3, 2, 49, 0);
    }
    for (uint32_t i = 0; i < cExtraWords && i < data.extra.rowCount; ++i)
        write(data.extra.reg(i), extra[i]);
    s->gainChangePending = 0;
    s->rfGainState = Qn2200RfGain::Idle;
    return true;
}

bool setBanksD(HalState* hal, const HalChannel* channel, uint32_t modeColumn, uint32_t)
{
    qn2200HalState* s = family(hal);
    BankInputs in{};
    const auto buffer = bankSpan(hal);
    if (!inputsCD(s, channel, &in) || buffer.size() < bankHeadWords + dBank6 + dBank7)
        return false;
    if (qn2200RfModeOf(channel->channelFlags) != Qn2200RfMode::A) {
        in.ob = in.ob2;
        in.db = in.db2;
    }
    const uint32_t flags = channel->channelFlags;
    const bool ofdm = (flags & halchan::Ofdm) != 0;
    const Qn2200GainRow* row =
        s->ladder.rows != nullptr && s->ladder.currentRow < s->ladder.rowCount ? &s->ladder.rows[s->ladder.currentRow]
                                                                              : nullptr;
    qn2200RfFillBanks(dataD(), buffer, modeColumn, dBank6, dBank7);
    const auto bank6 = buffer.subspan(bankHeadWords, dBank6);
    qn2200ModifyRfBuffer(bank6, in.xpd, 1, 302, 0);
    // The caller's two 2-bit values are not passed by this system's callers; both 0.
    qn2200ModifyRfBuffer(bank6, 0, 2, 270, 0);
    qn2200ModifyRfBuffer(bank6, 0, 2, 257, 0);
    if (ofdm && row != nullptr) {
        constexpr uint32_t stepBits[] = {168, 169, 170, 174, 175, 176};
        for (uint32_t i = 0; i < std::size(stepBits); ++i)
            qn2200ModifyRfBuffer(bank6, row->values[i + 1], 1, stepBits[i], 3);
    }
    const bool band2 = (flags & halchan::Band2GHz) != 0;
    qn2200ModifyRfBuffer(bank6, in.ob, 3, band2 ? 287 : 279, 0);
    qn2200ModifyRfBuffer(bank6, in.db, 3, band2 ? 290 : 282, 0);
    if (is5GHzRadioWithTwoGains(hal)) {
        qn2200ModifyRfBuffer(bank6, 2, 2, 90, 2);
        qn2200ModifyRfBuffer(bank6, 2, 2, 92, 2);
        qn2200ModifyRfBuffer(bank6, 2, 2, 94, 2);
        qn2200ModifyRfBuffer(bank6, 2, 1, 254, 2);
    }
    if (hal->familyIdent.phyRevision >= 0x42) {
        qn2200ModifyRfBuffer(bank6, 1, 1, 281, 1);
        qn2200ModifyRfBuffer(bank6, 1, 2, 1, 3);
        qn2200ModifyRfBuffer(bank6, 1, 2, 3, 3);
        qn2200ModifyRfBuffer(bank6, 1, 1, 139, 3);
        qn2200ModifyRfBuffer(bank6, 1, 1, 140, 3);
    }
    const auto bank7 = buffer.subspan(bankHeadWords + dBank6, dBank7);
    if (ofdm && row != nullptr)
        qn2200ModifyRfBuffer(bank7, row->values[0], 2, 37, 0);
    qn2200ModifyRfBuffer(bank7, in.margin, 6, 14, 0);
    if ((flags & halchan::HalfRate) != 0) {
        qn2200ModifyRfBuffer(bank7, 15, 4, 58, 0);
        qn2200ModifyRfBuffer(bank7, 8, 4, 70, 0);
    } else if ((flags & halchan::QuarterRate) != 0) {
        qn2200ModifyRfBuffer(bank7, 15, 4, 58, 0);
        qn2200ModifyRfBuffer(bank7, 15, 4, 70, 0);
    }
    qn2200RfWriteBanks(hal, dataD(), buffer, dBank6, dBank7, false);
    s->gainChangePending = 0;
    s->rfGainState = Qn2200RfGain::Idle;
    return true;
}

// --- power tables of layouts 0 and 1 ---

// Power (hundredths of a dB) of a pcdac value on one pier, by its points.
int32_t pierPower(const qn2200PcdacPier& pier, uint32_t pcdac)
{
    const uint32_t n = std::min<uint32_t>(pier.numPcdac, qn2200PcdacPoints);
    if (n == 0)
        return 0;
    if (pcdac <= pier.pcdac[0])
        return pier.power[0];
    for (uint32_t i = 1; i < n; ++i) {
        if (pcdac == pier.pcdac[i])
            return pier.power[i];
        if (pcdac < pier.pcdac[i]) {
            const int32_t x0 = pier.pcdac[i - 1], x1 = pier.pcdac[i];
            const int32_t y0 = pier.power[i - 1], y1 = pier.power[i];
            return x1 == x0 ? y0 : y0 + (static_cast<int32_t>(pcdac) - x0) * (y1 - y0) / (x1 - x0);
        }
    }
    return pier.power[n - 1];
}

int32_t interpolate(int32_t f, int32_t fLow, int32_t fHigh, int32_t low, int32_t high)
{
    if (fHigh == fLow)
        return low;
    return low + (f - fLow) * (high - low) / (fHigh - fLow);
}

bool powerTableC(HalState* hal, const HalChannel* channel, int16_t, int16_t, uint16_t*)
{
    qn2200HalState* s = family(hal);
    const qn2200EepromData& ee = s->eeprom;
    const Qn2200RfMode mode = qn2200RfModeOf(channel->channelFlags);
    const qn2200PcdacPier* piers = nullptr;
    const uint16_t* channels = nullptr;
    uint32_t count = 0;
    switch (mode) {
    case Qn2200RfMode::A:
        piers = ee.pcdacPiers11a;
        channels = ee.channels11a;
        count = std::min<uint32_t>(ee.numChannels11a, qn2200Piers5GHz);
        break;
    case Qn2200RfMode::G:
        piers = ee.pcdacPiers11g;
        channels = ee.channels11g;
        count = std::min<uint32_t>(ee.numChannels2G, qn2200Piers2GHz);
        break;
    case Qn2200RfMode::B:
        piers = ee.pcdacPiers11b;
        channels = ee.channels11b;
        count = std::min<uint32_t>(ee.numChannels2G, qn2200Piers2GHz);
        break;
    default: return false;
    }
    uint32_t lo = 0, hi = 0;
    if (s->powerTable == nullptr ||
        !qn2200FindBracketingIndexes({channels, count}, channel->frequency, &lo, &hi))
        return false;
    constexpr uint32_t pcdacTop = 63;
    int32_t curve[pcdacTop + 1] = {};
    int32_t minPower = INT32_MAX;
    for (uint32_t pcdac = 1; pcdac <= pcdacTop; ++pcdac) {
        curve[pcdac] = interpolate(channel->frequency, channels[lo], channels[hi], pierPower(piers[lo], pcdac),
                                   pierPower(piers[hi], pcdac));
        minPower = std::min(minPower, curve[pcdac]);
    }
    const int32_t start = (minPower + 25) / 50 * 50;
    const uint32_t entries = std::min<uint32_t>(s->powerTableBytes / 2, 64);
    uint32_t pcdac = 1;
    for (uint32_t i = 0; i < entries; ++i) {
        const int32_t want = start + static_cast<int32_t>(i) * 50;
        while (pcdac < pcdacTop && curve[pcdac] < want)
            ++pcdac;
        s->powerTable[i] = static_cast<uint16_t>(pcdac);
    }
    s->txPowerOffset = 0;
    return true;
}

// Layout 1: the pcdac at which one gain's curve reaches a power, half dB.
uint32_t gainPcdac(const qn2200Map1Gain& g, int32_t power)
{
    const uint32_t n = std::min<uint32_t>(g.points, 4);
    if (n == 0)
        return 0;
    for (uint32_t i = 0; i < n; ++i)
        if (power <= g.power[i]) {
            if (i == 0 || g.power[i] == g.power[i - 1])
                return g.pcdac[i];
            return static_cast<uint32_t>(
                interpolate(power, g.power[i - 1], g.power[i], g.pcdac[i - 1], g.pcdac[i]));
        }
    return g.pcdac[n - 1];
}

// The gain records a layout-1 pier carries points in: the lower set gain of the
// mode's mask, and the second set gain when there is one. Every pier of a mode
// shares the mask, so one pier answers for all.
struct Map1Gains {
    int low = -1;
    int high = -1;
};
Map1Gains map1Gains(const qn2200Map1Pier& pier)
{
    Map1Gains used;
    for (int g = 0; g < static_cast<int>(qn2200PdGains); ++g) {
        if (pier.gains[g].points == 0)
            continue;
        if (used.low < 0)
            used.low = g;
        else if (used.high < 0)
            used.high = g;
    }
    return used;
}

const qn2200Map1Table* map1For(const qn2200HalState* s, uint32_t flags)
{
    const Qn2200RfMode mode = qn2200RfModeOf(flags);
    if (mode == Qn2200RfMode::Other)
        return nullptr;
    return s->eeprom.map1[sectionOf(mode)];
}

bool powerTableD(HalState* hal, const HalChannel* channel, int16_t, int16_t, uint16_t*)
{
    qn2200HalState* s = family(hal);
    const qn2200Map1Table* t = map1For(s, channel->channelFlags);
    uint32_t lo = 0, hi = 0;
    if (t == nullptr || s->powerTable == nullptr ||
        !qn2200FindBracketingIndexes({t->channels, std::min<uint32_t>(t->count, qn2200Piers5GHz)},
                                     channel->frequency, &lo, &hi))
        return false;
    const qn2200Map1Pier& pl = t->piers[lo];
    const qn2200Map1Pier& ph = t->piers[hi];
    const Map1Gains used = map1Gains(pl);
    if (used.low < 0)
        return false;
    const bool twoGains = is5GHzRadioWithTwoGains(hal) && used.high >= 0;
    // The lowest power of the first gain starts the table, in half dB steps.
    const auto first = [](const qn2200Map1Gain& g) { return g.points != 0 ? g.power[0] : int16_t{0}; };
    const auto last = [](const qn2200Map1Gain& g) {
        return g.points != 0 ? g.power[std::min<uint32_t>(g.points, 4) - 1] : int16_t{0};
    };
    const int32_t start = std::max(first(pl.gains[used.low]), first(ph.gains[used.low]));
    const int32_t end0 = std::min(last(pl.gains[used.low]), last(ph.gains[used.low]));
    const uint32_t entries = std::min<uint32_t>(s->powerTableBytes / 2, 64);
    for (uint32_t i = 0; i < entries; ++i) {
        const int32_t p = start + static_cast<int32_t>(i);
        const bool upper = twoGains && p > end0;
        const int g = upper ? used.high : used.low;
        const int32_t v = interpolate(channel->frequency, t->channels[lo], t->channels[hi],
                                      static_cast<int32_t>(gainPcdac(pl.gains[g], p)),
                                      static_cast<int32_t>(gainPcdac(ph.gains[g], p)));
        s->powerTable[i] = static_cast<uint16_t>(std::clamp(v, 0, 63) | (upper ? 0x40 : 0));
    }
    s->txPowerOffset = static_cast<int16_t>(start != 0 ? -start : 0);
    return true;
}

bool powerTableAB(HalState* hal, const HalChannel* channel, int16_t, int16_t, uint16_t*)
{
    return qn2200RfMap2PowerTable(hal, channel, false);
}

bool limitsAB(HalState* hal, HalChannelSummary* channels, uint32_t count)
{
    return qn2200RfMap2Limits(hal, channels, count, false);
}

bool limitsC(HalState*, HalChannelSummary*, uint32_t) { return true; }

bool limitsD(HalState* hal, HalChannelSummary* channels, uint32_t count)
{
    const qn2200HalState* s = family(hal);
    bool all = true;
    for (uint32_t i = 0; i < count; ++i) {
        HalChannelSummary& c = channels[i];
        const qn2200Map1Table* t = map1For(s, c.channelFlags);
        uint32_t lo = 0, hi = 0;
        if (t == nullptr || !qn2200FindBracketingIndexes({t->channels, std::min<uint32_t>(t->count, qn2200Piers5GHz)},
                                                         c.frequency, &lo, &hi)) {
            all = false;
            continue;
        }
        const auto minOf = [](const qn2200Map1Pier& p) {
            const int low = map1Gains(p).low;
            return low >= 0 ? p.gains[low].power[0] : 0;
        };
        const int32_t maxPower =
            interpolate(c.frequency, t->channels[lo], t->channels[hi], t->piers[lo].maxPower, t->piers[hi].maxPower);
        const int32_t minPower =
            interpolate(c.frequency, t->channels[lo], t->channels[hi], minOf(t->piers[lo]), minOf(t->piers[hi]));
        c.maxTxPower = static_cast<int8_t>(maxPower);
        c.minTxPower = static_cast<int8_t>(minPower);
    }
    return all;
}

// Back end C's noise-floor adjustment by upper frequency.
struct NoiseRow {
    uint16_t upper;
    int16_t adjust;
};
constexpr NoiseRow noiseRowsC[] = {{5790, 6}, {5730, 4}, {5690, 3}, {5660, 2}, {5610, 1}, {5530, 0},
                                   {5450, 0}, {5379, 1}, {5209, 3}, {3000, 5}, {0, 0}};

int16_t noiseAdjustC(HalState*, const HalChannel* channel)
{
    const uint32_t f = channel->frequency;
    if (f > noiseRowsC[0].upper)
        return noiseRowsC[0].adjust;
    for (size_t i = 1; i < std::size(noiseRowsC); ++i)
        if (noiseRowsC[i].upper < f)
            return noiseRowsC[i].adjust;
    return 0;
}

bool attach(HalState* hal, const Qn2200RadioOps& ops, uint32_t bankBytes, uint32_t powerBytes, uint32_t scratchBytes,
            uint32_t* status)
{
    family(hal)->radio = ops;
    return qn2200RfAllocate(hal, bankBytes, powerBytes, scratchBytes, status);
}

} // namespace

Qn2200RfMode qn2200RfModeOf(uint32_t channelFlags)
{
    switch (channelFlags & halchan::CompareMask & 0x701f0) {
    case 0xa0: return Qn2200RfMode::B;
    case 0xc0:
    case 0xd0: return Qn2200RfMode::G;
    case 0x140:
    case 0x150: return Qn2200RfMode::A;
    default: return Qn2200RfMode::Other;
    }
}

bool qn2200FindBracketingIndexes(std::span<const uint16_t> list, uint32_t target, uint32_t* lower, uint32_t* upper)
{
    if (list.empty())
        return false;
    const uint32_t n = static_cast<uint32_t>(list.size());
    if (target < list[0]) {
        *lower = *upper = 0;
        return true;
    }
    if (target >= list[n - 1]) {
        *lower = *upper = n - 1;
        return true;
    }
    for (uint32_t i = 0; i + 1 < n; ++i) {
        if (target == list[i]) {
            *lower = *upper = i;
            return true;
        }
        if (target < list[i + 1]) {
            *lower = i;
            *upper = i + 1;
            return true;
        }
    }
    *lower = *upper = n - 1;
    return true;
}

void Qn2200CountedWrites::operator()(uint32_t reg, uint32_t value) const
{
    zel_reg_write(hal, reg, value);
    if (++*count % writesPerStall == 0)
        halDelay(hal, 1);
}

void qn2200RfWriteIniArrays(HalState* hal, const qn2200RfData& data, uint32_t modeColumn, uint32_t freqColumn,
                            uint32_t* writes)
{
    uint32_t local = 0;
    const Qn2200CountedWrites write{hal, writes != nullptr ? writes : &local};
    const uint32_t m = column(modeColumn);
    const uint32_t f = freqColumn >= 1 && freqColumn <= 2 ? freqColumn - 1 : 0;
    for (uint32_t i = 0; i < data.modes.rowCount; ++i)
        write(data.modes.reg(i), data.modes.value(i, m));
    for (uint32_t i = 0; i < data.common.rowCount; ++i)
        write(data.common.reg(i), data.common.value(i, 0));
    for (uint32_t i = 0; i < data.frequency.rowCount; ++i)
        write(data.frequency.reg(i), data.frequency.value(i, f));
}

void qn2200RfFillBanks(const qn2200RfData& data, std::span<uint32_t> buffer, uint32_t modeColumn, uint32_t bank6Words,
                       uint32_t bank7Words)
{
    const uint32_t m = column(modeColumn);
    buffer[0] = bankWord0;
    buffer[1] = data.bankWords[0][m];
    buffer[2] = data.bankWords[1][m];
    for (uint32_t i = 0; i < bank6Words; ++i)
        buffer[bankHeadWords + i] = i < data.bank6.rowCount ? data.bank6.value(i, m) : 0;
    for (uint32_t i = 0; i < bank7Words; ++i)
        buffer[bankHeadWords + bank6Words + i] = i < data.bank7.rowCount ? data.bank7.value(i, m) : 0;
}

void qn2200RfWriteBanks(HalState* hal, const qn2200RfData& data, std::span<const uint32_t> buffer, uint32_t bank6Words,
                        uint32_t bank7Words, bool alternateBank6)
{
    zel_reg_write(hal, BankWord0Reg, buffer[0]);
    zel_reg_write(hal, BankWord1Reg, buffer[1]);
    zel_reg_write(hal, BankWord2Reg, buffer[2]);
    uint32_t writes = bankHeadWords;
    const Qn2200CountedWrites write{hal, &writes};
    // The alternate bank-6 register of MAC 0x0f: the row's register one word on.
    for (uint32_t i = 0; i < bank6Words && i < data.bank6.rowCount; ++i)
        write(data.bank6.reg(i) + (alternateBank6 ? 4 : 0), buffer[bankHeadWords + i]);
    for (uint32_t i = 0; i < bank7Words && i < data.bank7.rowCount; ++i)
        write(data.bank7.reg(i), buffer[bankHeadWords + bank6Words + i]);
}

bool qn2200RfSetChannelA(HalState* hal, const HalChannel* channel)
{
    const uint32_t f = channel->frequency;
    uint32_t select = 0;
    uint32_t reference = 0;
    uint32_t flag = 0;
    if (f < 4800) {
        uint32_t d = 0;
        if (f >= 2192 && (f - 2192) % 5 == 0) {
            d = (f - 2192) / 5;
        } else if (f >= 2224 && (f - 2224) % 5 == 0) {
            d = (f - 2224) / 5;
            flag = 1;
        } else {
            return false;
        }
        select = halBitReverse((d & 63) * 4, 8);
        setChannel14Bit(hal, f);
    } else if (f % 5 == 2 && f <= 5435) {
        select = halBitReverse(((f - 2 - 4800) * 2) / 5 + 1, 8);
    } else {
        select = halBitReverse((f - 4800) / 5, 8);
        if (f % 20 == 0 && f >= 5120)
            reference = halBitReverse(3, 2);
        else if (f % 10 == 0)
            reference = halBitReverse(2, 2);
        else if (f % 5 == 0)
            reference = halBitReverse(1, 2);
        else
            return false;
    }
    const uint32_t data = ((select * 4 + reference) * 2 + flag) * 2;
    zel_reg_write(hal, SynthLow, (data & 0xff) | 1);
    zel_reg_write(hal, SynthHigh, ((data | 0x1001) >> 8) & 0x7f);
    family(hal)->rfChannel = channel;
    return true;
}

void qn2200RfDetach(HalState* hal)
{
    qn2200HalState* s = family(hal);
    zel_hal_free(s->bankBuffer);
    zel_hal_free(s->powerTable);
    zel_hal_free(s->scratch);
    s->bankBuffer = nullptr;
    s->powerTable = nullptr;
    s->scratch = nullptr;
    s->bankBytes = s->powerTableBytes = 0;
}

bool qn2200RfAllocate(HalState* hal, uint32_t bankBytes, uint32_t powerBytes, uint32_t scratchBytes, uint32_t* status)
{
    qn2200HalState* s = family(hal);
    const auto fail = [status] {
        if (status != nullptr)
            *status = HAL_ENOMEM;
        return false;
    };
    s->bankBuffer = static_cast<uint32_t*>(zel_hal_malloc(nullptr, bankBytes));
    if (s->bankBuffer == nullptr)
        return fail();
    s->bankBytes = bankBytes;
    s->powerTable = static_cast<uint16_t*>(zel_hal_malloc(nullptr, powerBytes));
    if (s->powerTable == nullptr)
        return fail();
    s->powerTableBytes = powerBytes;
    if (scratchBytes != 0) {
        s->scratch = static_cast<uint8_t*>(zel_hal_malloc(nullptr, scratchBytes));
        if (s->scratch == nullptr)
            return fail();
    }
    return true;
}

bool radioAAttach(HalState* hal, uint32_t* status)
{
    const Qn2200RadioOps ops{qn2200RfDetach, writeIniA,    bankA,    qn2200RfSetChannelA,
                             setBanksA,      powerTableAB, limitsAB, qn2200NoiseFloorAdjust};
    return attach(hal, ops, 132, 256, 1536, status);
}

bool radioBAttach(HalState* hal, uint32_t* status)
{
    const Qn2200RadioOps ops{qn2200RfDetach, writeIniB,    bankB,    setChannelB,
                             setBanksB,      powerTableAB, limitsAB, qn2200NoiseFloorAdjust};
    return attach(hal, ops, 144, 256, 1536, status);
}

bool radioCAttach(HalState* hal, uint32_t* status)
{
    const Qn2200RadioOps ops{qn2200RfDetach, writeIniC,   bankC,   setChannelC,
                             setBanksC,      powerTableC, limitsC, noiseAdjustC};
    return attach(hal, ops, 4 * cBufferWords, 128, 0, status);
}

bool radioDAttach(HalState* hal, uint32_t* status)
{
    const Qn2200RadioOps ops{qn2200RfDetach, writeIniD,   bankD,   qn2200RfSetChannelA,
                             setBanksD,      powerTableD, limitsD, qn2200NoiseFloorAdjust};
    return attach(hal, ops, 224, 128, 896, status);
}

} // namespace zel
