// qn3300 run-time calibration and noise floor. The baseband measures IQ mismatch,
// ADC gain mismatch and ADC DC offset per receive chain; we sum the measurements of
// each kind over its rounds, compute the corrections and write them back, one kind
// at a time, walking a circular list that every full reset rebuilds. The noise
// floor of each chain goes through a short per-channel history and a median.

#include "common/lmac/hal/qn3300/calibration.h"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>

#include "common/lmac/hal/qn3300/eeprom.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/qn3300/tx_power.h"
#include "common/lmac/hal/reg_access.h"
#include "common/lmac/hal/regdomain/regdomain.h"

namespace zel {

namespace {

// Calibration type bits.
constexpr uint32_t typeInitialDc = 0x1;
constexpr uint32_t typeAdcGain = 0x2;
constexpr uint32_t typeAdcDc = 0x4;
constexpr uint32_t typeIq = 0x8;

// The list entries, in the order the state keeps them; the initial DC entry (2)
// never joins the list.
constexpr unsigned entryIq = 0;
// Indexes into calEntries, not the order of the work: buildCalList links gain, DC and IQ in that
// order.
constexpr unsigned entryAdcGain = 1;
constexpr unsigned entryAdcDc = 3;

// Measurement control: bits 12-15 the log count, bit 16 runs until the hardware is
// done; the low bits of each chain's copy hold its IQ correction.
constexpr uint32_t CalControl = 0x9920;
constexpr uint32_t CalLogField = 0xf000;
constexpr unsigned calLogShift = 12;
constexpr uint32_t CalLogMask = 0xf;
constexpr uint32_t CalMeasure = 0x10000;
constexpr uint32_t IqCorrEnable = 0x800;
constexpr uint32_t IqCorrIField = 0x7e0;   // bits 5-10
constexpr unsigned iqCorrIShift = 5;
constexpr uint32_t IqCorrQField = 0x1f;    // bits 0-4
constexpr uint32_t CalKind = 0x99f0;
constexpr uint32_t kindIq = 0;
constexpr uint32_t kindAdcGain = 1;
constexpr uint32_t kindAdcDc = 2;
constexpr uint32_t kindInitialDc = 3;

// ADC corrections, per chain: bits 0-11 gain, bits 12-29 DC offset.
constexpr uint32_t AdcCorr = 0x99b4;
constexpr uint32_t AdcGainField = 0xfff;
constexpr uint32_t AdcDcField = 0x3ffff000;
constexpr unsigned adcDcShift = 12;
constexpr uint32_t AdcGainEnable = 0x40000000;
constexpr uint32_t AdcDcEnable = 0x80000000;
constexpr unsigned adcGainIShift = 6;
constexpr unsigned adcDcIShift = 9;
// A gain ratio of exactly 1 is coded as 32.
constexpr uint32_t gainScale = 32;
constexpr unsigned dcTotalShift = 5;
constexpr uint32_t sixBits = 0x3f;
constexpr uint32_t nineBits = 0x1ff;

// The measurement sums, one register per accumulator and chain.
constexpr uint32_t CalSum1 = 0x9c10;
constexpr uint32_t CalSum2 = 0x9c14;
constexpr uint32_t CalSum3 = 0x9c18;
constexpr uint32_t CalSum4 = 0x9c1c;
constexpr uint32_t chainStride = 0x1000;
// IQ reads the first three sums, while the ADC kinds read all four.
constexpr unsigned iqAccumulators = 3;

// The AGC: offset calibration, noise-floor measurement and the noise-floor override.
constexpr uint32_t AgcControl = 0x9860;
constexpr uint32_t AgcCalibrate = 0x1;
constexpr uint32_t AgcNoiseFloor = 0x2;
constexpr uint32_t AgcNfOverride = 0x8000;
constexpr uint32_t AgcOffsetCalEnable = 0x10000;
constexpr uint32_t AgcNfFilter = 0x20000;
constexpr uint32_t PhyAdcControl = 0x982c;
constexpr uint32_t PhyAdcOffsetHold = 0x8000;
constexpr uint32_t PhyControl = 0x9804;
constexpr uint32_t PhyControlBit2 = 0x4;
constexpr uint32_t Phy140A358 = 0xa358;
constexpr uint32_t Phy140A358Bit0 = 0x1;
constexpr uint32_t Phy140A358Bit1 = 0x2;
constexpr uint32_t PdGainConfig = 0xa258;
constexpr uint32_t PdGainBit22 = 0x400000;

// Noise floor: per chain, the 9-bit reading and the value loaded back.
constexpr std::array<uint32_t, halNfChains> nfRegisters = {0x9864, 0xa864, 0xb864, 0x99bc, 0xa9bc, 0xb9bc};
constexpr unsigned nfControlShiftOld = 19;
constexpr unsigned nfControlShiftNew = 20;
constexpr unsigned nfExtShiftOld = 23;
constexpr unsigned nfExtShiftNew = 16;
constexpr unsigned nfChainCount = 3;       // control chains; extension chains follow
constexpr uint32_t NfField = 0x1ff;
constexpr uint32_t nfSignBit = 0x100;
constexpr int32_t nfSpan = 0x200;
constexpr uint32_t nfLoadByte = 0xff;
constexpr uint32_t nfRelaxed = 0x19c;      // twice -50
constexpr int16_t nf140Ceiling = -114;
constexpr int16_t nf140Floor = -116;
constexpr int16_t nfValidLow = -140;
constexpr int16_t nfValidHigh = -62;
constexpr uint8_t nfInvalidReadings = 5;
// Bit i stands for nfRegisters[i], so 0x9 picks entries 0 and 3, and 0x1b picks 0, 1, 3 and 4.
constexpr uint32_t nfChains0 = 0x9;        // control and extension chain 0
constexpr uint32_t nfChains01 = 0x1b;      // chains 0 and 1
constexpr uint32_t nfChainsAll = 0x3f;
// 1000 tries of 10 us bound the wait in qn3300LoadNf to about 10 ms of delay.
constexpr unsigned nfLoadTries = 1000;
constexpr uint32_t nfLoadStepUs = 10;

// Analog calibration of MAC 0x140.
constexpr uint32_t eepromParamNf5GHz = 0;
constexpr uint32_t eepromParamNf2GHz = 1;
constexpr uint32_t analogCalDisabled = 1;
constexpr uint32_t AnalogCal = 0x7834;
constexpr uint32_t AnalogCalDone = 0x1;
constexpr uint32_t AnalogCalField = 0x7f00000;   // bits 20-26
constexpr unsigned analogCalLowBit = 20;
constexpr unsigned analogCalHighBit = 26;
constexpr uint32_t AnalogCompare = 0x7840;
constexpr uint32_t AnalogCompareBit = 0x1;
constexpr uint32_t Analog786c = 0x786c;
constexpr uint32_t Analog7854 = 0x7854;
constexpr uint32_t Analog7820 = 0x7820;
constexpr uint32_t Analog7824 = 0x7824;
constexpr uint32_t Analog7868 = 0x7868;
constexpr uint32_t Analog7868Value = 0xca0358a0;
constexpr uint32_t Analog783c = 0x783c;
constexpr uint32_t Analog7838 = 0x7838;
constexpr uint32_t Analog7828 = 0x7828;
constexpr uint32_t Analog782c = 0x782c;
// The analog block's set-up for the measurement, one read-modify-write a row, in
// the order the hardware needs; the bits are known by place only.
struct AnalogStep {
    uint32_t reg;
    uint32_t clear;
    uint32_t set;
};
constexpr AnalogStep analogSetup[] = {
    {Analog786c, 0, 0x800000},
    {Analog7854, 0, 0x20},
    {Analog7854, 0, 0x80},
    {Analog7854, 0, 0x100},
    {Analog7824, 0x1000, 0},
    {Analog7838, 0x2, 0},
    {Analog7820, 0x800, 0},
    {Analog7820, 0x2000000, 0},
    {Analog7820, 0x1000000, 0},
    {Analog7820, 0x800000, 0},
    {Analog783c, 0, 0x1c000},
    {Analog7838, 0xe0000000, 0},
    {Analog7828, 0, 0xfff},
};
// While the comparator still reads high at the first bit, these two are nudged.
constexpr uint32_t Analog783cRetryClear = 0x10000;
constexpr uint32_t Analog783cRetrySet = 0xc000;
constexpr uint32_t Analog7824RetryClear = 0x800;
constexpr uint32_t Analog7824RetrySet = 0x600;
constexpr uint32_t PhyTestControl = 0x9808;
constexpr uint32_t PhyTestAnalogCal = 0x8000000;
// Each register that analogSetup or the calibration changes for the measurement must be listed
// here, or it keeps its measurement value afterwards. AnalogCal is left out because it holds the
// result.
constexpr std::array<uint32_t, 9> analogSaved = {Analog786c, Analog7854, Analog7820, Analog7824, Analog7868,
                                                 Analog783c, Analog7838, Analog7828, Analog782c};
constexpr uint32_t analogSettleUs = 30;
constexpr uint32_t analogBitUs = 1;
constexpr unsigned analogRetries = 10;
constexpr uint32_t analogRetryStepUs = 100;
constexpr uint32_t maxBackOff = 8;
constexpr uint32_t PhyAnalogTrigger = 0xa270;
constexpr uint32_t AnalogTriggerArm = 0x3000000;   // bits 24-25
constexpr uint32_t AnalogTriggerBit25 = 0x2000000;
constexpr uint32_t AnalogTriggerDone = 0x1fe;      // bits 1-8
constexpr uint32_t analogCallsPerStep = 40;
constexpr uint8_t analogIdle = 0;
constexpr uint8_t analogArmed = 1;
constexpr uint8_t analogChecking = 2;

constexpr uint8_t rxChainBits = 0x7;
constexpr uint32_t iqNegative = 0x80000000;
constexpr uint32_t iqCorrUnit = 64;
constexpr uint32_t iqIScale = 128;
constexpr uint32_t iqQScale = 64;
constexpr int64_t iqQHigh = 15;
constexpr int64_t iqQLow = -16;
constexpr uint32_t iqQLowCode = 16;        // -16 in five bits

qn3300HalState* family(HalState* hal) { return qn3300(hal); }
uint32_t macVersion(const HalState* hal) { return hal->familyIdent.macVersion; }
bool is140(const HalState* hal) { return macVersion(hal) == qnmac::V140; }
bool hasCalList(const HalState* hal) { return macVersion(hal) == qnmac::V14 || macVersion(hal) >= qnmac::V40; }

uint32_t read(HalState* hal, uint32_t reg) { return zel_reg_read(hal, reg); }
// Flushes first, so that writes still queued by zel_reg_write_buffered reach the chip ahead of
// this one.
void write(HalState* hal, uint32_t reg, uint32_t value)
{
    zel_reg_write_flush(hal);
    zel_reg_write(hal, reg, value);
}
// The flush comes before the read so that the value read includes queued writes. Clearing precedes
// setting, and set is not limited to the bits in clear, so callers must keep a field's value
// inside its mask.
void rmw(HalState* hal, uint32_t reg, uint32_t clear, uint32_t set)
{
    zel_reg_write_flush(hal);
    zel_reg_write(hal, reg, (zel_reg_read(hal, reg) & ~clear) | set);
}
// The chip clears AgcCalibrate when the offset calibration is over; false means the bit did not
// clear within the poll's limit.
bool pollAgcDone(HalState* hal) { return halPollRegister(hal, AgcControl, AgcCalibrate, 0) != 0; }

// The HAL's record of a channel; a summary handed in may come from anywhere.
HalChannel* findRecord(HalState* hal, const HalChannelSummary* channel)
{
    return channel != nullptr ? regdomChannelFind(hal, channel) : nullptr;
}

// Empty slots are skipped. A null result means that no descriptor of this kind is bound, and
// buildCalList then leaves the kind out.
const HalCalDescriptor* descriptorOf(const qn3300HalState* s, uint32_t type)
{
    for (const HalCalDescriptor* d : s->calDescriptors)
        if (d != nullptr && d->typeBit == type)
            return d;
    return nullptr;
}

uint32_t kindOf(uint32_t type)
{
    switch (type) {
    case typeInitialDc: return kindInitialDc;
    case typeAdcGain: return kindAdcGain;
    case typeAdcDc: return kindAdcDc;
    default: return kindIq;
    }
}

// The start bit goes in last, since the log count and the kind must be in place when the
// measurement begins. A log count of 10 lands in bits 12-15 as 0xa000. The sums are left alone, so
// runCal can use this to start a further round.
void setupMeasurement(HalState* hal, const HalCalDescriptor* d)
{
    rmw(hal, CalControl, CalLogField, (d->logCount & CalLogMask) << calLogShift);
    write(hal, CalKind, kindOf(d->typeBit));
    rmw(hal, CalControl, 0, CalMeasure);
}

// Starts an entry from its first round. calSums and calRounds are shared by all kinds, so just one
// entry may be running at a time; starting a second would wipe the sums of the first.
void resetMeasurement(HalState* hal, HalCalState* entry)
{
    qn3300HalState* s = family(hal);
    setupMeasurement(hal, entry->descriptor);
    entry->state = HalCalRun::Running;
    for (auto& sums : s->calSums)
        std::fill(std::begin(sums), std::end(sums), 0u);
    s->calRounds = 0;
}

// Expects a single type bit. A bit missing from calTypeMask turns the switch value into 0 and ends
// in the default, as does the initial DC type. The ADC kinds are refused for both 11b and HT20 at
// 2 GHz, IQ for 11b alone.
bool isSupported(const qn3300HalState* s, const HalChannel* record, uint32_t type)
{
    const uint32_t f = record->channelFlags;
    const bool is11b = (f & (halchan::Cck | halchan::Band2GHz)) == (halchan::Cck | halchan::Band2GHz);
    const bool isHt20At2GHz = (f & (halchan::Band2GHz | halchan::Ht20)) == (halchan::Band2GHz | halchan::Ht20);
    switch (s->calTypeMask & type) {
    case typeAdcGain:
    case typeAdcDc: return !is11b && !isHt20At2GHz;
    case typeIq: return !is11b;
    default: return false;
    }
}

// One step of one entry; true when it finished its rounds and wrote its correction.
bool runCal(HalState* hal, uint8_t rxChainMask, HalCalState* entry, HalChannel* record)
{
    qn3300HalState* s = family(hal);
    const HalCalDescriptor* d = entry->descriptor;
    // A waiting entry is started here when its valid bit is clear. This is how a correction
    // dropped by qn3300ResetCalValid gets measured again.
    if (entry->state != HalCalRun::Running) {
        if ((record->calValidMask & d->typeBit) == 0)
            resetMeasurement(hal, entry);
        return false;
    }
    // The hardware clears the bit when the measurement is in; until then we look
    // again at the next call.
    if ((read(hal, CalControl) & CalMeasure) != 0)
        return false;
    d->collect(hal);
    // A round counts once its sums are collected, so a 64-round kind needs at least 64 calls that
    // find the measurement finished. Further rounds go through setupMeasurement, because
    // resetMeasurement would zero the sums gathered so far.
    ++s->calRounds;
    if (s->calRounds < d->rounds) {
        setupMeasurement(hal, d);
        return false;
    }
    // Correctors take a number of chains, not a mask: 0x7 becomes 3 and 0x1 becomes 1.
    d->correct(hal, static_cast<uint8_t>(std::popcount(static_cast<unsigned>(rxChainMask & rxChainBits))));
    record->calValidMask |= d->typeBit;
    entry->state = HalCalRun::Done;
    return true;
}

// Adds to the sums instead of replacing them, for all chains whatever the receive mask is. The
// additions are unsigned, and qn3300IqCalCorrect reads the third sum as a two's complement number.
void collect(HalState* hal, unsigned accumulators)
{
    qn3300HalState* s = family(hal);
    constexpr std::array<uint32_t, qn3300CalAccumulators> sums = {CalSum1, CalSum2, CalSum3, CalSum4};
    for (unsigned chain = 0; chain < qn3300CalChains; ++chain)
        for (unsigned a = 0; a < accumulators; ++a)
            s->calSums[a][chain] += read(hal, sums[a] + chainStride * chain);
}

unsigned chainsOf(uint8_t chainCount) { return std::min<unsigned>(chainCount, qn3300CalChains); }

// Takes a nine-bit two's complement field out of the register: 0x1a1 is 417, has the sign bit set
// and becomes 417 - 512 = -95.
int16_t nfReading(uint32_t value, unsigned shift)
{
    const uint32_t v = (value >> shift) & NfField;
    return static_cast<int16_t>((v & nfSignBit) != 0 ? static_cast<int32_t>(v) - nfSpan : static_cast<int32_t>(v));
}

// Sorts a copy, because the history is a ring and sorting it in place would break the order in
// which old samples are replaced.
int16_t nfMedian(const int16_t (&samples)[halNfHistoryLength])
{
    std::array<int16_t, halNfHistoryLength> sorted{};
    std::copy(std::begin(samples), std::end(samples), sorted.begin());
    std::sort(sorted.begin(), sorted.end(), std::greater<>{});
    return sorted[halNfHistoryLength / 2];
}

// While invalidCount is above zero, a reading from -140 to -62 becomes the current floor at once
// and lowers the count; one outside that range sets the count back to 5 and leaves the floor as it
// was. At zero the median takes over, in the same pass that reached it. From then on this function
// no longer raises the count, and odd readings are left to the median.
void updateNfHistory(HalChannel* record, const std::array<int16_t, halNfChains>& readings)
{
    for (unsigned i = 0; i < halNfChains; ++i) {
        HalNfHistory& h = record->nfHistory[i];
        const int16_t reading = readings[i];
        // The remainder keeps the index inside the ring even if nextSample holds a larger value.
        h.samples[h.nextSample % halNfHistoryLength] = reading;
        h.nextSample = static_cast<uint8_t>((h.nextSample + 1) % halNfHistoryLength);
        if (h.invalidCount > 0) {
            if (reading >= nfValidLow && reading <= nfValidHigh) {
                --h.invalidCount;
                h.current = reading;
            } else {
                h.invalidCount = nfInvalidReadings;
            }
        }
        if (h.invalidCount == 0)
            h.current = nfMedian(h.samples);
    }
}

// The chip's threshold for the band: a chain-0 noise floor above it marks the
// channel as disturbed.
bool nfThreshold(HalState* hal, const HalChannel* record, int16_t* threshold)
{
    uint32_t id = 0;
    if ((record->channelFlags & halchan::Band2GHz) != 0)
        id = eepromParamNf2GHz;
    else if ((record->channelFlags & halchan::Band5GHz) != 0)
        id = eepromParamNf5GHz;
    else
        return false;
    *threshold = static_cast<int8_t>(qn3300EepromGetParam(hal, id));
    return true;
}

uint32_t nfLoadMask(const HalState* hal)
{
    switch (macVersion(hal)) {
    case qnmac::VC0:
    case qnmac::V140: return nfChains0;
    case qnmac::V80:
    case qnmac::V180: return nfChains01;
    default: return nfChainsAll;
    }
}

// An HT20 channel is calibrated twice: first with the AGC offset calibration and PdGainBit22 off,
// then in the common pass with both on. Other channels run the common pass alone. A poll that
// fails ends the routine with false, and qn3300InitCal then builds no list.
bool offsetCal140(HalState* hal, const HalChannelSummary* channel)
{
    rmw(hal, Phy140A358, 0, Phy140A358Bit1);
    if ((channel->channelFlags & halchan::Ht20) != 0) {
        rmw(hal, Phy140A358, 0, Phy140A358Bit0);
        rmw(hal, PhyControl, 0, PhyControlBit2);
        rmw(hal, AgcControl, AgcOffsetCalEnable, 0);
        rmw(hal, PdGainConfig, PdGainBit22, 0);
        rmw(hal, AgcControl, 0, AgcCalibrate);
        if (!pollAgcDone(hal))
            return false;
        rmw(hal, PhyControl, PhyControlBit2, 0);
        rmw(hal, Phy140A358, Phy140A358Bit0, 0);
        rmw(hal, Phy140A358, Phy140A358Bit1, 0);
    }
    rmw(hal, PhyAdcControl, PhyAdcOffsetHold, 0);
    rmw(hal, AgcControl, 0, AgcOffsetCalEnable);
    rmw(hal, PdGainConfig, 0, PdGainBit22);
    rmw(hal, AgcControl, 0, AgcCalibrate);
    if (!pollAgcDone(hal))
        return false;
    // After the common pass the ADC hold is set again and the offset calibration enable is taken
    // back.
    rmw(hal, PhyAdcControl, 0, PhyAdcOffsetHold);
    rmw(hal, Phy140A358, Phy140A358Bit1, 0);
    rmw(hal, AgcControl, AgcOffsetCalEnable, 0);
    return true;
}

bool offsetCal(HalState* hal)
{
    const uint32_t mac = macVersion(hal);
    // The ADC hold is released from V80 up to but not including V180, while the offset calibration
    // enable applies from V80 on. Older chips just start the calibration and wait.
    const bool holdAdc = mac >= qnmac::V80 && mac < qnmac::V180;
    const bool enable = mac >= qnmac::V80;
    if (holdAdc)
        rmw(hal, PhyAdcControl, PhyAdcOffsetHold, 0);
    if (enable)
        rmw(hal, AgcControl, 0, AgcOffsetCalEnable);
    rmw(hal, AgcControl, 0, AgcCalibrate);
    if (!pollAgcDone(hal))
        return false;
    if (holdAdc)
        rmw(hal, PhyAdcControl, 0, PhyAdcOffsetHold);
    if (enable)
        rmw(hal, AgcControl, AgcOffsetCalEnable, 0);
    return true;
}

// Links the supported kinds into a ring and starts measuring the first. On a channel that allows
// IQ alone, the single entry points to itself. When no kind fits, or the chip has no list, head,
// tail and current stay null and the periodic code has no correction to run.
void buildCalList(HalState* hal, const HalChannel* record)
{
    qn3300HalState* s = family(hal);
    s->calHead = s->calTail = s->calCurrent = nullptr;
    if (!hasCalList(hal))
        return;
    const std::array<std::pair<unsigned, uint32_t>, 3> order = {
        {{entryAdcGain, typeAdcGain}, {entryAdcDc, typeAdcDc}, {entryIq, typeIq}}};
    for (const auto& [index, type] : order) {
        const HalCalDescriptor* d = descriptorOf(s, type);
        if (d == nullptr || !isSupported(s, record, type))
            continue;
        HalCalState* entry = &s->calEntries[index];
        entry->descriptor = d;
        entry->state = HalCalRun::Waiting;
        if (s->calHead == nullptr)
            s->calHead = entry;
        else
            s->calTail->next = entry;
        s->calTail = entry;
        // Closing the ring after each append keeps it circular however many kinds are skipped, and
        // overwrites links left from an earlier reset.
        entry->next = s->calHead;
    }
    s->calCurrent = s->calHead;
    if (s->calCurrent != nullptr)
        resetMeasurement(hal, s->calCurrent);
}

// The highest bit is tried first: each bit stays when the comparator says the
// value is still below its target.
uint32_t approximate(HalState* hal)
{
    uint32_t last = 0;
    // The post-decrement in the test makes b run from 26 down to 20, seven bits in all.
    for (unsigned b = analogCalHighBit + 1; b-- > analogCalLowBit;) {
        const uint32_t v = read(hal, AnalogCal) | 1u << b;
        write(hal, AnalogCal, v);
        halDelay(hal, analogBitUs);
        if (b == analogCalHighBit) {
            // The waits grow from 100 us to 1000 us, so ten retries add at most 5.5 ms. They stop
            // as soon as the comparator reads low.
            for (unsigned i = 1; i <= analogRetries && (read(hal, AnalogCompare) & AnalogCompareBit) != 0; ++i) {
                rmw(hal, Analog783c, Analog783cRetryClear, Analog783cRetrySet);
                rmw(hal, Analog7824, Analog7824RetryClear, Analog7824RetrySet);
                halDelay(hal, analogRetryStepUs * i);
            }
        }
        // The bit under trial takes the comparator's value while the bits decided earlier stay.
        // Outcomes 1, 0, 1 and then zeros give 0b1010000, so the result is 80.
        last = (v & ~(1u << b)) | (read(hal, AnalogCompare) & AnalogCompareBit) << b;
        write(hal, AnalogCal, last);
    }
    return (last & AnalogCalField) >> analogCalLowBit;
}

} // namespace

bool qn3300IsCalSupported(HalState* hal, const HalChannel* record, uint32_t type)
{
    return isSupported(family(hal), record, type);
}

void qn3300IqCalCollect(HalState* hal) { collect(hal, iqAccumulators); }
void qn3300AdcCalCollect(HalState* hal) { collect(hal, qn3300CalAccumulators); }

void qn3300IqCalCorrect(HalState* hal, uint8_t chainCount)
{
    qn3300HalState* s = family(hal);
    for (unsigned i = 0; i < chainsOf(chainCount); ++i) {
        const uint32_t powerI = s->calSums[0][i];
        const uint32_t powerQ = s->calSums[1][i];
        uint32_t corr = s->calSums[2][i];
        const bool negative = corr > iqNegative;
        if (negative)
            corr = 0u - corr;
        // Halving before adding keeps the mean within 32 bits. Both divisors can round down to
        // zero for small powers, such as a Q power below 64, which is why they are tested as well
        // as the power itself.
        const uint32_t iDenom = (powerI / 2 + powerQ / 2) / iqIScale;
        const uint32_t qDenom = powerQ / iqQScale;
        // A chain without a usable measurement keeps its previous correction.
        if (powerQ == 0 || iDenom == 0 || qDenom == 0)
            continue;
        // Done in 64 bits, since the quotient can exceed the range of a signed 32-bit number when
        // the divisor is small.
        int64_t qCoff = int64_t{powerI / qDenom} - iqCorrUnit;
        uint32_t iCoff = (corr / iDenom) & sixBits;
        // A zero magnitude becomes 64 here, and the six-bit mask at the write turns that back into
        // 0.
        if (!negative)
            iCoff = iqCorrUnit - iCoff;
        // The Q coefficient is clamped to -16..15, the range of five signed bits; masking alone
        // would turn 20 into a negative code. A value of -3 is stored as 29.
        uint32_t qCode = 0;
        if (qCoff > iqQHigh)
            qCode = iqQHigh;
        else if (qCoff <= iqQLow)
            qCode = iqQLowCode;
        else
            qCode = static_cast<uint32_t>(qCoff) & IqCorrQField;
        // For chain 0 this is CalControl itself, which also holds the log count and the start bit,
        // so just the two correction fields may be changed.
        const uint32_t reg = CalControl + chainStride * i;
        rmw(hal, reg, IqCorrIField, (iCoff & sixBits) << iqCorrIShift);
        rmw(hal, reg, IqCorrQField, qCode & IqCorrQField);
    }
    // The enable bit lives in chain 0's register and is set once the coefficients of the chains
    // are in place.
    rmw(hal, CalControl, 0, IqCorrEnable);
}

// Each gain is a ratio of two sums in 32nds, cut to six bits. Sums of 1100 over 1000 give 35 for
// I, and equal sums give 32 for Q; the field then holds 35 << 6 | 32 = 0x8e0. A chain with a zero
// divisor keeps its previous gains.
void qn3300AdcGainCalCorrect(HalState* hal, uint8_t chainCount)
{
    qn3300HalState* s = family(hal);
    for (unsigned i = 0; i < chainsOf(chainCount); ++i) {
        const uint32_t m1 = s->calSums[0][i];
        const uint32_t m4 = s->calSums[3][i];
        if (m1 == 0 || m4 == 0)
            continue;
        const uint32_t iGain = (s->calSums[1][i] * gainScale) / m1;
        const uint32_t qGain = (s->calSums[2][i] * gainScale) / m4;
        rmw(hal, AdcCorr + chainStride * i, AdcGainField, (iGain & sixBits) << adcGainIShift | (qGain & sixBits));
    }
    rmw(hal, AdcCorr, 0, AdcGainEnable);
}

// Takes rounds and log count from calCurrent, so that must still point to the entry being
// finished. qn3300PerCalibration keeps to this by moving on only after runCal has returned.
void qn3300AdcDcCalCorrect(HalState* hal, uint8_t chainCount)
{
    qn3300HalState* s = family(hal);
    const HalCalDescriptor* d = s->calCurrent != nullptr ? s->calCurrent->descriptor : nullptr;
    if (d == nullptr)
        return;
    // The totals are powers of two, so the unsigned quotient of a negative
    // difference still ends in the right nine bits.
    const uint32_t total = d->rounds << (d->logCount + dcTotalShift);
    for (unsigned i = 0; i < chainsOf(chainCount); ++i) {
        // With 64 rounds and log count 2 the total is 8192. A difference of -20480 doubles to
        // -40960, the unsigned quotient is 524283, and its low nine bits are 0x1fb, which is -5.
        const uint32_t iDc = ((s->calSums[1][i] - s->calSums[0][i]) * 2) / total;
        const uint32_t qDc = ((s->calSums[2][i] - s->calSums[3][i]) * 2) / total;
        rmw(hal, AdcCorr + chainStride * i, AdcDcField, ((iDc & nineBits) << adcDcIShift | (qDc & nineBits)) << adcDcShift);
    }
    rmw(hal, AdcCorr, 0, AdcDcEnable);
}

// Run as part of a full reset. An unknown channel is turned away before the hardware is touched,
// and a failed offset calibration leaves the old list and valid mask as they were.
bool qn3300InitCal(HalState* hal, const HalChannelSummary* channel)
{
    HalChannel* record = findRecord(hal, channel);
    if (record == nullptr)
        return false;
    if (!(is140(hal) ? offsetCal140(hal, channel) : offsetCal(hal)))
        return false;
    if (is140(hal)) {
        qn3300AnalogCalibrate(hal);
        // The recorded power set is dropped after an analog calibration, here as in
        // qn3300AnalogCalPeriodic.
        family(hal)->txPowerSet = qn3300PowerSetNone;
    }
    rmw(hal, AgcControl, 0, AgcNoiseFloor);
    buildCalList(hal, record);
    // Results from before the reset no longer count. Clearing the mask after the first measurement
    // has started does no harm, since runCal does not look at it for a running entry.
    record->calValidMask = 0;
    return true;
}

// The return value is 0 just for an unknown channel. Progress is told through done: 0 while a
// correction is being measured or the next one has been started, 1 when there is nothing left to
// run. Noise-floor work is added when longCal is not zero.
uint32_t qn3300PerCalibration(HalState* hal, HalChannelSummary* channel, uint8_t rxChainMask, uint32_t longCal,
                              uint32_t* done)
{
    qn3300HalState* s = family(hal);
    *done = 1;
    HalChannel* record = findRecord(hal, channel);
    if (record == nullptr)
        return 0;
    HalCalState* current = s->calCurrent;
    if (current != nullptr && current->state != HalCalRun::Done) {
        *done = runCal(hal, rxChainMask, current, record) ? 1 : 0;
        if (*done != 0) {
            // The ring makes next valid even with a single entry. If the next entry is waiting,
            // its measurement starts now; if it is already done, the walk has come round and done
            // stays 1.
            s->calCurrent = current->next;
            if (s->calCurrent->state == HalCalRun::Waiting) {
                *done = 0;
                resetMeasurement(hal, s->calCurrent);
            }
        }
    }
    if (longCal != 0) {
        // The order matters: the finished reading must be stored before qn3300LoadNf overwrites
        // the registers it sits in, and the new measurement can start only after the load.
        qn3300StoreNoiseFloor(hal, record);
        qn3300LoadNf(hal, record);
        qn3300StartNfCal(hal);
        // The mark moves from the record to the caller's summary, so one disturbed reading is
        // reported once.
        if ((record->channelFlags & halchan::Interference) != 0) {
            channel->channelFlags |= halchan::Interference;
            record->channelFlags &= ~halchan::Interference;
        }
        if (is140(hal) && qn3300EepromGetParam(hal, qnparam::Param20) == 0) {
            // The countdown is set by qn3300AnalogCalibrate. With a countdown of 4, four long
            // calibrations lower it and the fifth arms the trigger; the calibration itself then
            // runs from qn3300AnalogCalPeriodic.
            if (s->analogCalCountdown == 0) {
                rmw(hal, PhyAnalogTrigger, 0, AnalogTriggerArm);
                s->analogCalPhase = analogArmed;
            } else {
                --s->analogCalCountdown;
            }
        }
    }
    return 1;
}

// Makes the current kind due again, provided it is done and still supported on this channel. done
// becomes 0 to tell the caller that work is pending, and the next qn3300PerCalibration starts it.
// As that call chain moves calCurrent on when it finishes, repeated resets renew the kinds in
// turn.
void qn3300ResetCalValid(HalState* hal, HalChannelSummary* channel, uint32_t* done)
{
    qn3300HalState* s = family(hal);
    *done = 1;
    if (!hasCalList(hal))
        return;
    HalCalState* current = s->calCurrent;
    HalChannel* record = findRecord(hal, channel);
    if (current == nullptr || record == nullptr || current->state != HalCalRun::Done)
        return;
    const uint32_t type = current->descriptor->typeBit;
    if (!isSupported(s, record, type))
        return;
    record->calValidMask &= ~type;
    current->state = HalCalRun::Waiting;
    *done = 0;
}

// The caller's array must hold halNfChains entries. Chains the chip lacks are reported as 0.
void qn3300GetNoiseFloor(HalState* hal, int16_t* out)
{
    const uint32_t mac = macVersion(hal);
    const bool newLayout = mac >= qnmac::V80;
    const bool hasChain1 = mac != qnmac::VC0 && mac != qnmac::V140;
    const bool hasChain2 = hasChain1 && mac != qnmac::V80 && mac != qnmac::V180;
    for (unsigned i = 0; i < halNfChains; ++i)
        out[i] = 0;
    for (unsigned chain = 0; chain < nfChainCount; ++chain) {
        if ((chain == 1 && !hasChain1) || (chain == 2 && !hasChain2))
            continue;
        // Chain 2 keeps the old bit positions even on chips with the new layout.
        const bool late = newLayout && chain != 2;
        out[chain] = nfReading(read(hal, nfRegisters[chain]), late ? nfControlShiftNew : nfControlShiftOld);
        out[nfChainCount + chain] =
            nfReading(read(hal, nfRegisters[nfChainCount + chain]), late ? nfExtShiftNew : nfExtShiftOld);
    }
    if (mac == qnmac::V140) {
        // Covers the control and extension readings of chain 0. A reading of -114 or higher is
        // replaced by -116, while -115 passes unchanged.
        for (unsigned i : {0u, nfChainCount})
            if (out[i] >= nf140Ceiling)
                out[i] = nf140Floor;
    }
}

void qn3300StoreNoiseFloor(HalState* hal, HalChannel* record)
{
    if (record == nullptr)
        return;
    record->channelFlags &= ~halchan::Interference;
    // The bit is still set while a measurement runs. The registers are not read then: the
    // channel's floor is reported as 0 and the history is left alone.
    if ((read(hal, AgcControl) & AgcNoiseFloor) != 0) {
        record->calibratedNoiseFloor = 0;
        return;
    }
    std::array<int16_t, halNfChains> readings{};
    qn3300GetNoiseFloor(hal, readings.data());
    // Compares the raw reading of control chain 0, before the history smooths it, so a single
    // disturbed measurement is enough to mark the channel.
    if (int16_t threshold = 0; nfThreshold(hal, record, &threshold) && readings[0] > threshold)
        record->channelFlags |= halchan::Interference;
    updateNfHistory(record, readings);
    record->calibratedNoiseFloor = record->nfHistory[0].current;
}

// Writes the smoothed floors back to the chip. The field holds twice the value: -95 is 0xa1 as a
// byte and goes in as 0x142. Override and filter are turned off before the load is started, and
// qn3300StartNfCal turns them on again.
void qn3300LoadNf(HalState* hal, HalChannel* record)
{
    if (record == nullptr)
        return;
    const uint32_t chains = nfLoadMask(hal);
    for (unsigned i = 0; i < halNfChains; ++i)
        if ((chains & 1u << i) != 0)
            rmw(hal, nfRegisters[i], NfField, (static_cast<uint32_t>(record->nfHistory[i].current) & nfLoadByte) << 1);
    rmw(hal, AgcControl, AgcNfOverride, 0);
    rmw(hal, AgcControl, AgcNfFilter, 0);
    rmw(hal, AgcControl, 0, AgcNoiseFloor);
    // The chip clears the bit when it has taken the values. If the tries run out, the code goes on
    // without reporting it.
    for (unsigned i = 0; i < nfLoadTries && (read(hal, AgcControl) & AgcNoiseFloor) != 0; ++i)
        halDelay(hal, nfLoadStepUs);
    // Once the chip has taken them, the registers go back to -50 (doubled, as the
    // field holds it).
    for (unsigned i = 0; i < halNfChains; ++i)
        if ((chains & 1u << i) != 0)
            zel_reg_write_buffered(hal, nfRegisters[i], (read(hal, nfRegisters[i]) & ~NfField) | nfRelaxed);
    zel_reg_write_flush(hal);
}

void qn3300StartNfCal(HalState* hal)
{
    rmw(hal, AgcControl, 0, AgcNfOverride);
    rmw(hal, AgcControl, 0, AgcNfFilter);
    rmw(hal, AgcControl, 0, AgcNoiseFloor);
}

// Finds the analog value by trial while the block is in a measurement set-up, then puts the set-up
// back. It does nothing on other chips or when the EEPROM parameter disables it, and the back-off
// state is then unchanged.
void qn3300AnalogCalibrate(HalState* hal)
{
    if (!is140(hal) || qn3300EepromGetParam(hal, qnparam::Param20) == analogCalDisabled)
        return;
    qn3300HalState* s = family(hal);
    std::array<uint32_t, analogSaved.size()> saved{};
    for (size_t i = 0; i < analogSaved.size(); ++i)
        saved[i] = read(hal, analogSaved[i]);

    rmw(hal, AnalogCal, AnalogCalDone, 0);
    rmw(hal, PhyTestControl, 0, PhyTestAnalogCal);
    // Has to come before the analogSetup rows, because one of them sets the low twelve bits of
    // Analog7828 on top of the value written here.
    if (qn3300PowerSetsEnabled(hal)) {
        uint32_t a7828 = 0;
        uint32_t a782c = 0;
        qn3300PowerSetAnalog(hal, qn3300PowerSetFar, &a7828, &a782c);
        write(hal, Analog7828, a7828);
        write(hal, Analog782c, a782c);
    }
    for (const AnalogStep& step : analogSetup)
        rmw(hal, step.reg, step.clear, step.set);
    write(hal, Analog7868, Analog7868Value);
    halDelay(hal, analogSettleUs);
    // The search only adds bits to what it reads, so the field has to start at zero.
    rmw(hal, AnalogCal, AnalogCalField, 0);

    const uint32_t result = approximate(hal);
    // An unchanged result doubles the number of long calibrations to skip, 1, 2, 4 and then 8 at
    // most. A new result sets the countdown to 0, so the next long calibration arms another run.
    if (result == s->analogCalResult) {
        s->analogCalInterval = std::min(s->analogCalInterval * 2, maxBackOff);
        s->analogCalCountdown = s->analogCalInterval;
    } else {
        s->analogCalInterval = 1;
        s->analogCalCountdown = 0;
        s->analogCalResult = result;
    }

    zel_reg_write_flush(hal);
    // The found value stays in AnalogCal, with the done bit set on top. Test mode is left and the
    // saved registers are queued after that, and the final flush sends the whole batch.
    zel_reg_write_buffered(hal, AnalogCal, read(hal, AnalogCal) | AnalogCalDone);
    zel_reg_write_buffered(hal, PhyTestControl, read(hal, PhyTestControl) & ~PhyTestAnalogCal);
    for (size_t i = 0; i < analogSaved.size(); ++i)
        zel_reg_write_buffered(hal, analogSaved[i], saved[i]);
    zel_reg_write_flush(hal);
}

// Meant to be called often: 40 calls make one step. The first step after arming runs the
// calibration, and later steps look for a completion bit and return to idle when one is set. Idle
// calls keep the count at zero, so a newly armed run waits its full 40 calls.
void qn3300AnalogCalPeriodic(HalState* hal)
{
    qn3300HalState* s = family(hal);
    if (s->analogCalPhase == analogIdle) {
        s->analogCalPolls = 0;
        return;
    }
    if (++s->analogCalPolls < analogCallsPerStep)
        return;
    s->analogCalPolls = 0;
    switch (s->analogCalPhase) {
    case analogArmed:
        qn3300AnalogCalibrate(hal);
        s->txPowerSet = qn3300PowerSetNone;
        s->analogCalPhase = analogChecking;
        break;
    case analogChecking:
        if ((read(hal, PhyAnalogTrigger) & AnalogTriggerDone) != 0) {
            rmw(hal, PhyAnalogTrigger, AnalogTriggerBit25, 0);
            s->analogCalPhase = analogIdle;
        }
        break;
    default:
        s->analogCalPhase = analogIdle;
        break;
    }
}

} // namespace zel
