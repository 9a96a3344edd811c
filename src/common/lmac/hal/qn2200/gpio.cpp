// GPIO pins of the older family: two mode bits a pin in the configuration register,
// one output and one input bit a pin, and one pin that can raise the GPIO interrupt.

#include "common/lmac/hal/qn2200/gpio.h"

#include "common/lmac/hal/qn2200/interrupt.h"
#include "common/lmac/hal/qn2200/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr uint32_t GpioConfig = 0x4014;
constexpr uint32_t GpioOut = 0x4018;
constexpr uint32_t GpioIn = 0x401c;
constexpr uint32_t modeBitsPerPin = 2;
constexpr uint32_t modeOutput = 3;
constexpr uint32_t inputMask = 0x2f;           // pins 0-3 and 5 are readable
constexpr unsigned intrPinShift = 12;
constexpr uint32_t intrPinField = 0x7000;
constexpr uint32_t intrEnable = 0x8;            // with the pin, bit 15 of the register
constexpr uint32_t intrLevelHigh = 0x10000;
constexpr uint32_t intrGpio = 0x1000000;
constexpr uint32_t notAPin = 0xffffffff;

constexpr uint32_t PhyRadioSelect = 0x9800;
constexpr uint32_t radioKillSense = 0x2000;
constexpr unsigned killPinShift = 2;
constexpr uint32_t killPinMask = 0x7;
constexpr uint32_t killPolarityBit = 0x2;

bool validPin(uint32_t pin) { return pin < qn2200GpioPins; }
uint32_t modeMask(uint32_t pin) { return modeOutput << (modeBitsPerPin * pin); }

} // namespace

uint32_t qn2200GpioCfgOutput(HalState* hal, uint32_t pin, uint32_t type)
{
    if (type != 0 || !validPin(pin))
        return 0;
    zel_reg_write(hal, GpioConfig, zel_reg_read(hal, GpioConfig) | modeMask(pin));
    return 1;
}

uint32_t qn2200GpioCfgInput(HalState* hal, uint32_t pin)
{
    if (!validPin(pin))
        return 0;
    zel_reg_write(hal, GpioConfig, zel_reg_read(hal, GpioConfig) & ~modeMask(pin));
    return 1;
}

uint32_t qn2200GpioSet(HalState* hal, uint32_t pin, uint32_t value)
{
    if (!validPin(pin))
        return 0;
    const uint32_t out = zel_reg_read(hal, GpioOut);
    zel_reg_write(hal, GpioOut, (out & ~(1u << pin)) | ((value & 1u) << pin));
    return 1;
}

uint32_t qn2200GpioSetBits(HalState* hal, uint32_t mask, uint32_t value)
{
    zel_reg_write(hal, GpioOut, zel_reg_read(hal, GpioOut) | (mask & value));
    return 1;
}

uint32_t qn2200GpioGet(HalState* hal, uint32_t pin)
{
    if (!validPin(pin))
        return notAPin;
    return ((zel_reg_read(hal, GpioIn) & inputMask) >> pin) & 1u;
}

uint32_t qn2200GpioSetIntr(HalState* hal, uint32_t pin, uint32_t level)
{
    if (!validPin(pin))
        return 0;
    uint32_t config = zel_reg_read(hal, GpioConfig) & ~(modeMask(pin) | intrPinField | intrLevelHigh);
    config |= (pin | intrEnable) << intrPinShift;
    if (level != 0)
        config |= intrLevelHigh;
    zel_reg_write(hal, GpioConfig, config);
    return qn2200SetInterrupts(hal, qn2200(hal)->interruptMask | intrGpio);
}

uint32_t qn2200SetupRfKillGpio(HalState* hal)
{
    const uint16_t word = qn2200(hal)->radioKillWord;
    const uint32_t pin = (word >> killPinShift) & killPinMask;
    const uint32_t polarity = (word & killPolarityBit) != 0 ? 1 : 0;
    hal->priv.gpioCfgInput(hal, pin);
    zel_reg_write(hal, PhyRadioSelect, zel_reg_read(hal, PhyRadioSelect) | radioKillSense);
    const uint32_t level = hal->priv.gpioGet(hal, pin) == polarity ? polarity ^ 1u : polarity;
    return hal->priv.gpioSetIntr(hal, pin, level);
}

} // namespace zel
