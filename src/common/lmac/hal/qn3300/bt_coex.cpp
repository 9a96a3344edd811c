// The chip's side of Bluetooth coexistence: the wiring the device layer hands
// down, the mode and weight words built from a scheme row, and switching the
// arbitration on and off. The pins are always the chip's own, never the target's.

#include "common/lmac/hal/bt_coex.h"

#include "common/lmac/hal/qn3300/gpio.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/qn3300/tx_power.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

// Coexistence registers of the MAC.
constexpr uint32_t coexMode = 0x8170;
constexpr uint32_t coexWeights = 0x8174;
constexpr uint32_t coexMode2 = 0x817c;
constexpr uint32_t coexModeOff = 0x1c00;
constexpr uint32_t pcuMisc80e8 = 0x80e8;
constexpr uint32_t phy993c = 0x993c;
constexpr uint32_t phy993cCoex = 95;
constexpr uint32_t pcuMisc80fc = 0x80fc;
constexpr uint32_t separateAntennaBit = 0x20000;
constexpr uint32_t pcuMisc8120 = 0x8120;
constexpr uint32_t sharedAntennaBit = 0x100000;
constexpr uint32_t hostCoex140 = 0x50040;
constexpr uint32_t hostCoex140Bit = 0x100;

// GPIO input routing of the coexistence lines.
constexpr uint32_t gpioInputControl = 0x4054;
constexpr uint32_t threeWireInputs = 0x1400;
constexpr uint32_t twoWireInputsClear = 0xc;
constexpr uint32_t twoWireInputs = 0x1000;
constexpr uint32_t gpioInputSelect = 0x4058;
constexpr uint32_t pinSelectField = 0xf;
constexpr unsigned activeSelectShift = 16;
constexpr unsigned prioritySelectShift = 8;
// Two bits a pin in a 32-bit register cover pins 0 to 15, hence the limit of 16 below.
constexpr uint32_t gpioInputMode = 0x4088;   // 2 bits a pin
constexpr uint32_t inputModeField = 0x3;
constexpr uint32_t inputModeCoex = 1;
constexpr uint32_t inputModePins = 16;

// WLAN-active output signals.
constexpr uint32_t signalPlain = 0;
constexpr uint32_t signalThreeWire = 5;
constexpr uint32_t signalTwoWire = 6;

// The mode word built from a scheme row.
constexpr uint32_t modeKeptBits = 0x1e000;   // the queue threshold, bits 13-16
constexpr unsigned qcuShift = 13;
constexpr uint32_t qcuField = 0xf;
constexpr uint32_t mode2Row7Bit = 1u << 16;
constexpr uint32_t mode2SeparateAntennas = 1u << 20;
constexpr unsigned wlanWeightShift = 16;

// Parameter flags.
constexpr uint32_t flagWriteOnEnable = 0x1;
constexpr uint32_t flagPowerCut = 0x2;
constexpr uint32_t paramWriteOnEnable = 0;
constexpr uint32_t paramPowerCut = 1;

constexpr uint32_t singleAntenna = 1;

// Bits in neither mask survive. The GPIO and PCU registers changed through this hold other fields
// too, so they are not written whole.
void rmw(HalState* hal, uint32_t reg, uint32_t clear, uint32_t set)
{
    zel_reg_write(hal, reg, (zel_reg_read(hal, reg) & ~clear) | set);
}

// Treats any nonzero value as on and leaves the other flag alone.
void setFlag(qn3300HalState* s, uint32_t flag, uint32_t on)
{
    s->btCoexFlags = on != 0 ? s->btCoexFlags | flag : s->btCoexFlags & ~flag;
}

// Packs words 0 to 6 of the row into the mode register's layout, masking each to its field so that
// an oversized value cannot spill into its neighbour. Word 6 fills two fields: 0x0502 puts 2 in
// bits 18 to 23 and 5 in bits 24 to 31, giving 0x05080000. Bits 13 to 16 come from the previous
// word, so a threshold set earlier survives.
uint32_t packRow(const HalBtCoexConfig& c, uint32_t previous)
{
    const uint32_t* r = c.word;
    constexpr uint32_t byte = 0xff;
    return (r[0] & byte) | (r[1] & 1) << 8 | (r[2] & 1) << 9 | (r[3] & 3) << 10 | (r[4] & 1) << 12 |
           (previous & modeKeptBits) | (r[5] & 1) << 17 | (r[6] & 0x3f) << 18 | ((r[6] >> 8) & byte) << 24;
}

// The register holds one four-bit pin number per signal: pin 6 for the active line, at shift 16,
// becomes 0x60000.
void setPinSelect(HalState* hal, unsigned shift, uint8_t pin)
{
    rmw(hal, gpioInputSelect, pinSelectField << shift, (pin & pinSelectField) << shift);
}

} // namespace

// Only stores the wiring. It has to run before the configuration, enable and init calls, which
// read the mode, pins and antenna count from the state.
void qn3300BtCoexSetInfo(HalState* hal, const HalBtCoexInfo* info)
{
    qn3300HalState* s = qn3300(hal);
    s->btCoexModule = info->module;
    s->btCoexMode = info->mode;
    s->btActivePin = info->btActivePin;
    s->btPriorityPin = info->btPriorityPin;
    s->wlanActivePin = info->wlanActivePin;
    s->btPolarity = info->polarity;
    s->btSingleAntenna = info->singleAntenna;
    s->btCoexLevel = info->isolation;
    s->btDutyCycle = info->dutyCycle;
    s->btPeriod = info->period;
}

// Builds the words in the state only; the chip sees them when qn3300BtCoexEnable writes them. The
// antenna count must already be stored, because it decides a bit here.
void qn3300BtCoexConfig(HalState* hal, const HalBtCoexConfig* config)
{
    qn3300HalState* s = qn3300(hal);
    s->btModeWord = packRow(*config, s->btModeWord);
    s->btModeWord2 |= (config->word[7] & 1) != 0 ? mode2Row7Bit : 0;
    if (s->btSingleAntenna == 0)
        s->btModeWord2 |= mode2SeparateAntennas;
}

// Replaces bits 13 to 16 of the stored mode word and keeps the rest: a threshold of 5 becomes
// 0xa000. Only the low four bits count, so 18 is stored as 2.
void qn3300BtCoexSetQcuThresh(HalState* hal, uint32_t threshold)
{
    uint32_t& word = qn3300(hal)->btModeWord;
    word = (word & ~(qcuField << qcuShift)) | (threshold & qcuField) << qcuShift;
}

void qn3300BtCoexSetWeights(HalState* hal, uint16_t btWeight, uint32_t wlanWeight)
{
    // The Bluetooth weight takes the low half and the WLAN weight the high half: 0x1234 and 0x5678
    // give 0x56781234. Bits of the WLAN weight above 15 are shifted out.
    qn3300(hal)->btWeightWord = wlanWeight << wlanWeightShift | btWeight;
}

void qn3300BtCoexSetBmissThresh(HalState* hal, uint8_t threshold) { qn3300(hal)->btModeWord2 |= threshold; }

// An unknown id is ignored. The write-on-enable flag has no effect until the next
// qn3300BtCoexEnable, while the power flag is acted on at once.
void qn3300BtCoexSetParameter(HalState* hal, uint32_t id, uint32_t on)
{
    qn3300HalState* s = qn3300(hal);
    if (id == paramWriteOnEnable) {
        setFlag(s, flagWriteOnEnable, on);
    } else if (id == paramPowerCut) {
        // The transmit power tables take the isolation into account; recompute them.
        setFlag(s, flagPowerCut, on);
        // Passes the limit already in force, so the tables are rebuilt without changing the user's
        // setting.
        qn3300SetTxPowerLimit(hal, static_cast<uint32_t>(hal->caps.txPowerLimit), 0);
    }
}

// Releases the WLAN-active pin, takes the antenna bits back and clears the mode and weight
// registers. The words in the state are kept, so a later enable can write them again.
void qn3300BtCoexDisable(HalState* hal)
{
    qn3300HalState* s = qn3300(hal);
    const uint32_t pin = s->wlanActivePin;
    // The pin is driven low before it is given up as an output, and ends as an input.
    qn3300GpioSet(hal, pin, 0);
    qn3300GpioCfgOutput(hal, pin, signalPlain);
    qn3300GpioCfgInput(hal, pin);
    // With one antenna this reverses what the enable did. Otherwise the enable has already left
    // both bits in this position.
    if (s->btSingleAntenna == singleAntenna) {
        rmw(hal, pcuMisc80fc, 0, separateAntennaBit);
        rmw(hal, pcuMisc8120, sharedAntennaBit, 0);
    }
    zel_reg_write(hal, coexMode, coexModeOff);
    zel_reg_write(hal, coexWeights, 0);
    zel_reg_write(hal, coexMode2, 0);
    s->btCoexEnabled = 0;
}

// Writes the words prepared in the state, routes the antenna and hands the WLAN-active pin to the
// arbitration. The setters must have run first. It can be repeated, as qn3300InitBtCoex does, and
// its result is always 0.
uint32_t qn3300BtCoexEnable(HalState* hal)
{
    qn3300HalState* s = qn3300(hal);
    zel_reg_write(hal, coexMode, s->btModeWord);
    zel_reg_write(hal, coexWeights, s->btWeightWord);
    zel_reg_write(hal, coexMode2, s->btModeWord2);
    if (hal->familyIdent.macVersion == qnmac::V140)
        rmw(hal, hostCoex140, hostCoex140Bit, 0);
    if ((s->btCoexFlags & flagWriteOnEnable) != 0) {
        zel_reg_write(hal, pcuMisc80e8, 0);
        zel_reg_write(hal, phy993c, phy993cCoex);
    } else {
        zel_reg_write(hal, phy993c, 0);
    }
    // The two antenna bits are switched as a pair, one set while the other is cleared, so sharing
    // and separation are never both left selected.
    if (s->btSingleAntenna == singleAntenna) {
        rmw(hal, pcuMisc80fc, separateAntennaBit, 0);
        rmw(hal, pcuMisc8120, 0, sharedAntennaBit);
    } else {
        rmw(hal, pcuMisc80fc, 0, separateAntennaBit);
        rmw(hal, pcuMisc8120, sharedAntennaBit, 0);
    }
    qn3300GpioCfgOutput(hal, s->wlanActivePin, s->btCoexMode == halBtCoexThreeWire ? signalThreeWire : signalTwoWire);
    const uint32_t pin = s->btActivePin;
    // A larger pin number would shift by 32 or more, which is undefined. For pin 6 the field is
    // bits 12 and 13, and the value written is 0x1000.
    if (pin < inputModePins)
        rmw(hal, gpioInputMode, inputModeField << (2 * pin), inputModeCoex << (2 * pin));
    s->btCoexEnabled = 1;
    return 0;
}

// Puts the input routing back and then brings the arbitration to the state that btCoexEnabled
// records. A mode other than off or three-wire is handled as two-wire.
void qn3300InitBtCoex(HalState* hal)
{
    qn3300HalState* s = qn3300(hal);
    if (s->btCoexMode == halBtCoexOff)
        return;
    if (s->btCoexMode == halBtCoexThreeWire) {
        rmw(hal, gpioInputControl, 0, threeWireInputs);
        setPinSelect(hal, activeSelectShift, s->btActivePin);
        setPinSelect(hal, prioritySelectShift, s->btPriorityPin);
        qn3300GpioCfgInput(hal, s->btActivePin);
        qn3300GpioCfgInput(hal, s->btPriorityPin);
        // In three-wire mode the stored flag leads to an explicit enable or disable, so the
        // registers match it either way.
        if (s->btCoexEnabled != 0)
            qn3300BtCoexEnable(hal);
        else
            qn3300BtCoexDisable(hal);
        return;
    }
    // In two-wire mode a disabled state writes nothing at all, not even the input routing.
    if (s->btCoexEnabled == 0)
        return;
    rmw(hal, gpioInputControl, twoWireInputsClear, twoWireInputs);
    setPinSelect(hal, activeSelectShift, s->btPriorityPin);
    qn3300GpioCfgInput(hal, s->btPriorityPin);
    qn3300BtCoexEnable(hal);
}

} // namespace zel
