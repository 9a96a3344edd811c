// The qn3300 GPIO pins, the radio-kill pin armed after a reset, and the pins the
// target processor drives on boards whose host-side pins are not wired.

#include "common/lmac/hal/qn3300/gpio.h"

#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

// The chip's own pins.
constexpr uint32_t gpioInOut = 0x4048;
constexpr uint32_t gpioMode = 0x404c;          // 2 bits a pin: 0 input, 3 output
constexpr uint32_t gpioModeField = 0x3;
constexpr uint32_t gpioModeOutput = 0x3;
constexpr uint32_t gpioPolarity = 0x4050;      // bits 0-12: interrupt while the pin is low
constexpr uint32_t gpioPolarityPins = 13;
constexpr uint32_t hostEnable = 0x403c;
constexpr uint32_t hostEnableMask = 0x4030;
constexpr uint32_t gpioEnableShift = 18;       // the GPIO interrupt enables start here
constexpr uint32_t gpioInputControl = 0x4054;
constexpr uint32_t radioKillInputEnable = 0x8000;
constexpr uint32_t gpioPullControl = 0x405c;
constexpr uint32_t radioKillPullBits = 0xf0;
constexpr uint32_t phyRadioControl = 0x9800;
constexpr uint32_t radioKillPhyEnable = 0x2000;

// Output signal selectors, 5 bits a pin, six pins a register.
constexpr uint32_t outputSelect0 = 0x4060;
constexpr uint32_t outputSelectLast = 0x4068;
constexpr uint32_t selectorsPerRegister = 6;
constexpr uint32_t selectorWidth = 5;
constexpr uint32_t selectorField = 0x1f;
// Before MAC 0x80 revision 1 the first register reads back bits 4-8 one place low.
constexpr uint32_t selectorSkewBits = 0x1f0;

// Signal type 0-6 to selector value.
constexpr uint32_t outputSignals[] = {0, 1, 2, 5, 6, 4, 3};
constexpr uint32_t outputSignalCount = sizeof(outputSignals) / sizeof(outputSignals[0]);

// Where each family of chips reads its input levels in 0x4048.
constexpr uint32_t inputShift140 = 16;
constexpr uint32_t inputShiftOld = 14;
constexpr uint32_t inputFieldOld = 0x3fff;
constexpr uint32_t inputShiftNew = 10;
constexpr uint32_t inputFieldNew = 0x3ff;

// Interrupt levels.
constexpr uint32_t intrLow = 0;
constexpr uint32_t intrHigh = 1;
constexpr uint32_t intrDisarm = 2;

// The target processor's pins: direction (a set bit is an input), input levels
// (inverted) and output levels (inverted).
constexpr uint32_t targetDirection = 0x52000;
constexpr uint32_t targetInput = 0x52004;
constexpr uint32_t targetOutput = 0x52008;
constexpr uint32_t targetSignalMax = 0;

constexpr uint32_t pinInvalid = 0xffffffff;
constexpr uint32_t registerBits = 32;

uint32_t macVersion(const HalState* hal) { return hal->familyIdent.macVersion; }
uint32_t pinCount(const HalState* hal) { return hal->caps.gpioCount; }
uint32_t bit(uint32_t n) { return uint32_t{1} << n; }

// A pin past the chip's count, or whose field would fall outside its register, is
// not a pin of this chip.
bool fits(const HalState* hal, uint32_t pin, uint32_t firstBit, uint32_t width)
{
    return pin < pinCount(hal) && firstBit + width * (pin + 1) <= registerBits;
}

void rmw(HalState* hal, uint32_t reg, uint32_t clear, uint32_t set)
{
    zel_reg_write(hal, reg, (zel_reg_read(hal, reg) & ~clear) | set);
}

bool selectorSkewed(const HalState* hal)
{
    const uint32_t mac = macVersion(hal);
    return mac < qnmac::V80 || (mac == qnmac::V80 && hal->familyIdent.macRevision == 0);
}

void setOutputMux(HalState* hal, uint32_t pin, uint32_t selector)
{
    const uint32_t index = pin / selectorsPerRegister;
    const uint32_t reg = index < 2 ? outputSelect0 + 4 * index : outputSelectLast;
    const uint32_t shift = selectorWidth * (pin % selectorsPerRegister);
    uint32_t v = zel_reg_read(hal, reg);
    if (reg == outputSelect0 && selectorSkewed(hal))
        v = (v & ~selectorSkewBits) | ((v & selectorSkewBits) << 1);
    v = (v & ~(selectorField << shift)) | (selector << shift);
    zel_reg_write(hal, reg, v);
}

// Rewrites both interrupt enable registers with the pin's enable bit set or
// cleared, and keeps the enables for the interrupt mask.
void setIntrEnable(HalState* hal, uint32_t pin, bool on)
{
    const uint32_t b = bit(gpioEnableShift + pin);
    rmw(hal, hostEnable, b, on ? b : 0);
    const uint32_t mask = (zel_reg_read(hal, hostEnableMask) & ~b) | (on ? b : 0);
    zel_reg_write(hal, hostEnableMask, mask);
    qn3300(hal)->gpioIntrPinMask = mask >> gpioEnableShift;
}

// The target processor's set.
uint32_t targetCfgInput(HalState* hal, uint32_t pin)
{
    if (!fits(hal, pin, 0, 1))
        return 0;
    halWriteBits(hal, targetDirection, 0, bit(pin));
    return 1;
}

uint32_t targetCfgOutput(HalState* hal, uint32_t pin, uint32_t type)
{
    if (type > targetSignalMax || !fits(hal, pin, 0, 1))
        return 0;
    halWriteBits(hal, targetDirection, bit(pin), 0);
    return 1;
}

uint32_t targetGet(HalState* hal, uint32_t pin)
{
    if (!fits(hal, pin, 0, 1))
        return pinInvalid;
    const uint32_t v = zel_reg_read(hal, targetInput);
    if (v == halRegReadFailed)
        return 0;
    return (v & bit(pin)) == 0 ? 1 : 0;
}

uint32_t targetSet(HalState* hal, uint32_t pin, uint32_t value)
{
    if (!fits(hal, pin, 0, 1))
        return 0;
    rmw(hal, targetOutput, bit(pin), value == 0 ? bit(pin) : 0);
    return 1;
}

uint32_t targetSetMasked(HalState* hal, uint32_t mask, uint32_t value)
{
    rmw(hal, targetOutput, mask, value);
    return 1;
}

uint32_t targetSetIntr(HalState*, uint32_t, uint32_t) { return 0; }

} // namespace

uint32_t qn3300GpioCfgInput(HalState* hal, uint32_t pin)
{
    if (!fits(hal, pin, 0, 2))
        return 0;
    rmw(hal, gpioMode, gpioModeField << (2 * pin), 0);
    return 1;
}

uint32_t qn3300GpioCfgOutput(HalState* hal, uint32_t pin, uint32_t type)
{
    if (type >= outputSignalCount || !fits(hal, pin, 0, 2))
        return 0;
    setOutputMux(hal, pin, outputSignals[type]);
    rmw(hal, gpioMode, gpioModeField << (2 * pin), gpioModeOutput << (2 * pin));
    return 1;
}

uint32_t qn3300GpioGet(HalState* hal, uint32_t pin)
{
    if (pin >= pinCount(hal))
        return pinInvalid;
    const uint32_t mac = macVersion(hal);
    const uint32_t v = zel_reg_read(hal, gpioInOut);
    if (mac == qnmac::V140) {
        if (v == halRegReadFailed || !fits(hal, pin, inputShift140, 1))
            return 0;
        return (v >> (inputShift140 + pin)) & 1;
    }
    const uint32_t levels = mac < qnmac::V80 ? (v >> inputShiftOld) & inputFieldOld : (v >> inputShiftNew) & inputFieldNew;
    return fits(hal, pin, 0, 1) ? (levels >> pin) & 1 : 0;
}

uint32_t qn3300GpioSet(HalState* hal, uint32_t pin, uint32_t value)
{
    if (!fits(hal, pin, 0, 1))
        return 0;
    uint32_t level = value & 1;
    if (macVersion(hal) == qnmac::V140)
        level ^= 1;   // this chip drives its pins inverted
    rmw(hal, gpioInOut, bit(pin), level << pin);
    return 1;
}

uint32_t qn3300GpioSetMasked(HalState* hal, uint32_t mask, uint32_t value)
{
    const uint32_t v = macVersion(hal) == qnmac::V140 ? ~value & mask : value;
    rmw(hal, gpioInOut, mask, v);
    return 1;
}

uint32_t qn3300GpioSetIntr(HalState* hal, uint32_t pin, uint32_t level)
{
    if (!fits(hal, pin, gpioEnableShift, 1) || level > intrDisarm)
        return 0;
    if (level == intrDisarm) {
        setIntrEnable(hal, pin, false);
        return 1;
    }
    if (pin < gpioPolarityPins)
        rmw(hal, gpioPolarity, bit(pin), level == intrLow ? bit(pin) : 0);
    setIntrEnable(hal, pin, true);
    return 1;
}

void qn3300SetAlternateGpioOps(HalState* hal, uint32_t flag)
{
    if (flag == 0)
        return;
    // Only the method slots move; the private copies keep the chip's own pins for
    // the coexistence and radio-kill code.
    HalMethodTable& m = hal->methods;
    m.gpioCfgInput = targetCfgInput;
    m.gpioCfgOutput = targetCfgOutput;
    m.gpioGet = targetGet;
    m.gpioSet = targetSet;
    m.gpioSetMasked = targetSetMasked;
    m.gpioSetIntr = targetSetIntr;
}

void qn3300ResetAux(HalState* hal)
{
    const qn3300HalState* s = qn3300(hal);
    const uint32_t pin = s->radioKillGpioPin;
    rmw(hal, gpioInputControl, 0, radioKillInputEnable);
    rmw(hal, gpioPullControl, radioKillPullBits, 0);
    qn3300GpioCfgInput(hal, pin);
    rmw(hal, phyRadioControl, 0, radioKillPhyEnable);
    // Interrupt on the next change of the switch, whichever way it stands now.
    const uint32_t polarity = s->radioKillPolarity;
    const uint32_t level = qn3300GpioGet(hal, pin) != polarity ? polarity : (polarity == 0 ? intrHigh : intrLow);
    qn3300GpioSetIntr(hal, pin, level);
}

} // namespace zel
