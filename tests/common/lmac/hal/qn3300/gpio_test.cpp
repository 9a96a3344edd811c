// The GPIO, coexistence and antenna methods against the register file.

#include <gtest/gtest.h>

#include "src/common/lmac/hal/ant_comb.h"
#include "src/common/lmac/hal/bt_coex.h"
#include "src/common/lmac/hal/qn3300/gpio.h"
#include "src/common/lmac/hal/reg_access.h"
#include "tests/common/lmac/hal/qn3300/mac_rig.h"

namespace zel {

// The EEPROM's antenna table and board values, as these tests need them.
namespace test {
uint32_t antennaTableSize = 0;
std::vector<uint32_t> boardValueChannels;
} // namespace test

// Defined in zel itself, outside the test namespace, so that the HAL's own calls link to it. The
// result encodes the index, so a register holding 0x1001 proves that entry 1 was looked up. On a
// bad index *out is left untouched.
uint32_t qn3300EepromGetAntennaConfig(HalState*, HalChannel*, uint32_t index, uint32_t* out)
{
    if (index >= test::antennaTableSize)
        return HAL_EINVAL;
    *out = 0x1000 + index;
    return HAL_OK;
}
// Records the frequency it is called with, which lets a test tell which chip's channel was
// reapplied.
bool qn3300EepromSetBoardValues(HalState*, HalChannel* channel)
{
    test::boardValueChannels.push_back(channel->frequency);
    return true;
}

namespace test {
namespace {

constexpr uint32_t gpioPins = 16;

class Gpio : public MacBench {
protected:
    // Chips made here share one register file. A test that makes a second chip sees the values the
    // first one left, and must set a register again where that matters.
    HalState* make(uint32_t mac, uint16_t revision = 1)
    {
        HalState* h = chip(mac, revision);
        h->caps.gpioCount = gpioPins;
        return h;
    }
    void SetUp() override
    {
        MacBench::SetUp();
        // These globals outlive the fixture, so they are cleared here or one test's table and
        // recorded channels would leak into the next.
        antennaTableSize = 0;
        boardValueChannels.clear();
        hal = make(qnmac::VC0);
    }
    HalState* hal = nullptr;
};

TEST_F(Gpio, AnOutputPinGetsItsSignalSelectorAndOutputMode)
{
    struct Case {
        uint32_t pin, type, reg, shift, selector;
    };
    // A selector register holds six pins of five bits each, so pin 13 is in the third register,
    // 0x4068, at shift (13 - 12) * 5 = 5. The selector is looked up from the type and is not the
    // type itself: type 3 gives 5.
    for (const Case c : {Case{2, 3, 0x4060, 10, 5}, Case{6, 1, 0x4064, 0, 1}, Case{12, 6, 0x4068, 0, 3},
                         Case{13, 4, 0x4068, 5, 6}}) {
        // Starting from all ones shows that the neighbouring fields are kept: for pin 2 the result
        // is 0xffff97ff, with just bits 10-14 replaced by 5.
        regs.set(c.reg, 0xffffffff);
        regs.set(0x404c, 0);
        ASSERT_EQ(qn3300GpioCfgOutput(hal, c.pin, c.type), 1u) << c.pin;
        EXPECT_EQ(regs.peek(c.reg), ~(0x1fu << c.shift) | c.selector << c.shift) << c.pin;
        EXPECT_EQ(regs.peek(0x404c), 3u << (2 * c.pin)) << c.pin;
    }
    // The loop cleared 0x404c before its last case, so pin 13's pair of bits is the one set when
    // pin 12 becomes an input.
    ASSERT_EQ(qn3300GpioCfgInput(hal, 12), 1u);
    EXPECT_EQ(regs.peek(0x404c), 3u << 26);   // pin 13 stays an output

    // The length of the write log is compared, not register values, because rewriting an unchanged
    // value would not show in a peek.
    const size_t before = regs.writes().size();
    EXPECT_EQ(qn3300GpioCfgOutput(hal, 1, 7), 0u);
    EXPECT_EQ(qn3300GpioCfgOutput(hal, 40, 0), 0u);   // no such pin: no shift past the register
    EXPECT_EQ(regs.writes().size(), before);
}

TEST_F(Gpio, OldChipsHaveTheirFirstSelectorBitsMovedUpBeforeTheWrite)
{
    for (const auto& [mac, revision, skewed] : {std::tuple{qnmac::V40, 1, true}, std::tuple{qnmac::V80, 0, true},
                                               std::tuple{qnmac::V80, 1, false}}) {
        HalState* h = make(mac, static_cast<uint16_t>(revision));
        // Pin 0 owns bits 0-4. On the older chips bits 4-7 first move up to 5-8, giving 0x1e0, and
        // selector 0 then changes nothing more. Elsewhere nothing moves and clearing pin 0's field
        // drops bit 4, giving 0x0e0.
        regs.set(0x4060, 0x0f0);   // bits 4-7
        qn3300GpioCfgOutput(h, 0, 0);
        EXPECT_EQ(regs.peek(0x4060), skewed ? 0x1e0u : 0x0e0u) << mac << "/" << revision;
    }
}

TEST_F(Gpio, InputLevelsAreReadWhereEachChipKeepsThem)
{
    struct Case {
        uint32_t mac;
        uint32_t reg;
        uint32_t pin;
        uint32_t level;
    };
    // Pin n is read at bit 16 + n on V140, 14 + n on V40 and 10 + n on VC0. V40 with bit 13 set
    // therefore reads 0 for pin 3. On VC0 pin 9 at bit 19 still reads, while pin 10 gives 0 even
    // with bit 20 set. A failed register read also gives level 0.
    for (const Case c : {Case{qnmac::V140, 1u << 19, 3, 1}, Case{qnmac::V140, halRegReadFailed, 3, 0},
                         Case{qnmac::V40, 1u << 17, 3, 1}, Case{qnmac::V40, 1u << 13, 3, 0},
                         Case{qnmac::VC0, 1u << 13, 3, 1}, Case{qnmac::VC0, 1u << 19, 9, 1},
                         Case{qnmac::VC0, 1u << 20, 10, 0}}) {
        HalState* h = make(c.mac);
        regs.set(0x4048, c.reg);
        EXPECT_EQ(qn3300GpioGet(h, c.pin), c.level) << c.mac << " " << c.reg;
    }
    // A pin out of range gives all ones, which cannot be mistaken for level 0 or 1.
    EXPECT_EQ(qn3300GpioGet(hal, gpioPins), 0xffffffffu);
}

TEST_F(Gpio, OutputLevelsAreInvertedOnMac140)
{
    HalState* h140 = make(qnmac::V140);
    regs.set(0x4048, 0);
    qn3300GpioSet(hal, 4, 1);
    EXPECT_EQ(regs.peek(0x4048), 0x10u);
    // The bit is still set from the call above, so a level of 1 on V140 has something to clear.
    qn3300GpioSet(h140, 4, 1);
    EXPECT_EQ(regs.peek(0x4048), 0u);

    regs.set(0x4048, 0xf0f0);
    qn3300GpioSetMasked(hal, 0xff, 0x0c);
    EXPECT_EQ(regs.peek(0x4048), 0xf00cu);
    // Inversion stays inside the mask: 0x0c becomes 0xf3 in the low byte, and the upper byte 0xf0
    // is kept.
    qn3300GpioSetMasked(h140, 0xff, 0x0c);
    EXPECT_EQ(regs.peek(0x4048), 0xf0f3u);
}

TEST_F(Gpio, ArmingAPinSetsItsPolarityAndBothEnablesAndTheMaskFollows)
{
    // Bit 1 is set beforehand in both enable registers to prove that arming and disarming keep
    // bits belonging to others. A pin's own enable is bit 18 + pin, so pin 5 uses bit 23.
    regs.set(0x403c, 0x2);
    regs.set(0x4030, 0x2);
    ASSERT_EQ(qn3300GpioSetIntr(hal, 5, 0), 1u);
    EXPECT_EQ(regs.peek(0x4050), 1u << 5);
    EXPECT_EQ(regs.peek(0x403c), 0x2u | 1u << 23);
    EXPECT_EQ(regs.peek(0x4030), 0x2u | 1u << 23);
    EXPECT_EQ(qn3300(hal)->gpioIntrPinMask, 1u << 5);

    ASSERT_EQ(qn3300GpioSetIntr(hal, 2, 1), 1u);
    EXPECT_EQ(regs.peek(0x4050), 1u << 5);   // level 1: bit clear
    EXPECT_EQ(qn3300(hal)->gpioIntrPinMask, 1u << 5 | 1u << 2);

    // Level 2 disarms: pin 5 leaves both enables and the software mask, while pin 2, at bit 20,
    // stays armed.
    ASSERT_EQ(qn3300GpioSetIntr(hal, 5, 2), 1u);
    EXPECT_EQ(regs.peek(0x403c), 0x2u | 1u << 20);
    EXPECT_EQ(regs.peek(0x4030), 0x2u | 1u << 20);
    EXPECT_EQ(qn3300(hal)->gpioIntrPinMask, 1u << 2);

    const size_t before = regs.writes().size();
    EXPECT_EQ(qn3300GpioSetIntr(hal, 14, 0), 0u);   // its enable would be bit 32
    EXPECT_EQ(qn3300GpioSetIntr(hal, 1, 3), 0u);
    EXPECT_EQ(regs.writes().size(), before);
}

TEST_F(Gpio, EveryMethodRefusesAPinPastTheCount)
{
    hal->caps.gpioCount = 4;
    for (const bool target : {false, true}) {
        SCOPED_TRACE(target);
        // The table is rebuilt on each pass because the alternate operations overwrite
        // hal->methods. With flag 0 the chip's own methods stay in place, so both sets go through
        // the same checks.
        HalMethodTable m{};
        m.gpioCfgInput = qn3300GpioCfgInput;
        m.gpioCfgOutput = qn3300GpioCfgOutput;
        m.gpioGet = qn3300GpioGet;
        m.gpioSet = qn3300GpioSet;
        m.gpioSetIntr = qn3300GpioSetIntr;
        hal->methods = m;
        qn3300SetAlternateGpioOps(hal, target ? 1 : 0);
        const size_t before = regs.writes().size();
        EXPECT_EQ(halGpioCfgInput(hal, 4), 0u);
        EXPECT_EQ(halGpioCfgOutput(hal, 4, 0), 0u);
        EXPECT_EQ(halGpioGet(hal, 4), 0xffffffffu);
        EXPECT_EQ(halGpioSet(hal, 4, 1), 0u);
        // The target set is left out: the next test shows its gpioSetIntr returning 0 for a valid
        // pin too, so a 0 here would say nothing about the bound.
        if (!target) {
            EXPECT_EQ(halGpioSetIntr(hal, 4, 0), 0u);
        }
        EXPECT_EQ(regs.writes().size(), before);
        // Pin 3 is the last one below the count of 4, which pins the limit down from the other
        // side.
        EXPECT_EQ(halGpioCfgInput(hal, 3), 1u);
    }
}

TEST_F(Gpio, TheTargetSetDrivesTheTargetPinsAndThePrivateCopiesStayOnTheChip)
{
    hal->priv.gpioSet = qn3300GpioSet;
    qn3300SetAlternateGpioOps(hal, 0);
    EXPECT_EQ(hal->methods.gpioSet, nullptr);   // a zero flag changes nothing
    qn3300SetAlternateGpioOps(hal, 1);
    HalMethodTable& m = hal->methods;

    regs.set(0x52000, 0);
    // On the target a set direction bit means input, the reverse of the chip's 0x404c, where input
    // is 0. Output is accepted with type 0 and refused with type 1.
    EXPECT_EQ(m.gpioCfgInput(hal, 3), 1u);
    EXPECT_EQ(regs.peek(0x52000), 0x8u);
    EXPECT_EQ(m.gpioCfgOutput(hal, 3, 1), 0u);
    EXPECT_EQ(m.gpioCfgOutput(hal, 3, 0), 1u);
    EXPECT_EQ(regs.peek(0x52000), 0u);

    regs.set(0x52004, 0x8);
    EXPECT_EQ(m.gpioGet(hal, 3), 0u);   // the target reads its levels inverted
    EXPECT_EQ(m.gpioGet(hal, 2), 1u);
    regs.set(0x52004, halRegReadFailed);
    EXPECT_EQ(m.gpioGet(hal, 2), 0u);
    EXPECT_EQ(m.gpioGet(hal, gpioPins), 0xffffffffu);

    regs.set(0x52008, 0);
    // Level 0 sets the pin's bit, since gpioSet inverts on the target. The masked call below
    // stores its value as given: 0x1 under mask 0x3 sets bit 0 and clears bit 1.
    EXPECT_EQ(m.gpioSet(hal, 1, 0), 1u);
    EXPECT_EQ(regs.peek(0x52008), 0x2u);
    EXPECT_EQ(m.gpioSetMasked(hal, 0x3, 0x1), 1u);
    EXPECT_EQ(regs.peek(0x52008), 0x1u);
    const size_t before = regs.writes().size();
    EXPECT_EQ(m.gpioSetIntr(hal, 1, 0), 0u);
    EXPECT_EQ(regs.writes().size(), before);
    EXPECT_EQ(hal->priv.gpioSet, qn3300GpioSet);
}

TEST_F(Gpio, TheRadioKillPinIsArmedForItsNextChange)
{
    qn3300HalState* s = qn3300(hal);
    s->radioKillGpioPin = 3;
    s->radioKillPolarity = 1;
    for (const auto& [level, armedLow] : {std::pair{0u, false}, std::pair{1u, true}}) {
        // The input level of pin 3 sits at bit 13. A low pin leaves the polarity bit clear, to
        // wait for high; a high pin sets it, to wait for low. Without this the interrupt would be
        // armed for the level already present.
        regs.set(0x4048, level << (10 + 3));
        regs.set(0x4050, 0);
        regs.set(0x404c, 0xff);
        regs.set(0x405c, 0xff);
        qn3300ResetAux(hal);
        // Pin 3's mode pair, bits 6-7, is cleared, which makes it an input.
        EXPECT_EQ(regs.peek(0x404c), 0x3fu);
        EXPECT_EQ(regs.peek(0x405c), 0x0fu);
        EXPECT_NE(regs.peek(0x4054) & 0x8000, 0u);
        EXPECT_NE(regs.peek(0x9800) & 0x2000, 0u);
        // At the polarity already, it waits for the opposite level.
        EXPECT_EQ(regs.peek(0x4050), armedLow ? 0x8u : 0u) << level;
        EXPECT_NE(regs.peek(0x4030) & 1u << 21, 0u);
    }
}

class Coex : public Gpio {
protected:
    // Pins 5, 6 and 8 are distinct, so a field holding the wrong one shows up. The isolation of 25
    // is what btCoexLevel reports later.
    void wire(uint8_t mode, uint32_t singleAntenna = 0)
    {
        const HalBtCoexInfo info{.module = 1, .mode = mode, .btActivePin = 5, .btPriorityPin = 6,
                                 .wlanActivePin = 8, .polarity = 1, .singleAntenna = singleAntenna,
                                 .isolation = 25, .spare = 0, .dutyCycle = 50, .period = 40};
        qn3300BtCoexSetInfo(hal, &info);
    }
};

TEST_F(Coex, ASchemeRowAndTheThresholdsBuildTheModeWords)
{
    wire(halBtCoexThreeWire);
    qn3300BtCoexSetQcuThresh(hal, 0x3);
    // The threshold is stored before the scheme row is applied, so the row must keep it: 0x14 is
    // cut to 4 and lands at bit 13.
    qn3300BtCoexSetQcuThresh(hal, 0x14);   // replaces the first, with its low nibble
    const HalBtCoexConfig row{{0x1a5, 1, 1, 2, 1, 1, 0x1d05, 1}};
    qn3300BtCoexConfig(hal, &row);
    qn3300BtCoexSetWeights(hal, 0x1234, 0xabcd);
    qn3300BtCoexSetBmissThresh(hal, 10);

    const qn3300HalState* s = qn3300(hal);
    // 0x1a5 is cut to its low byte, and 0x1d05 is split into 0x05 at bit 18 and 0x1d at bit 24.
    // The whole word is 0x1d169ba5.
    EXPECT_EQ(s->btModeWord, 0xa5u | 1u << 8 | 1u << 9 | 2u << 10 | 1u << 12 | 0x4u << 13 | 1u << 17 | 0x05u << 18 |
                                 0x1du << 24);
    EXPECT_EQ(s->btWeightWord, 0xabcd1234u);
    EXPECT_EQ(s->btModeWord2, 1u << 16 | 1u << 20 | 10u);
    EXPECT_EQ(s->btCoexLevel, 25);
}

TEST_F(Coex, EnableAndDisableProgramTheArbitrationAndTheWlanActivePin)
{
    wire(halBtCoexThreeWire, 1);
    const HalBtCoexConfig row{{0, 1, 1, 0, 0, 1, 0x1d05, 1}};
    qn3300BtCoexConfig(hal, &row);
    qn3300BtCoexSetParameter(hal, 0, 1);
    // Enabling clears this bit and disabling must put it back, as the second half checks.
    regs.set(0x80fc, 0x20000);
    EXPECT_EQ(qn3300BtCoexEnable(hal), 0u);
    EXPECT_EQ(regs.peek(0x8170), qn3300(hal)->btModeWord);
    EXPECT_EQ(regs.peek(0x817c), 1u << 16);
    EXPECT_EQ(writesTo(0x80e8), std::vector<uint32_t>{0});
    EXPECT_EQ(regs.peek(0x993c), 95u);
    EXPECT_EQ(regs.peek(0x80fc), 0u);
    EXPECT_EQ(regs.peek(0x8120), 0x100000u);
    EXPECT_EQ((regs.peek(0x4064) >> 10) & 0x1f, 4u);   // pin 8: three-wire signal
    EXPECT_EQ((regs.peek(0x404c) >> 16) & 3, 3u);
    EXPECT_EQ((regs.peek(0x4088) >> 10) & 3, 1u);     // pin 5
    EXPECT_EQ(qn3300(hal)->btCoexEnabled, 1u);

    // The pin is driven high first, so that disabling has to lower it as well as turn it back into
    // an input.
    regs.set(0x4048, 1u << 8);
    qn3300BtCoexDisable(hal);
    EXPECT_EQ(regs.peek(0x4048), 0u);
    EXPECT_EQ((regs.peek(0x404c) >> 16) & 3, 0u);
    EXPECT_EQ(regs.peek(0x80fc), 0x20000u);
    EXPECT_EQ(regs.peek(0x8120), 0u);
    EXPECT_EQ(regs.peek(0x8170), 0x1c00u);
    EXPECT_EQ(regs.peek(0x8174), 0u);
    EXPECT_EQ(regs.peek(0x817c), 0u);
    EXPECT_EQ(qn3300(hal)->btCoexEnabled, 0u);
}

TEST_F(Coex, TheResetProgramsTheWiringOfEachMode)
{
    qn3300InitBtCoex(hal);   // mode 0: nothing
    EXPECT_TRUE(regs.writes().empty());

    // Two-wire mode programs its wiring only while coexistence is enabled. Three-wire mode,
    // further down, does so even when it is not, and then leaves the disabled mode word 0x1c00
    // behind.
    wire(2);
    qn3300InitBtCoex(hal);   // two-wire, not enabled: nothing
    EXPECT_TRUE(regs.writes().empty());

    qn3300(hal)->btCoexEnabled = 1;
    // Bits 2 and 3 are set beforehand to show that the reset clears them while it sets bit 12.
    regs.set(0x4054, 0xc);
    qn3300InitBtCoex(hal);
    EXPECT_EQ(regs.peek(0x4054), 0x1000u);
    EXPECT_EQ(regs.peek(0x4058), 6u << 16);
    EXPECT_EQ((regs.peek(0x4064) >> 10) & 0x1f, 3u);   // pin 8: two-wire signal
    EXPECT_EQ(qn3300(hal)->btCoexEnabled, 1u);

    wire(halBtCoexThreeWire);
    qn3300(hal)->btCoexEnabled = 0;
    regs.set(0x4054, 0);
    qn3300InitBtCoex(hal);
    EXPECT_EQ(regs.peek(0x4054), 0x1400u);
    EXPECT_EQ(regs.peek(0x4058), 5u << 16 | 6u << 8);
    EXPECT_EQ(regs.peek(0x8170), 0x1c00u);   // and disabled
}

TEST_F(Coex, ThePowerCutParameterRecomputesTheTransmitPower)
{
    // A channel is tuned first, since the transmit power is recomputed when the parameter is
    // switched on. Parameter 1 is kept as bit 1 of the flags, hence 0x2.
    tune(hal, 2412, macchan::ofdm2GHz);
    qn3300BtCoexSetParameter(hal, 1, 1);
    EXPECT_EQ(qn3300(hal)->btCoexFlags, 0x2u);
    EXPECT_EQ(macDoubles.txPowerLimits.size(), 1u);
    qn3300BtCoexSetParameter(hal, 1, 0);
    EXPECT_EQ(qn3300(hal)->btCoexFlags, 0u);
}

TEST_F(Gpio, AntennaModesSwitchChainMasksOnlyOnTheChipsThatHaveThem)
{
    uint8_t tx = 7, rx = 7, changed = 0;
    // VC0 just records the mode; the masks and the changed flag stay as the caller set them.
    EXPECT_EQ(qn3300SetAntennaMode(hal, 2, nullptr, &tx, &rx, &changed), 1u);
    EXPECT_EQ(qn3300(hal)->antennaMode, 2u);
    EXPECT_EQ(changed, 0);

    for (const auto& [chains, secondTx] : {std::pair{uint8_t{7}, true}, std::pair{uint8_t{2}, false}}) {
        HalState* h = make(qnmac::V80);
        h->caps.txChainMask = chains;
        tx = 5, rx = 3, changed = 0;
        // The first switch saves the caller's masks, 5 and 3, and mode 0 brings them back at the
        // end. Each pass makes a new chip, so nothing saved carries over.
        qn3300SetAntennaMode(h, 1, nullptr, &tx, &rx, &changed);
        EXPECT_EQ(tx, 1);
        EXPECT_EQ(rx, 1);
        EXPECT_EQ(changed, 1);
        qn3300SetAntennaMode(h, 2, nullptr, &tx, &rx, &changed);
        EXPECT_EQ(rx, 2);
        EXPECT_EQ(tx, secondTx ? 2 : 1) << int{chains};
        // The flag is only ever raised by the calls seen here, so it is cleared by hand to show
        // that the unknown mode 9 changes nothing.
        changed = 0;
        qn3300SetAntennaMode(h, 9, nullptr, &tx, &rx, &changed);
        EXPECT_EQ(changed, 0);
        qn3300SetAntennaMode(h, 0, nullptr, &tx, &rx, &changed);
        EXPECT_EQ(tx, 5);   // the masks of the first call
        EXPECT_EQ(rx, 3);
        EXPECT_EQ(qn3300(h)->antennaMode, 0u);
    }
}

TEST_F(Gpio, LnaConfigurationsReadBackAsTheyWereSet)
{
    // The outer nibbles must survive: both configurations rewrite bits 4-27 and leave the f at
    // each end.
    regs.set(0x9964, 0xf000000f);
    regs.set(0xa208, 0);
    regs.set(0x99ac, 0x1000000);
    for (uint32_t mode : {0u, 1u}) {
        qn3300SetLnaConfig(hal, 0, mode);
        EXPECT_EQ(qn3300GetLnaConfig(hal, 0), static_cast<int32_t>(mode));
        qn3300SetLnaConfig(hal, 1, mode);
        EXPECT_EQ(qn3300GetLnaConfig(hal, 1), static_cast<int32_t>(mode));
    }
    EXPECT_EQ(regs.peek(0x9964), 0xf114444fu);
    EXPECT_EQ(regs.peek(0x99ac), 0u);
    qn3300SetLnaConfig(hal, 0, 2);
    qn3300SetLnaConfig(hal, 1, 2);
    EXPECT_EQ(regs.peek(0x9964), 0xf144141fu);
    EXPECT_EQ(regs.peek(0xa208), 1u << 13);
    // Mode 2 can be set but has no value to read back, so the getter answers -1 for both chains.
    EXPECT_EQ(qn3300GetLnaConfig(hal, 0), -1);
    EXPECT_EQ(qn3300GetLnaConfig(hal, 1), -1);
}

TEST_F(Gpio, AnAntennaConfigurationComesFromTheEepromWithinTheBandsCount)
{
    EXPECT_EQ(qn3300SelectAntennaConfig(hal, 0), uint32_t{HAL_EINVAL});   // no channel yet
    tune(hal, 5180, macchan::ofdm5GHz);
    // Byte 0 limits the index at 2 GHz and byte 1 at 5 GHz. With a table of two entries, index 2
    // passes the 5 GHz limit of 3 and fails in the lookup, while index 3 is past the limit itself.
    // At 2 GHz index 1 is refused although the table has it.
    qn3300(hal)->antennaBytes[0] = 1;
    qn3300(hal)->antennaBytes[1] = 3;
    antennaTableSize = 2;
    EXPECT_EQ(qn3300SelectAntennaConfig(hal, 1), uint32_t{HAL_OK});
    EXPECT_EQ(regs.peek(0x9964), 0x1001u);
    EXPECT_EQ(qn3300SelectAntennaConfig(hal, 2), uint32_t{HAL_EINVAL});   // the lookup fails
    EXPECT_EQ(qn3300SelectAntennaConfig(hal, 3), uint32_t{HAL_EINVAL});
    tune(hal, 2412, macchan::ofdm2GHz);
    EXPECT_EQ(qn3300SelectAntennaConfig(hal, 1), uint32_t{HAL_EINVAL});
    // One write in total: none of the refused selections touched the register.
    EXPECT_EQ(writesTo(0x9964).size(), 1u);
}

TEST_F(Gpio, TheAntennaCombiningFieldsKeepTheRestOf99ac)
{
    regs.set(0x99ac, 0xffffffff);
    // Two values are too wide on purpose: 0x6 is cut to two bits, giving 2, and 0x45 to six bits,
    // giving 5. The register ends as 0xf3ff8bff, and reading back returns the cut values.
    const HalAntComb set{.mainConfig = 0x6, .altConfig = 1, .fastDivBias = 0x45};
    qn3300SetAntDivConfig(hal, &set);
    EXPECT_EQ(regs.peek(0x99ac), ~(3u << 27 | 3u << 25 | 0x3fu << 9) | 2u << 27 | 1u << 25 | 5u << 9);
    HalAntComb back{};
    qn3300GetAntDivConfig(hal, &back);
    EXPECT_EQ(back.mainConfig, 2);
    EXPECT_EQ(back.altConfig, 1);
    EXPECT_EQ(back.fastDivBias, 5);
}

TEST_F(Gpio, TheBoardValueModeIsReappliedOnMac140Only)
{
    HalState* h140 = make(qnmac::V140);
    // Different frequencies identify the caller: 2437 alone in the list means that V140 reapplied
    // its board values and VC0 did not, though VC0 stored the mode.
    tune(h140, 2437, macchan::ofdm2GHz);
    tune(hal, 2412, macchan::ofdm2GHz);
    qn3300SetBoardValueMode(hal, 4);
    qn3300SetBoardValueMode(h140, 4);
    EXPECT_EQ(hal->boardValueMode, 4u);
    EXPECT_EQ(boardValueChannels, std::vector<uint32_t>{2437});
    qn3300RequestResetFixup(h140);
    EXPECT_EQ(h140->resetFixup, 1u);
}

} // namespace
} // namespace test
} // namespace zel
