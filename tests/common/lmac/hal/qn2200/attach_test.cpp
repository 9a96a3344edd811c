// The older family's attach by device id on an older-family chip of the bench:
// chip and radio checks, the EEPROM checks, the back end each chip gets, the
// capability block, the SerDes words, and a detach that leaves nothing behind.

#include <gtest/gtest.h>

#include <cstring>

#include "src/common/lmac/hal/qn2200/attach.h"
#include "src/common/lmac/hal/qn2200/rf.h"
#include "tests/common/lmac/hal/qn2200/older_board.h"

namespace zel::test {
namespace {

using Attach = OlderBoard;

TEST_F(Attach, AcceptsTheFamilysChipsAndRefusesTheRest)
{
    // For MAC 5 and 7 the revision decides: with the same radio, 1 is refused and 2 attaches. MAC
    // 11 and 3 are refused with that radio too.
    struct Case {
        uint32_t mac, revision;
        // The high digit is the radio's class and the low digit its revision, so 0x34 is class
        // 0x30 at revision 4.
        uint8_t radio;
        uint32_t status;   // 0: attached
    } cases[] = {
        {5, 1, 0x51, HAL_ENOTSUPP}, {7, 1, 0x51, HAL_ENOTSUPP}, {5, 2, 0x51, 0}, {7, 2, 0x51, 0},
        {9, 0, 0x62, 0},           {10, 1, 0x62, 0},          {14, 0, 0xa2, 0}, {15, 3, 0xa2, 0},
        {11, 2, 0x51, HAL_ENOTSUPP}, {3, 4, 0x51, HAL_ENOTSUPP},
        // A radio of class 0x30 below revision 5 serves only MAC 9 and 0x0a.
        {7, 2, 0x34, HAL_ENOTSUPP}, {9, 0, 0x34, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "MAC " << c.mac << " revision " << c.revision);
        // Each case starts from fresh registers, so nothing the previous chip left there can
        // influence the next attach.
        regs = {};
        HalState* attached = attach(c.mac, c.revision, c.radio);
        EXPECT_EQ(attached != nullptr, c.status == 0);
        if (attached == nullptr) {
            EXPECT_EQ(status, c.status);
            continue;
        }
        EXPECT_EQ(hal->magic, halMagicQn2200);
        EXPECT_EQ(hal->ident.macVersion, c.mac);
        zel_hal_detach(hal);
        // The detach ends the state's life, so the fixture's pointer must not keep its address.
        hal = nullptr;
    }
}

TEST_F(Attach, EachChipGetsItsRadioBackEnd)
{
    // The back end shows in where its bank 7 begins.
    struct Case {
        uint32_t mac;
        uint8_t radio;
        uint32_t bank7Word;
        uint32_t bankBytes;
    } cases[] = {{7, 0x51, 30, 132}, {9, 0x62, 40, 172}, {14, 0xa2, 33, 144}, {14, 0x45, 43, 224}};
    // MAC 14 appears with two radios and gets two different layouts, so the MAC version alone does
    // not settle the back end.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "MAC " << c.mac << " radio " << int{c.radio});
        regs = {};
        ASSERT_NE(attach(c.mac, 2, c.radio), nullptr) << status;
        EXPECT_EQ(s->bankBytes, c.bankBytes);
        // The pointer difference counts elements of the bank buffer, whereas bankBytes is a size
        // in bytes, so the two columns are in different units.
        EXPECT_EQ(s->radio.bank(hal, 7) - s->bankBuffer, static_cast<ptrdiff_t>(c.bank7Word));
        // Bank 0 does not exist for these radios and must come back as null, not as the start of
        // the buffer.
        EXPECT_EQ(s->radio.bank(hal, 0), nullptr);
        zel_hal_detach(hal);
        hal = nullptr;
    }
}

TEST_F(Attach, TheEepromMustBeRecentWholeAndNamed)
{
    // Each case changes one property of the bench's default EEPROM, so the status that comes back
    // can be tied to that property.
    struct Case {
        zelsim::LegacyEeprom eeprom;
        uint32_t status;
    } cases[] = {
        {{.version = 0x3001}, HAL_EEVERSION},
        {{.badChecksum = true}, HAL_EEBADSUM},
        {{.sizeLow = 0x40, .sizeHigh = 1}, HAL_EEBADSUM},   // a size that ends before the image
        {{.mac = {0, 0, 0, 0, 0, 0}}, HAL_EEBADMAC},
        {{.mac = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}, HAL_EEBADMAC},
    };
    for (const Case& c : cases) {
        regs = {};
        // An attach that succeeds against expectation is recorded and released here, so the loop
        // can go on without losing the state when hal is set again.
        if (attach(7, 2, 0x51, c.eeprom) != nullptr) {
            ADD_FAILURE() << "attached";
            zel_hal_detach(hal);
            hal = nullptr;
        }
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(Attach, ReadsItsIdentityFromTheEeprom)
{
    ASSERT_NE(attach(7, 2, 0x51, {.regDomain = 0x3a}), nullptr);
    uint8_t mac[6] = {};
    halGetMacAddress(hal, mac);
    const uint8_t expected[6] = {0x00, 0x03, 0x7f, 0x22, 0x00, 0x13};
    EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
    EXPECT_EQ(hal->caps.regDomain, 0x3a);
    EXPECT_STREQ(reinterpret_cast<const char*>(hal->customerIdent), "BENCH-OLDER");
    EXPECT_TRUE(hal->caps.wirelessModes.all(HalMode::B | HalMode::G));
    EXPECT_TRUE(hal->caps.wirelessModes.none(HalMode::A));
    EXPECT_EQ(hal->caps.high2GHz, 2500) << "MAC 7 stops the 2.4 GHz band at 2500 MHz";
    EXPECT_EQ(hal->nominalNoiseFloor, -85);
}

TEST_F(Attach, ACustomerStringStoredBackwardsReadsForward)
{
    // Eleven bytes stored in reverse with 0xff in the twelfth.
    std::string stored = "REDLO-HCNEB";
    // The text has eleven characters, so this byte is the twelfth. A reader going backwards from
    // the end meets it first and has to leave it out of the name.
    stored.push_back('\xff');
    ASSERT_NE(attach(7, 2, 0x51, {.customer = stored}), nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(hal->customerIdent), "BENCH-OLDER");
}

TEST_F(Attach, ARegisterThatDoesNotHoldItsPatternFailsTheSelfTest)
{
    // Spoils a single pattern at a single address by one bit: 0x66666666 reads back as 0x66666667.
    // Other writes are left alone, so the self-test has to compare whole words and try this
    // pattern to notice.
    regs.onWrite([this](uint32_t address, uint32_t value) {
        if (address == 0x9820 && value == 0x66666666)
            regs.set(0x9820, 0x66666667);
    });
    EXPECT_EQ(attach(7, 2), nullptr);
    EXPECT_EQ(status, HAL_ESELFTEST);
}

TEST_F(Attach, SerdesWordsFollowTheBoardAndTheParameters)
{
    ASSERT_NE(attach(9, 0, 0x62), nullptr);
    // Both the state's flag and the parameter are set after the attach and before the call, which
    // then writes the restore sequence.
    s->pcieFlag = 1;
    hal->params.block.pcieRestore = 1;
    mark();
    halConfigPcieSerdes(hal, 1);
    const std::vector<uint32_t> restore = {0x9248fc00, 0x24924924, 0x28000039, 0x53160824, 0xe5980579,
                                           0x001dffff, 0x1aaabe40, 0xbe105554, 0x000e3007};
    // The nine words go one after another to the same address, so the whole sequence is compared;
    // the register itself would show only the last of them.
    EXPECT_EQ(writesTo(0x4080), restore);
    EXPECT_EQ(writesTo(0x407c), std::vector<uint32_t>{0xf});

    // A new mark is needed because the nine words just written would otherwise still count and the
    // emptiness check would fail.
    mark();
    hal->params.block.pciePowerSave = 2;
    halConfigPcieSerdes(hal, 0);
    EXPECT_TRUE(writesTo(0x4080).empty()) << "SerDes mode 2 leaves the SerDes alone";
}

TEST_F(Attach, StationIdCapabilitiesOutliveAReset)
{
    ASSERT_NE(attach(7, 2), nullptr);
    // The reset further down works on a channel and its calibration, so both are supplied before
    // it.
    giveChannels();
    giveCalibration();
    uint32_t value = 0;
    EXPECT_EQ(halGetCapability(hal, static_cast<HalCap>(2), 1, &value), HAL_OK) << "split MIC entries after attach";
    // Both settings change before the reset, so they survive only if the HAL keeps them in its
    // state and applies them again.
    ASSERT_EQ(halSetCapability(hal, static_cast<HalCap>(2), 0, 0, &status), 1u);
    ASSERT_EQ(halSetCapability(hal, HalCap::Id19, 0, 1, &status), 1u);
    ASSERT_EQ(reset(olderchan::g2412), 1u) << status;
    // Bit 27 clear matches capability 2 being switched off, and bit 31 set matches Id19 being
    // switched on.
    EXPECT_EQ(regs.peek(0x8004) & (1u << 27), 0u);
    EXPECT_NE(regs.peek(0x8004) & (1u << 31), 0u);
    // The query returned HAL_OK for this same sub id after the attach; now that the setting is off
    // it returns 1.
    EXPECT_EQ(halGetCapability(hal, static_cast<HalCap>(2), 1, &value), 1u);
    EXPECT_EQ(halGetCapability(hal, HalCap::Id19, 1, &value), HAL_OK);
    EXPECT_EQ(halGetCapability(hal, static_cast<HalCap>(26), 0, &value), HAL_OK);
    EXPECT_EQ(value, 0x3fu) << "the power limit word's first lane";
}

} // namespace
} // namespace zel::test
