// The initialisation arrays and the per-channel baseband registers of the qn3300
// family. The arrays are written as long buffered runs: pacing is left to the
// register layer's batching, and a write that a following read-modify-write, stall
// or poll depends on is flushed first.

#include "common/lmac/hal/qn3300/baseband.h"

#include <algorithm>
#include <bit>

#include "common/lmac/hal/qn3300/eeprom.h"
#include "common/lmac/hal/qn3300/reset_registers.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/reg_access.h"
#include "common/lmac/hal/regdomain/regdomain.h"

namespace zel {

namespace {

namespace r = qnreset;

// Bits 4 to 8 and 16 to 18 of the channel flags take part in the mode lookup; flags outside the
// mask do not change the column.
constexpr uint32_t modeMask = 0x701f0;
constexpr uint16_t channel14MHz = 2484;
// Column 0 of a row holds the register address, so a two-column array has its value in column 1.
constexpr uint32_t valueColumn = 1;
constexpr uint32_t band5GHz = 1;
constexpr uint32_t band2GHz = 2;
constexpr uint16_t deviceIdOverride = 0x29;   // its EEPROM format overrides array values
// Bounds the stored limit before it is narrowed to eight bits for the power routine.
constexpr int16_t txPowerCeiling = 63;

// The converter array of the first chips carries one row the older revisions
// must not get: it goes out as 0.
constexpr uint32_t converterZeroRow = 31;
constexpr uint16_t converterZeroBelowRevision = 2;

// Fast clock: the EEPROM minor version and its fast-clock parameter.
constexpr uint32_t eepromFastClockParam = 17;
constexpr uint32_t fastClockMinorMax = 16;
constexpr uint32_t eepromAltFinalParam = qnparam::Param20;

// The PLL words by chip.
struct PllRow {
    // In each row below this equals base ORed with add2GHz, so a PLL set without a channel runs as
    // for full-rate 2.4 GHz: 0x1400 with 0x58 gives 0x1458.
    uint32_t none;      // no channel
    uint32_t add5GHz;   // ORed into the base
    uint32_t add2GHz;
    uint32_t base;
    // The half and quarter words replace base and take the same band bits: a quarter-rate 5 GHz
    // channel on MAC 0x40 gets 0x9400 with 0x50, which is 0x9450.
    uint32_t baseHalf;
    uint32_t baseQuarter;
};
constexpr PllRow pllOld = {0xeb, 0x0a, 0x0b, 0xe0, 0x1e0, 0x2e0};       // MAC 0x0c, 0x0d
constexpr PllRow pll40 = {0x1458, 0x50, 0x58, 0x1400, 0x5400, 0x9400};  // MAC 0x40
// MAC 0x14 also selects this row in qn3300InitPll, but the pll14 words then replace the result.
constexpr PllRow pllNew = {0x142c, 0x28, 0x2c, 0x1400, 0x5400, 0x9400}; // MAC 0x80 and later
constexpr uint32_t pll14None = 0x1458;
constexpr uint32_t pll14At5GHz = 0x1450;
constexpr uint32_t pll14At2GHz = 0x1458;
constexpr uint32_t pll80FastClock = 0x142c;
constexpr uint32_t pll80SlowClock = 0x2850;
constexpr uint32_t pllSettle140Us = 500;
constexpr uint32_t pllSettleUs = 1000;

// Delta slope: the scaled clock and the coefficient's fixed-point form.
constexpr uint32_t clockFull = 100u << 24;
constexpr uint32_t clockHalf = 50u << 24;
constexpr uint32_t clockQuarter = 25u << 24;
constexpr uint32_t mantissaBits = 15;
// The exponent is this minus the position of the coefficient's top bit, so a top bit at 19 gives
// 3.
constexpr uint32_t exponentBias = 22;
// The timing register holds the mantissa in bits 17 to 31 and the exponent in bits 13 to 16; the
// half-GI register holds them in bits 4 to 18 and 0 to 3.
constexpr unsigned deltaMantissaShift = 17;
constexpr uint32_t deltaKeep = 0x1ffff;
constexpr unsigned deltaExponentShift = 13;
constexpr uint32_t deltaExponentField = 0x1e000;
constexpr uint32_t exponentMask = 0xf;
constexpr unsigned halfGiMantissaShift = 4;
constexpr uint32_t halfGiMantissaField = 0x7fff0;
constexpr uint32_t halfGiMantissaMask = 0x7fff;
constexpr uint32_t halfGiExponentField = 0xf;
// A short guard interval cuts an OFDM symbol from 4 us to 3.6 us, hence nine tenths.
constexpr uint32_t shortGiNumerator = 9;
constexpr uint32_t shortGiDenominator = 10;

// Synthesizer wait: the delay field counts 22 MHz clocks x 4 on CCK, 10 MHz ones
// otherwise, and the synthesizer needs 100 us more.
constexpr uint32_t cckDelayNumerator = 4;
constexpr uint32_t cckDelayDenominator = 22;
constexpr uint32_t ofdmDelayDivisor = 10;
constexpr uint32_t synthMarginUs = 100;

constexpr int ht40CenterOffset = 10;
constexpr int ext25MHzOffset = 15;

qn3300HalState* family(HalState* hal) { return qn3300(hal); }
uint32_t macVersion(const HalState* hal) { return hal->familyIdent.macVersion; }
uint16_t macRevision(const HalState* hal) { return hal->familyIdent.macRevision; }

bool is5GHz(uint32_t flags) { return (flags & halchan::Band5GHz) != 0; }
bool has(uint32_t flags, uint32_t bits) { return (flags & bits) == bits; }

// Clears before it sets, so a bit named in both masks ends up 1 and a bit in neither keeps its
// value.
void rmw(HalState* hal, uint32_t reg, uint32_t clear, uint32_t set)
{
    // The read must see every write queued before it.
    zel_reg_write_flush(hal);
    zel_reg_write(hal, reg, (zel_reg_read(hal, reg) & ~clear) | set);
}

// Every row of an array with the value of one column, buffered. An unbound array
// has no rows.
template <typename Value>
void writeRows(HalState* hal, const HalIniArray& array, uint32_t column, Value value)
{
    // A column beyond the array's width also writes nothing, which keeps the row arithmetic below
    // inside the table.
    if (array.rows == nullptr || column >= array.columns)
        return;
    for (uint32_t row = 0; row < array.rowCount; ++row) {
        const uint32_t* words = array.rows + size_t{row} * array.columns;
        // The callable sees the row index, the register and the table value and returns what goes
        // out, so a caller can override single values without changing the array. Nothing is
        // flushed here; that is left to the caller.
        zel_reg_write_buffered(hal, words[0], value(row, words[0], words[column]));
    }
}

void writeRows(HalState* hal, const HalIniArray& array, uint32_t column)
{
    writeRows(hal, array, column, [](uint32_t, uint32_t, uint32_t v) { return v; });
}

const HalIniArray& arrayOf(HalState* hal, unsigned index) { return family(hal)->iniArrays[index]; }

void writeConverterArray(HalState* hal)
{
    const uint32_t mac = macVersion(hal);
    // True for revisions 0 and 1 of the two oldest MAC versions; later chips get the row as the
    // array has it.
    const bool zeroRow = (mac == qnmac::V0C || mac == qnmac::V0D) && macRevision(hal) < converterZeroBelowRevision;
    writeRows(hal, arrayOf(hal, qnini::Converter), valueColumn, [zeroRow](uint32_t row, uint32_t, uint32_t v) {
        return zeroRow && row == converterZeroRow ? 0u : v;
    });
}

void writeModesArray(HalState* hal, uint32_t column)
{
    if (hal->familyIdent.deviceId != deviceIdOverride) {
        writeRows(hal, arrayOf(hal, qnini::Modes), column);
        return;
    }
    // On this device each value passes through the EEPROM hook, which is given the register and
    // the table value and returns the word to write.
    writeRows(hal, arrayOf(hal, qnini::Modes), column, [hal](uint32_t, uint32_t reg, uint32_t v) {
        return qn3300EepromIniValueHook(hal, family(hal)->eepromImage, reg, v);
    });
}

// The regulatory lookups take a summary, while the reset path carries the full record; this copies
// the shared fields across.
HalChannelSummary summaryOf(const HalChannel* record)
{
    return {.frequency = record->frequency, .channelFlags = record->channelFlags,
            .privateFlags = record->privateFlags, .maxRegPower = record->maxRegPower,
            .maxTxPower = record->maxTxPower, .minTxPower = record->minTxPower, .regClass = record->regClass};
}

bool isPlain2GHz(uint32_t f)
{
    // The flags must contain both bits of a pair, so a 5 GHz HT channel does not match. Double
    // rate rules out only the OFDM pair.
    return has(f, halchan::Cck | halchan::Band2GHz) ||
           (has(f, halchan::Ofdm | halchan::Band2GHz) && (f & halchan::DoubleRate) == 0) ||
           has(f, halchan::Ht20 | halchan::Band2GHz) || has(f, halchan::Ht40Above | halchan::Band2GHz) ||
           has(f, halchan::Ht40Below | halchan::Band2GHz);
}

} // namespace

// The masked flags must equal a table entry exactly. 5 GHz HT40 above, 0x20100, gives column 2; 5
// GHz OFDM with the double-rate bit, 0x150, has no entry and gives 0.
uint32_t qn3300ModeColumn(uint32_t channelFlags)
{
    struct Mode {
        uint32_t flags;
        uint32_t column;
    };
    static constexpr Mode modes[] = {
        {0x140, 1},   {0x10100, 1},                 // 11a, 5 GHz HT20
        {0x20100, 2}, {0x40100, 2},                 // 5 GHz HT40
        {0x20080, 3}, {0x40080, 3},                 // 2.4 GHz HT40
        {0xa0, 4},    {0xc0, 4},    {0x10080, 4},   // 11b, 11g, 2.4 GHz HT20
        {0xd0, 5},                                  // 2.4 GHz double rate
    };
    const uint32_t mode = channelFlags & modeMask;
    for (const Mode& m : modes)
        if (m.flags == mode)
            return m.column;
    // 0 is the address column, so callers must test for it before they index an array.
    return 0;
}

// The channel and chip tests come first, so the EEPROM is read only for a 5 GHz channel on a chip
// that can use the fast clock. Images with minor version 16 or lower qualify without the
// parameter; newer ones need it to be nonzero. The PLL, the RF mode and the array choice all ask
// here, so they stay in agreement.
bool qn3300FastClock(HalState* hal, const HalChannelSummary* channel)
{
    return channel != nullptr && macVersion(hal) == qnmac::V80 && macRevision(hal) >= 1 &&
           is5GHz(channel->channelFlags) && hal->params.block.fastClockEnable != 0 &&
           (qn3300EepromGetParam(hal, qnparam::MinorVersion) <= fastClockMinorMax ||
            qn3300EepromGetParam(hal, eepromFastClockParam) != 0);
}

// Later arrays may overwrite registers set by earlier ones, so the order of the writes is part of
// the result. A HAL_EIO return comes after the arrays have gone out, so the chip is then only
// partly set up for the channel.
uint32_t qn3300ProcessIni(HalState* hal, HalChannelSummary* channel, HalChannel* record, uint32_t htMacMode)
{
    qn3300HalState* s = family(hal);
    const uint32_t mac = macVersion(hal);
    const uint32_t column = qn3300ModeColumn(channel->channelFlags);
    if (column == 0)
        return HAL_EINVAL;
    // Columns 1 and 2 are the 5 GHz modes and 3 to 5 the 2.4 GHz ones, as qn3300ModeColumn assigns
    // them.
    const uint32_t band = column <= 2 ? band5GHz : band2GHz;

    zel_reg_write(hal, r::PhyRadioSelect, r::RadioSelectAll);
    // The converters are programmed only once a chip reset has put them in reach.
    if (s->chipResetFlag == 1) {
        zel_reg_write(hal, r::PhyAdcWindow, 1);
        // The EEPROM patch has to precede the array writes, or they would send unpatched values.
        qn3300EepromPatchIniArrays(hal, record);
        writeConverterArray(hal);
        // The buffered converter rows must reach the chip while the window is still open, before
        // the 0 below closes it.
        zel_reg_write_flush(hal);
        zel_reg_write(hal, r::PhyAdcWindow, 0);
    }
    writeModesArray(hal, column);
    if (mac >= qnmac::V180) {
        writeRows(hal, arrayOf(hal, qnini::RxGain180), column);
        zel_reg_write_flush(hal);
    }
    if (mac == qnmac::VC0 || mac >= qnmac::V180) {
        writeRows(hal, arrayOf(hal, qnini::TxGain180), column);
        zel_reg_write_flush(hal);
    }
    if (mac == qnmac::V140 && macRevision(hal) == 0) {
        writeRows(hal, arrayOf(hal, qnini::Revision0), column);
        zel_reg_write_flush(hal);
    }
    // The common array has one value for every mode, so it is written from the value column and
    // not from the mode column.
    writeRows(hal, arrayOf(hal, qnini::Common), valueColumn);
    unsigned final = qnini::Final;
    if (mac == qnmac::V140) {
        // Leaves its rows buffered; the flush after the final array sends them.
        qn3300WriteBandArray(hal, channel);
        if (qn3300EepromGetParam(hal, eepromAltFinalParam) == 1)
            final = qnini::AlternativeFinal;
    }
    writeRows(hal, arrayOf(hal, final), column);
    zel_reg_write_flush(hal);
    zel_reg_write_flush(hal);

    // The gain array is optional for a radio, unlike setBanks further down, whose absence fails
    // the call.
    if (s->radioOps.writeGainArray != nullptr)
        s->radioOps.writeGainArray(hal, column, band, 0);
    // The fast-clock rows go out after the general arrays, so their values win where both name a
    // register.
    if (qn3300FastClock(hal, channel)) {
        writeRows(hal, arrayOf(hal, qnini::FastClock), column);
        zel_reg_write_flush(hal);
    }
    qn3300InitMacMisc(hal, channel);
    qn3300Set11nRegs(hal, channel, htMacMode);
    qn3300InitChainMasks(hal);

    // The power tables come before the RF banks; if they fail, the banks are not touched.
    if (!qn3300ApplyTxPowerTables(hal, record))
        return HAL_EIO;
    if (s->radioOps.setBanks == nullptr || !s->radioOps.setBanks(hal, record, band))
        return HAL_EIO;
    return HAL_OK;
}

// Gathers the three bounds the EEPROM routine works with: the conformance limit index, the
// regulatory maximum less what the antenna gain demands, and the user's limit capped at 63.
bool qn3300ApplyTxPowerTables(HalState* hal, HalChannel* record)
{
    const int16_t limit = std::min(hal->caps.txPowerLimit, txPowerCeiling);
    const HalChannelSummary summary = summaryOf(record);
    const auto ctl = static_cast<uint16_t>(regdomCtlIndex(hal, &summary));
    // The band tables give the antenna gain in dB; the power routines work in half dB.
    const auto antenna = static_cast<uint16_t>(2 * regdomChannelAntennaMax(hal, &summary));
    // A regulatory maximum of 20 dBm is passed as 40.
    const auto regulatory = static_cast<uint16_t>(2 * record->maxRegPower);
    return qn3300EepromSetTxPower(hal, family(hal)->eepromImage, record, ctl, antenna, regulatory,
                                  static_cast<uint8_t>(limit)) == HAL_OK;
}

// Chooses one PLL word, writes it, waits for it to settle and then selects the clock source. The
// waits are busy time for the caller: 1000 us, and 500 us more on MAC 0x140.
void qn3300InitPll(HalState* hal, const HalChannelSummary* channel)
{
    const uint32_t mac = macVersion(hal);
    const uint32_t f = channel != nullptr ? channel->channelFlags : 0;
    const PllRow& row = mac == qnmac::V0C || mac == qnmac::V0D ? pllOld : (mac == qnmac::V40 ? pll40 : pllNew);
    // Half rate is tested first, so it wins if both rate flags are set. Without a channel the
    // flags are 0 and this base goes unused.
    const uint32_t base = (f & halchan::HalfRate) ? row.baseHalf : ((f & halchan::QuarterRate) ? row.baseQuarter : row.base);
    uint32_t pll = row.none;
    // MAC 0x14, and MAC 0x80 from revision 1 on 5 GHz, use fixed words that ignore the half and
    // quarter rate flags. Revision 0 of MAC 0x80 falls through to the table.
    if (mac == qnmac::V14)
        pll = channel == nullptr ? pll14None : (is5GHz(f) ? pll14At5GHz : pll14At2GHz);
    else if (channel != nullptr && is5GHz(f) && mac == qnmac::V80 && macRevision(hal) >= 1)
        pll = qn3300FastClock(hal, channel) ? pll80FastClock : pll80SlowClock;
    else if (channel != nullptr)
        pll = base | (is5GHz(f) ? row.add5GHz : row.add2GHz);

    // Sends queued writes first, so none of them lands while the PLL is changing.
    zel_reg_write_flush(hal);
    zel_reg_write(hal, r::PllControl, pll);
    if (mac == qnmac::V140) {
        halDelay(hal, pllSettle140Us);
        zel_reg_write(hal, r::AnalogClock140, r::AnalogClock140Value);
    }
    halDelay(hal, pllSettleUs);
    zel_reg_write(hal, r::ClockSelect, r::ClockSelectPll);
}

// Builds the whole mode word from 0, so a bit not chosen here is cleared in the register. Without
// a channel the register keeps its old value.
void qn3300SetRfMode(HalState* hal, const HalChannelSummary* channel)
{
    if (channel == nullptr)
        return;
    const uint32_t f = channel->channelFlags;
    uint32_t mode = 0;
    if (family(hal)->chipResetFlag == 1 && isPlain2GHz(f))
        mode |= r::RfModeBandB;
    if (macVersion(hal) < qnmac::V80 && !is5GHz(f))
        mode |= r::RfMode2GHz;
    if (qn3300FastClock(hal, channel))
        mode |= r::RfModeFastClock;
    zel_reg_write_flush(hal);
    zel_reg_write(hal, r::PhyRfMode, mode);
}

// Writes the receive masks for chain sets 1, 2, 3, 5 and 7 only; with another value the registers
// keep what they had. The transmit mask is written as it stands.
void qn3300InitChainMasks(HalState* hal)
{
    qn3300HalState* s = family(hal);
    const uint32_t rx = s->resetRxChainMask;
    const uint32_t tx = s->resetTxChainMask;
    constexpr uint32_t allChains = 7;
    if (rx == 5)
        rmw(hal, r::PhyChainA268, 0, r::PhyChainA268Bit6);
    if (rx == 1 || rx == 2 || rx == 3 || rx == 5 || rx == 7) {
        // Two chains on an early chip right after a reset calibrate with all three.
        const bool widen = (rx == 3 || rx == 5) && s->chipResetFlag == 1 && macVersion(hal) <= qnmac::V40;
        // A mask of 5 on MAC 0x40 right after a chip reset goes out as 7; without the reset it
        // goes out as 5. The stored mask is not changed.
        const uint32_t mask = widen ? allChains : rx;
        zel_reg_write_buffered(hal, r::RxChainMask, mask);
        zel_reg_write_buffered(hal, r::RxChainMaskCal, mask);
    }
    zel_reg_write_buffered(hal, r::TxChainMask, tx);
    // The masks must be on the chip before the chain register below is modified.
    zel_reg_write_flush(hal);
    if (tx == 5)
        rmw(hal, r::PhyChainA268, 0, r::PhyChainA268Bit6);
    if (macVersion(hal) == qnmac::V14)
        rmw(hal, r::PhyChainA268, 0, r::PhyChainA268Bit0);
}

// Sets the channel width bits, then the MAC's width mode and the two timeouts. The HT40 bits start
// cleared on each call, so moving to a 20 MHz channel drops them.
void qn3300Set11nRegs(HalState* hal, const HalChannelSummary* channel, uint32_t htMacMode)
{
    const uint32_t f = channel->channelFlags;
    zel_reg_write_flush(hal);
    // From MAC 0xc0 on, the register also holds bits that belong to others, so those are read back
    // and kept. Older chips start from 0 and need no read.
    uint32_t turbo = macVersion(hal) >= qnmac::VC0 ? zel_reg_read(hal, r::PhyTurbo) & r::PhyTurboKeep : 0;
    turbo |= r::PhyTurboBase;
    if (f & halchan::Ht40Any) {
        turbo |= r::PhyTurboHt40;
        if (f & halchan::Ht40Above)
            turbo |= r::PhyTurboExtAbove;
        if (family(hal)->extSpacing == 1)
            turbo |= r::PhyTurboExt25MHz;
    }
    zel_reg_write(hal, r::PhyTurbo, turbo);
    if (hal->methods.set11nMacMode != nullptr)
        halSet11nMacMode(hal, htMacMode);
    zel_reg_write_buffered(hal, r::TxTimeouts, r::TxTimeoutsValue);
    zel_reg_write_buffered(hal, r::RxTimeouts, r::RxTimeoutsValue);
    zel_reg_write_flush(hal);
}

// MAC 0x80 and later only have bits cleared in one register; MAC 0x140 keeps bit 20 there, and bit
// 25 is cleared from MAC 0x180 on. Among older chips, revision 0 of MAC 0x0c and 0x0d is left
// without the analog write.
void qn3300InitMacMisc(HalState* hal, const HalChannelSummary*)
{
    const uint32_t mac = macVersion(hal);
    rmw(hal, r::RxFilterControl, 0, r::RxFilterMisc);
    if (mac >= qnmac::V80) {
        uint32_t clear = r::PcuMisc8344Bit6;
        if (mac != qnmac::V140)
            clear |= r::PcuMisc8344Bit20;
        if (mac >= qnmac::V180)
            clear |= r::PcuMisc8344Bit25;
        rmw(hal, r::PcuMisc8344, clear, 0);
    } else if (mac == qnmac::V14 || mac >= qnmac::V40 || macRevision(hal) >= 1) {
        zel_reg_write(hal, r::PhyAnalogA22c, r::PhyAnalogA22cValue);
    }
}

void qn3300WriteBandArray(HalState* hal, const HalChannelSummary* channel)
{
    const unsigned index = channel->frequency == channel14MHz ? qnini::Channel14 : qnini::OtherChannels;
    writeRows(hal, arrayOf(hal, index), valueColumn);
}

// Does nothing for a mode without a column or an unbound array, and reports neither to the caller.
void qn3300WriteFastChangeArray(HalState* hal, const HalChannelSummary* channel)
{
    const uint32_t column = qn3300ModeColumn(channel->channelFlags);
    const HalIniArray& array = arrayOf(hal, qnini::FastChange);
    if (column == 0 || array.rows == nullptr || column >= array.columns)
        return;
    for (uint16_t row = 0; row < array.rowCount; ++row) {
        const uint32_t* words = array.rows + size_t{row} * array.columns;
        // Only the low six bits of this register belong to the fast change.
        if (words[0] == r::PhyA208)
            rmw(hal, r::PhyA208, r::PhyA208FastChangeBits, words[column] & r::PhyA208FastChangeBits);
        else
            zel_reg_write_buffered(hal, words[0], words[column]);
    }
    zel_reg_write_flush(hal);
}

// The delay comes from the chip, so the arrays that set it must be written before this is called.
// A field of 880 gives 880 x 4 / 22 + 100 = 260 us on CCK and 880 / 10 + 100 = 188 us otherwise.
uint32_t qn3300SynthDelayUs(HalState* hal, const HalChannelSummary* channel)
{
    zel_reg_write_flush(hal);
    const uint32_t delay = zel_reg_read(hal, r::PhyRxDelay) & r::PhyRxDelayMask;
    const bool cck = (channel->channelFlags & halchan::Cck) != 0;
    // Multiplying before dividing keeps the fraction that the integer division would otherwise
    // drop.
    return (cck ? delay * cckDelayNumerator / cckDelayDenominator : delay / ofdmDelayDivisor) + synthMarginUs;
}

void qn3300ActivatePhy(HalState* hal, const HalChannelSummary* channel)
{
    // The wait is worked out before the baseband starts, so the register read does not fall inside
    // the settling time.
    const uint32_t wait = qn3300SynthDelayUs(hal, channel);
    zel_reg_write(hal, r::PhyActive, r::PhyActiveOn);
    halDelay(hal, wait);
}

// The channel's own frequency is the control centre. For HT40 above at 2437 MHz the synthesizer
// sits at 2447 and the extension at 2457, or at 2462 with the wide spacing; for HT40 below the
// same offsets are subtracted.
void qn3300GetChannelCenters(HalState* hal, const HalChannel* channel, HalChannelCenters* out)
{
    const uint32_t f = channel->channelFlags;
    const int frequency = channel->frequency;
    // A channel that is not HT40 has one centre, reported three times.
    if ((f & halchan::Ht40Any) == 0) {
        *out = {channel->frequency, channel->frequency, channel->frequency};
        return;
    }
    const int direction = (f & halchan::Ht40Above) ? 1 : -1;
    const int synth = frequency + direction * ht40CenterOffset;
    const int extension = synth + direction * (family(hal)->extSpacing != 0 ? ext25MHzOffset : ht40CenterOffset);
    *out = {static_cast<uint16_t>(synth), static_cast<uint16_t>(synth - direction * ht40CenterOffset),
            static_cast<uint16_t>(extension)};
}

// Finds the top bit h, rounds the value to a 15-bit mantissa and returns 22 - h as the exponent.
// For 695572, h is 19, the mantissa is (695572 + 16) >> 5 = 21737 and the exponent is 3.
void qn3300CoefMantExp(uint32_t value, uint32_t* mantissa, uint32_t* exponent)
{
    // Dropping bit 0 makes 0 and 1 both yield h = 0, and the zero count is never taken of 0, which
    // would make 31 minus 32 wrap.
    const uint32_t above1 = value & ~1u;
    const uint32_t h = above1 != 0 ? 31 - static_cast<uint32_t>(std::countl_zero(above1)) : 0;
    // Every channel's coefficient has its top bit above bit 15; a smaller one keeps
    // its bits as they are rather than shift by a negative count.
    const uint32_t top = std::max(h, mantissaBits);
    *mantissa = (value + (1u << (top - mantissaBits))) >> (top - (mantissaBits - 1));
    *exponent = exponentBias - h;
}

// Programs the clock-to-carrier ratio twice, for the normal and the short guard interval. It uses
// the synthesizer centre, so an HT40 channel gets the slope of its middle and not of its control
// half.
void qn3300SetDeltaSlope(HalState* hal, const HalChannel* record)
{
    const uint32_t f = record->channelFlags;
    const uint32_t clock = (f & halchan::HalfRate) ? clockHalf : ((f & halchan::QuarterRate) ? clockQuarter : clockFull);
    HalChannelCenters centers{};
    qn3300GetChannelCenters(hal, record, &centers);
    // Guards the division below; both registers then keep their values.
    if (centers.synthCenter == 0)
        return;
    // At 2412 MHz and full rate this is 1677721600 / 2412 = 695572.
    const uint32_t coef = clock / centers.synthCenter;
    uint32_t mantissa = 0;
    uint32_t exponent = 0;
    qn3300CoefMantExp(coef, &mantissa, &exponent);
    halWriteBits(hal, r::PhyTimingDelta, ~deltaKeep, mantissa << deltaMantissaShift);
    // The exponent is masked to four bits so that it cannot spill into the mantissa above it; an
    // exponent of 3 becomes 0x6000.
    halWriteBits(hal, r::PhyTimingDelta, deltaExponentField, (exponent & exponentMask) << deltaExponentShift);

    // The short-GI coefficient for 2412 MHz is 695572 x 9 / 10 = 626014, which gives mantissa
    // 19563 and exponent 3.
    qn3300CoefMantExp(coef * shortGiNumerator / shortGiDenominator, &mantissa, &exponent);
    halWriteBits(hal, r::PhyHalfGiDelta, halfGiMantissaField, (mantissa & halfGiMantissaMask) << halfGiMantissaShift);
    halWriteBits(hal, r::PhyHalfGiDelta, halfGiExponentField, exponent & exponentMask);
}

} // namespace zel
