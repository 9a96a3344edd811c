// The qn3300 radio back end. On the older chips every bank is first built as an
// image in a work buffer (one shift-register byte per row, in the low byte of the
// word), patched where the EEPROM or the antenna setting asks, and then written
// row by row; the newer chips need only their synthesizer word.

#include "common/lmac/hal/qn3300/radio.h"

#include <algorithm>
#include <span>

#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/qn3300/baseband.h"
#include "common/lmac/hal/qn3300/eeprom.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

// Synthesizer of the older chips.
constexpr uint32_t synthWordOld = 0x98dc;
constexpr uint32_t synthWordOldFixed = 0x21;
constexpr unsigned synthChannelShift = 8;
constexpr unsigned synthReferenceShift = 2;
constexpr unsigned synthLowBitShift = 1;
constexpr uint32_t channelBits = 8;
constexpr uint32_t referenceBits = 2;
constexpr uint32_t cckChannelMask = 0x3f;
constexpr uint16_t bandSplitMHz = 4800;
constexpr uint16_t cckBaseEven = 2192;        // channel numbers with the low bit clear
constexpr uint16_t cckBaseOdd = 2224;         // and with it set
constexpr uint16_t ofdmBaseMHz = 4800;
constexpr uint16_t coarseStepFromMHz = 5120;  // 20 MHz steps from here up
constexpr uint16_t channel14MHz = 2484;

// Synthesizer of the newer chips.
constexpr uint32_t synthWordNew = 0x9874;
constexpr uint32_t synthKeepBits = 0xc0000000;
constexpr unsigned synthBandShift = 29;
constexpr unsigned synthFractionalShift = 28;
constexpr unsigned synthRefShift = 26;
constexpr uint32_t synthIntegerLowMask = 0x1ff;
constexpr unsigned synthIntegerLowShift = 17;
constexpr unsigned synthIntegerHighShift = 9;
constexpr unsigned synthIntegerHighPlace = 10;
constexpr uint32_t fractionalDivisor = 15;
constexpr unsigned fraction2GHzShift = 16;
constexpr unsigned fraction5GHzShift = 15;
constexpr uint32_t synthControl7868 = 0x7868;
constexpr uint32_t synth7868Keep = 0x7ffffff;
constexpr uint32_t synth7868Fractional = 0x8000000;

// Bit 4 of this register marks channel 14 (the Japanese 2484 MHz channel).
constexpr uint32_t channel14Control = 0xa204;
constexpr uint32_t channel14Bit = 0x10;

// RF banks.
constexpr uint32_t valueColumn = 1;
constexpr uint32_t bandColumn5GHz = 1;
constexpr uint32_t bandColumn2GHz = 2;
constexpr uint32_t bankLane = 0;
constexpr uint32_t eepromFieldBits = 3;
constexpr uint32_t minorWithBankFields = 2;
constexpr uint32_t param10 = 10;
constexpr uint32_t param11 = 11;
constexpr uint32_t bank6Field2GHzA = 197;      // EEPROM parameter 12
constexpr uint32_t bank6Field2GHzB = 194;      // EEPROM parameter 13
constexpr uint32_t bank6Field5GHzA = 203;      // EEPROM parameter 10
constexpr uint32_t bank6Field5GHzB = 200;      // EEPROM parameter 11

// The antenna bank of MAC 0x0c and 0x0d.
constexpr uint32_t antennaShift = 0x98d8;
constexpr uint32_t antennaShiftOpen = 0x50;
constexpr uint32_t antennaShiftClose = 0x53;
constexpr uint32_t antennaModeFixedB = 1;      // the complement of the antenna word's bit
constexpr uint32_t antennaModeFixedA = 2;      // the antenna word's bit itself
constexpr uint32_t antennaBankBits[] = {189, 190, 191, 192, 193, 222, 245, 246, 247};

constexpr uint8_t presetPower = 63;

// Work buffer places, and the descriptor each is built from.
enum BankBuffer : unsigned { Bank0, Bank1, Bank2, Bank3, Bank6Registers, Bank6, Bank7 };
constexpr unsigned bankArray[qn3300BankBuffers] = {qnini::Bank0,          qnini::Bank1,       qnini::Bank2, qnini::Bank3,
                                                   qnini::Bank6Registers, qnini::Bank6Values, qnini::Bank7};
// The order the banks go to the chip.
constexpr BankBuffer writeOrder[] = {Bank0, Bank1, Bank2, Bank3, Bank6, Bank7};

qn3300HalState* family(HalState* hal) { return qn3300(hal); }
uint32_t macVersion(const HalState* hal) { return hal->familyIdent.macVersion; }

bool hasBanks(const HalState* hal)
{
    const uint32_t mac = macVersion(hal);
    return mac < qnmac::V80 && mac != qnmac::V140;
}

bool is2GHz(uint16_t synthCenter) { return synthCenter < bandSplitMHz; }

uint16_t synthCenter(HalState* hal, const HalChannel* channel)
{
    HalChannelCenters centers{};
    qn3300GetChannelCenters(hal, channel, &centers);
    return centers.synthCenter;
}

const HalIniArray& array(HalState* hal, unsigned index) { return family(hal)->iniArrays[index]; }

uint32_t cell(const HalIniArray& a, uint32_t row, uint32_t column) { return a.rows[row * a.columns + column]; }

std::span<uint32_t> work(HalState* hal, BankBuffer buffer)
{
    uint32_t* words = family(hal)->bankWork[buffer];
    return words != nullptr ? std::span<uint32_t>{words, array(hal, bankArray[buffer]).rowCount}
                            : std::span<uint32_t>{};
}

std::span<uint32_t> scratch(HalState* hal)
{
    uint32_t* words = family(hal)->bankScratch;
    return words != nullptr ? std::span<uint32_t>{words, array(hal, qnini::Bank6Values).rowCount}
                            : std::span<uint32_t>{};
}

void fillWork(HalState* hal, BankBuffer buffer, uint32_t column)
{
    const HalIniArray& a = array(hal, bankArray[buffer]);
    const std::span<uint32_t> image = work(hal, buffer);
    if (column >= a.columns)
        return;
    for (uint32_t row = 0; row < image.size(); ++row)
        image[row] = cell(a, row, column);
}

// Buffered, then flushed, so that each bank reaches the chip whole.
void writeBank(HalState* hal, BankBuffer buffer, std::span<const uint32_t> image)
{
    const HalIniArray& a = array(hal, bankArray[buffer]);
    for (uint32_t row = 0; row < image.size() && row < a.rowCount; ++row)
        zel_reg_write_buffered(hal, cell(a, row, 0), image[row]);
    zel_reg_write_flush(hal);
}

void setChannel14Bit(HalState* hal, uint16_t f)
{
    const uint32_t v = zel_reg_read(hal, channel14Control);
    zel_reg_write(hal, channel14Control, f == channel14MHz ? v | channel14Bit : v & ~channel14Bit);
}

void tuned(HalState* hal, HalChannel* channel)
{
    hal->channels.current = channel;
    family(hal)->retuneMark = 0xffff;
}

bool allocateBanks(HalState* hal)
{
    qn3300HalState* s = family(hal);
    for (unsigned b = 0; b < qn3300BankBuffers; ++b) {
        const uint32_t rows = array(hal, bankArray[b]).rowCount;
        s->bankWork[b] = static_cast<uint32_t*>(zel_hal_malloc(nullptr, sizeof(uint32_t) * (rows != 0 ? rows : 1)));
        if (s->bankWork[b] == nullptr)
            return false;
    }
    const uint32_t rows = array(hal, qnini::Bank6Values).rowCount;
    s->bankScratch = static_cast<uint32_t*>(zel_hal_malloc(nullptr, sizeof(uint32_t) * (rows != 0 ? rows : 1)));
    return s->bankScratch != nullptr;
}

} // namespace

bool qn3300RadioAttach(HalState* hal, uint32_t* status)
{
    Qn3300RadioOps& ops = family(hal)->radioOps;
    const uint32_t mac = macVersion(hal);
    ops = {
        .detach = qn3300RadioDetach,
        .writeGainArray = qn3300RadioWriteGainArray,
        .setChannel = mac < qnmac::V80 && mac != qnmac::V140 ? qn3300RadioSetChannel : qn3300RadioSetChannel2,
        .setBanks = qn3300RadioSetBanks,
        .presetChannelPower = qn3300RadioPresetChannelPower,
        .setAntennaBank = qn3300RadioSetAntennaBank,
    };
    if (hasBanks(hal) && !allocateBanks(hal)) {
        qn3300RadioDetach(hal);
        if (status != nullptr)
            *status = HAL_ENOMEM;
        return false;
    }
    return true;
}

void qn3300RadioDetach(HalState* hal)
{
    qn3300HalState* s = family(hal);
    for (uint32_t*& words : s->bankWork) {
        if (words != nullptr)
            zel_hal_free(words);
        words = nullptr;
    }
    if (s->bankScratch != nullptr)
        zel_hal_free(s->bankScratch);
    s->bankScratch = nullptr;
}

bool qn3300RadioWriteGainArray(HalState* hal, uint32_t, uint32_t bandIndex, uint32_t)
{
    const HalIniArray& gain = array(hal, qnini::RfGain);
    if (gain.rows == nullptr || bandIndex >= gain.columns)
        return true;
    for (uint32_t row = 0; row < gain.rowCount; ++row)
        zel_reg_write_buffered(hal, cell(gain, row, 0), cell(gain, row, bandIndex));
    // Flushed here so that no later plain write overtakes the gain rows.
    zel_reg_write_flush(hal);
    return true;
}

bool qn3300RadioSetChannel(HalState* hal, HalChannel* channel)
{
    const uint16_t f = synthCenter(hal, channel);
    const uint32_t mac = macVersion(hal);
    const bool coarseReference = mac == qnmac::V14 || mac == qnmac::V40;
    uint32_t channelWord = 0;
    uint32_t reference = 0;
    uint32_t lowBit = 0;
    if (is2GHz(f)) {
        uint32_t number = 0;
        if (f < cckBaseEven)
            return false;
        if ((f - cckBaseEven) % 5 == 0) {
            number = (f - cckBaseEven) / 5;
        } else if (f >= cckBaseOdd && (f - cckBaseOdd) % 5 == 0) {
            number = (f - cckBaseOdd) / 5;
            lowBit = 1;
        } else {
            return false;
        }
        channelWord = halBitReverse((number & cckChannelMask) * 4, channelBits);
        setChannel14Bit(hal, f);
    } else {
        if (f < ofdmBaseMHz)
            return false;
        const uint32_t n = (f - ofdmBaseMHz) / 5;
        if (f % 20 == 0 && f >= coarseStepFromMHz) {
            channelWord = halBitReverse((n / 4) * 4, channelBits);
            reference = halBitReverse(coarseReference ? 3 : 1, referenceBits);
        } else if (f % 10 == 0) {
            channelWord = halBitReverse((n / 2) * 2, channelBits);
            reference = halBitReverse(coarseReference ? 2 : 1, referenceBits);
        } else if (f % 5 == 0) {
            channelWord = halBitReverse(n, channelBits);
            reference = halBitReverse(1, referenceBits);
        } else {
            return false;
        }
    }
    zel_reg_write(hal, synthWordOld,
                  channelWord << synthChannelShift | reference << synthReferenceShift | lowBit << synthLowBitShift |
                      synthWordOldFixed);
    tuned(hal, channel);
    return true;
}

bool qn3300RadioSetChannel2(HalState* hal, HalChannel* channel)
{
    const uint16_t f = synthCenter(hal, channel);
    const uint32_t kept = zel_reg_read(hal, synthWordNew) & synthKeepBits;
    uint32_t band = 0;
    uint32_t fractional = 0;
    uint32_t reference = 0;
    uint32_t selector = 0;
    if (is2GHz(f)) {
        band = 1;
        fractional = 1;
        selector = (uint32_t{f} << fraction2GHzShift) / fractionalDivisor;
        if (macVersion(hal) == qnmac::V180 && hal->familyIdent.macRevision >= 1) {
            const HalIniArray& rows =
                array(hal, f == channel14MHz ? qnini::Channel14For2GHz : qnini::OtherChannels2GHz);
            for (uint32_t row = 0; rows.columns > valueColumn && row < rows.rowCount; ++row)
                zel_reg_write_buffered(hal, cell(rows, row, 0), cell(rows, row, valueColumn));
            zel_reg_write_flush(hal);
        } else {
            setChannel14Bit(hal, f);
        }
    } else if (f % 10 == 0) {
        // A whole number of reference steps: 15 MHz (multiples of 20) or 10 MHz.
        const bool coarse = f % 20 == 0;
        reference = coarse ? 3 : 2;
        const uint32_t n = ((coarse ? 3u : 6u) * f) / 60;
        selector = (n & synthIntegerLowMask) << synthIntegerLowShift | (n >> synthIntegerHighShift)
                                                                           << synthIntegerHighPlace;
    } else {
        fractional = 1;
        selector = (uint32_t{f} << fraction5GHzShift) / fractionalDivisor;
        zel_reg_write(hal, synthControl7868,
                      (zel_reg_read(hal, synthControl7868) & synth7868Keep) | synth7868Fractional);
    }
    zel_reg_write(hal, synthWordNew,
                  band << synthBandShift | fractional << synthFractionalShift | reference << synthRefShift | kept |
                      selector);
    tuned(hal, channel);
    return true;
}

bool qn3300RadioSetBanks(HalState* hal, HalChannel* channel, uint32_t bandIndex)
{
    if (!hasBanks(hal))
        return true;
    const uint32_t minor = qn3300EepromGetParam(hal, qnparam::MinorVersion);
    for (const BankBuffer b : {Bank0, Bank1, Bank2, Bank7})
        fillWork(hal, b, valueColumn);
    for (const BankBuffer b : {Bank3, Bank6Registers, Bank6})
        fillWork(hal, b, bandIndex);
    if (minor >= minorWithBankFields) {
        const std::span<uint32_t> bank6 = work(hal, Bank6);
        if ((channel->channelFlags & halchan::Band2GHz) != 0) {
            qn2200ModifyRfBuffer(bank6, qn3300EepromGetParam(hal, qnparam::Param12), eepromFieldBits, bank6Field2GHzA,
                                 bankLane);
            qn2200ModifyRfBuffer(bank6, qn3300EepromGetParam(hal, qnparam::Param13), eepromFieldBits, bank6Field2GHzB,
                                 bankLane);
        } else {
            qn2200ModifyRfBuffer(bank6, qn3300EepromGetParam(hal, param10), eepromFieldBits, bank6Field5GHzA,
                                 bankLane);
            qn2200ModifyRfBuffer(bank6, qn3300EepromGetParam(hal, param11), eepromFieldBits, bank6Field5GHzB,
                                 bankLane);
        }
    }
    for (const BankBuffer b : writeOrder)
        writeBank(hal, b, work(hal, b));
    return true;
}

bool qn3300RadioPresetChannelPower(HalState*, HalChannelSummary* channels, uint32_t count)
{
    for (uint32_t i = 0; channels != nullptr && i < count; ++i) {
        channels[i].maxTxPower = presetPower;
        channels[i].minTxPower = presetPower;
    }
    return true;
}

bool qn3300RadioSetAntennaBank(HalState* hal, HalChannel*)
{
    qn3300HalState* s = family(hal);
    if (s->antennaMode != antennaModeFixedA && s->antennaMode != antennaModeFixedB)
        return true;
    const std::span<uint32_t> bank6 = work(hal, Bank6);
    const std::span<uint32_t> image = scratch(hal);
    if (bank6.empty() || image.size() < bank6.size())
        return true;
    const uint32_t word = s->antennaMode == antennaModeFixedA ? s->antennaWords[0] : ~uint32_t{s->antennaWords[0]};
    std::copy(bank6.begin(), bank6.end(), image.begin());
    zel_reg_write(hal, antennaShift, (word & 1u) | antennaShiftOpen);
    for (const uint32_t bit : antennaBankBits)
        qn2200ModifyRfBuffer(image, 1, 1, bit, bankLane);
    writeBank(hal, Bank6, image);
    zel_reg_write(hal, antennaShift, antennaShiftClose);
    return true;
}

} // namespace zel
