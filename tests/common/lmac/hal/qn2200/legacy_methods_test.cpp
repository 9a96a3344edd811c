// The older family's GPIO, key-cache, interrupt, beacon-timer, LED and timing
// methods on the bench's register file.

#include <gtest/gtest.h>

#include "src/common/lmac/hal/beacon_state.h"
#include "src/common/lmac/hal/key_val.h"
#include "src/common/lmac/hal/qn2200/eeprom.h"
#include "src/common/lmac/hal/qn2200/gpio.h"
#include "src/common/lmac/hal/qn2200/interrupt.h"
#include "src/common/lmac/hal/qn2200/key_cache.h"
#include "src/common/lmac/hal/qn2200/mac.h"
#include "src/common/lmac/hal/qn2200/state.h"
#include "src/common/lmac/hal/qn2200/timer.h"
#include "tests/common/lmac/hal/qn3300/mac_rig.h"

namespace zel::test {
namespace {

// These tests build the state by hand instead of attaching, so a method finds just what SetUp
// stores: version, cache size, defaults and three callbacks. `hal` and `s` point into one
// allocation, and freeing it through `hal` relies on `head` being its first member.
class Legacy : public MacBench {
protected:
    HalState* hal = nullptr;
    qn2200HalState* s = nullptr;
    void SetUp() override
    {
        MacBench::SetUp();
        s = static_cast<qn2200HalState*>(zel_hal_malloc(nullptr, sizeof(qn2200HalState)));
        hal = &s->head;
        hal->regChannel = reinterpret_cast<WmiContext*>(&wmiHandle);
        hal->familyIdent.macVersion = qn2mac::V7;
        hal->familyIdent.macRevision = 2;
        hal->caps.keyCacheSize = 128;
        s->staIdDefaults = 0x8000000;   // split MIC entries
        s->slotTime = s->timeoutLo = s->timeoutHi = qn2200Unset;
        hal->priv.gpioCfgInput = qn2200GpioCfgInput;
        hal->priv.gpioGet = qn2200GpioGet;
        hal->priv.gpioSetIntr = qn2200GpioSetIntr;
    }
    void TearDown() override
    {
        zel_hal_free(hal);
        MacBench::TearDown();
    }
};

TEST_F(Legacy, GpioPinsPastTheSixthAreRefusedAndWriteNothing)
{
    regs.set(0x4014, 0);
    // Six pins exist, 0 to 5, so 6 is the first refused. The getter answers all ones for it, since
    // 0 and 1 are both real pin levels.
    for (const uint32_t pin : {6u, 7u}) {
        EXPECT_EQ(qn2200GpioCfgOutput(hal, pin, 0), 0u);
        EXPECT_EQ(qn2200GpioCfgInput(hal, pin), 0u);
        EXPECT_EQ(qn2200GpioSetIntr(hal, pin, 1), 0u);
        EXPECT_EQ(qn2200GpioGet(hal, pin), 0xffffffffu);
    }
    EXPECT_TRUE(writesTo(0x4014).empty());
    EXPECT_EQ(qn2200GpioCfgOutput(hal, 1, 1), 0u) << "output type other than 0";
    EXPECT_EQ(qn2200GpioCfgOutput(hal, 5, 0), 1u);
    // Each pin has two configuration bits, so pin 5 owns bits 10 and 11: 3 << 10 = 0xc00.
    EXPECT_EQ(regs.peek(0x4014), 3u << 10);

    // All six inputs read high here, so the 0 for pin 4 comes from the refusal and not from the
    // pin's level.
    regs.set(0x401c, 0x3f);
    EXPECT_EQ(qn2200GpioGet(hal, 4), 0u) << "pin 4 is not readable";
    EXPECT_EQ(qn2200GpioGet(hal, 5), 1u);
    qn2200GpioSetIntr(hal, 5, 1);
    // The mask leaves out bits 10 and 11, still set by the output configuration above. The rest
    // must be 0xd000 | 0x10000 = 0x1d000, with pin number 5 in bits 12 to 14.
    EXPECT_EQ(regs.peek(0x4014) & 0x1f000, (5u | 8u) << 12 | 0x10000);
    EXPECT_EQ(s->interruptMask, 0x1000000u);
}

TEST_F(Legacy, TkipKeysNeedTheirMicEntryInsideTheCache)
{
    HalKeyVal tkip{.type = HalCipher::Tkip, .length = 16};
    // The MIC entry sits 64 above the key entry. For 100 that is 164, past the 128 entries, so the
    // key must be refused before its type word is touched; for 10 it is 74, which fits.
    EXPECT_EQ(qn2200SetKeyCacheEntry(hal, 100, &tkip, nullptr, 0), 0u);
    EXPECT_TRUE(writesTo(0x8800 + 32 * 100 + 0x14).empty());
    EXPECT_EQ(qn2200SetKeyCacheEntry(hal, 10, &tkip, nullptr, 0), 1u);
    EXPECT_EQ(regs.peek(0x8800 + 32 * 10 + 0x14), 4u);
    EXPECT_EQ(regs.peek(0x8800 + 32 * 74 + 0x14), 7u);

    // A TKIP type read back at entry 100 clears the entry but reaches no entry 164.
    regs.set(0x8800 + 32 * 100 + 0x14, 4);
    EXPECT_EQ(qn2200ResetKeyCacheEntry(hal, 100), 1u);
    EXPECT_EQ(regs.peek(0x8800 + 32 * 100 + 0x14), 7u);
    EXPECT_TRUE(writesTo(0x8800 + 32 * 164).empty());
    // Entry numbers run from 0 to 127, so the cache size itself is the first one refused.
    EXPECT_EQ(qn2200ResetKeyCacheEntry(hal, 128), 0u);
}

TEST_F(Legacy, WepKeyTypesAndAddressesFollowTheKeyAndTheGroupBit)
{
    HalKeyVal wep{.type = HalCipher::Wep, .length = 13};
    // Byte i holds i + 1, so a register value shows which key bytes reached it.
    for (uint8_t i = 0; i < 16; ++i)
        wep.key[i] = static_cast<uint8_t>(i + 1);
    // The lowest bit of the first octet marks a group address, which must leave 0x8000 clear in
    // the entry's last word. With a null address that word is exactly 0x8000.
    const uint8_t group[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01};
    EXPECT_EQ(qn2200SetKeyCacheEntry(hal, 3, &wep, group, 0), 1u);
    const uint32_t e = 0x8800 + 32 * 3;
    EXPECT_EQ(regs.peek(e + 0x14), 1u);
    // The word at 0x10 takes key bytes 12 to 15, lowest first. A 13-byte key has just byte 12
    // there, so bytes 13 to 15 of the array must be masked out; with 16 bytes the word is
    // 0x100f0e0d.
    EXPECT_EQ(regs.peek(e + 0x10), 13u) << "only byte 12";
    EXPECT_EQ(regs.peek(e + 0x1c) & 0x8000, 0u);
    wep.length = 16;
    EXPECT_EQ(qn2200SetKeyCacheEntry(hal, 3, &wep, nullptr, 0), 1u);
    EXPECT_EQ(regs.peek(e + 0x14), 3u);
    EXPECT_EQ(regs.peek(e + 0x10), 0x100f0e0du);
    EXPECT_EQ(regs.peek(e + 0x1c), 0x8000u);
    // The shortest WEP key has 5 bytes, so 4 is refused.
    wep.length = 4;
    EXPECT_EQ(qn2200SetKeyCacheEntry(hal, 3, &wep, nullptr, 0), 0u);
}

TEST_F(Legacy, PendingInterruptsFoldTheQueueCausesAndAGoneDeviceReportsNone)
{
    uint32_t m = 0;
    regs.set(0x00c0, 0x40);
    regs.set(0x00c4, 0x3);
    regs.set(0x00c8, 0x10000);
    EXPECT_EQ(qn2200GetPendingInterrupts(hal, &m), 1u);
    EXPECT_EQ(m, 0x40u);
    // Both queue-cause registers are merged into one mask in the state: 0x3 | 0x10000 = 0x10003.
    // The caller's word carries the primary cause alone.
    EXPECT_EQ(s->txIntrQueueMask, 0x10003u);
    // A read from a device that has gone gives all ones. That must not pass for every cause at
    // once, and `m`, still 0x40 from the first call, has to be cleared.
    regs.set(0x00c0, 0xffffffff);
    EXPECT_EQ(qn2200GetPendingInterrupts(hal, &m), 0u);
    EXPECT_EQ(m, 0u);
}

TEST_F(Legacy, BeaconTimersPlaceTheTimOffsetAfterItsHeader)
{
    // The register wants the offset four bytes further on: 10 becomes 14. Zero stays 0 and does
    // not become 4.
    for (const auto& [tim, field] : {std::pair{0, 0u}, std::pair{10, 14u}}) {
        HalBeaconState b{.nextTbtt = 100, .nextDtim = 300, .interval = 100, .dtimPeriod = 300,
                         .timOffset = static_cast<uint16_t>(tim)};
        qn2200SetStaBeaconTimers(hal, &b);
        EXPECT_EQ((regs.peek(0x8020) >> 16) & 0x7f, field);
        EXPECT_EQ(regs.peek(0x8020) & 0xffff, 100u);
    }
}

TEST_F(Legacy, LedStateOutsideTheTableWritesNothing)
{
    regs.set(0x4010, 0);
    qn2200SetLedState(hal, 7);
    // The largest value checks that the bound holds for the whole unsigned range and not just for
    // the next few states.
    qn2200SetLedState(hal, 0xffffffff);
    EXPECT_TRUE(writesTo(0x4010).empty());
    qn2200SetLedState(hal, 5);
    EXPECT_EQ(regs.peek(0x4010), 2u << 5);
}

TEST_F(Legacy, TimingValuesOutOfRangeAreRefusedAndForgotten)
{
    // Slot time 6 is the smallest value accepted, and a refused value leaves the field at the
    // unset marker.
    EXPECT_EQ(qn2200SetSlotTime(hal, 5), 0u);
    EXPECT_EQ(s->slotTime, qn2200Unset);
    EXPECT_EQ(qn2200SetSlotTime(hal, 6), 1u);
    EXPECT_EQ(s->slotTime, 6u);
    // This method reports refusal with a status code, where the setters around it return 0.
    EXPECT_EQ(qn2200SetIndexedEnable(hal, 128, 1), uint32_t{HAL_EINVAL});
    EXPECT_TRUE(writesTo(0x0400).empty());
    EXPECT_EQ(qn2200SetTimeoutLo(hal, 1'000'000), 0u);
    EXPECT_EQ(s->timeoutLo, qn2200Unset);
}

TEST_F(Legacy, EepromChannelBinsByVersion)
{
    struct Case {
        uint16_t version;
        uint16_t bin;
        bool is5GHz;
        uint16_t mhz;
    };
    // The version changes the formula. Bin 62 is 4800 + 5 * 62 = 5110 from 0x3003 on, but 5720
    // before; bin 112 is 2300 + 112 or 2400 + 112. Bin 255 comes back unchanged instead of as
    // 6075, so callers can still recognise it.
    constexpr Case cases[] = {{0x3002, 62, true, 5720},  {0x3002, 63, true, 5725}, {0x3003, 62, true, 5110},
                              {0x3003, 112, false, 2412}, {0x3002, 112, false, 2512}, {0x4000, 255, true, 255}};
    for (const Case& c : cases)
        EXPECT_EQ(c.is5GHz ? qn2200Bin5GHz(c.version, c.bin) : qn2200Bin2GHz(c.version, c.bin), c.mhz)
            << c.version << " bin " << c.bin;
}

} // namespace
} // namespace zel::test
