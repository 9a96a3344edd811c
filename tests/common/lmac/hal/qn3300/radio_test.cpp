// The radio back end against the register file: synthesizer words, the RF bank
// images and the bank edit routine both families share.

#include <gtest/gtest.h>

#include "sim/kernel/bench.h"
#include "src/common/lmac/hal/helpers.h"
#include "src/common/lmac/hal/qn3300/eeprom.h"
#include "src/common/lmac/hal/qn3300/radio.h"
#include "tests/common/lmac/hal/qn3300/mac_rig.h"

namespace zel::test {
namespace {

constexpr uint32_t synthOld = 0x98dc;
constexpr uint32_t synthNew = 0x9874;

TEST(RfBuffer, EditsBitsAcrossRowsInTheirLane)
{
    struct Case {
        uint32_t value, bits, first, lane;
        std::vector<uint32_t> before, after;
    };
    const Case cases[] = {
        // One bit: bit 5 of row 0.
        {1, 1, 6, 0, {0, 0}, {0x20, 0}},
        // 3 bits 0b110 go out reversed (0b011) from bit 7 of row 0 into row 1.
        {0b110, 3, 8, 0, {0, 0}, {0x80, 0x01}},
        // The other bits of the lane, and the other lanes, stay.
        {0, 4, 3, 1, {0xffffffff, 0xffffffff}, {0xffffc3ff, 0xffffffff}},
        // Bits past the image are dropped.
        {0xff, 8, 13, 0, {0, 0}, {0, 0xf0}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> image = c.before;
        qn2200ModifyRfBuffer(image, c.value, c.bits, c.first, c.lane);
        EXPECT_EQ(image, c.after) << c.first;
    }
}

class Radio : public MacBench {
protected:
    HalState* attach(uint32_t macVersion)
    {
        HalState* hal = chip(macVersion);
        uint32_t status = 0;
        EXPECT_TRUE(qn3300RadioAttach(hal, &status));
        return hal;
    }
    uint32_t tuneOld(HalState* hal, uint16_t f)
    {
        HalChannel* record = tune(hal, f, f < 4800 ? macchan::cck2GHz : macchan::ofdm5GHz);
        hal->channels.current = nullptr;
        const size_t before = writesTo(synthOld).size();
        const bool ok = qn3300(hal)->radioOps.setChannel(hal, record);
        EXPECT_EQ(hal->channels.current, ok ? record : nullptr);
        return writesTo(synthOld).size() > before ? writesTo(synthOld).back() : 0;
    }
};

TEST_F(Radio, OlderChipsTuneWithABitReversedChannelWord)
{
    HalState* c0c = attach(qnmac::V0C);
    HalState* c40 = attach(qnmac::V40);
    ASSERT_EQ(qn3300(c0c)->radioOps.setChannel, &qn3300RadioSetChannel);
    // 2412: channel 44, even; 2484: channel 52 from the odd base, and the
    // channel-14 bit.
    EXPECT_EQ(tuneOld(c0c, 2412), 0x0d21u);
    EXPECT_EQ(regs.peek(0xa204) & 0x10, 0u);
    EXPECT_EQ(tuneOld(c0c, 2484), 0x0b23u);
    EXPECT_EQ(regs.peek(0xa204) & 0x10, 0x10u);
    // 5180 in 20 MHz steps, with the reference each chip needs; 4920 lies below
    // them and takes 10 MHz steps.
    EXPECT_EQ(tuneOld(c40, 5180), 0x322du);
    EXPECT_EQ(tuneOld(c0c, 5180), 0x3229u);
    EXPECT_EQ(tuneOld(c0c, 4920), 0x1829u);
    EXPECT_EQ(tuneOld(c0c, 5172), 0u);   // not on the 5 MHz raster
    EXPECT_EQ(qn3300(c0c)->retuneMark, 0xffff);
}

TEST_F(Radio, NewerChipsTuneWithAFractionalWordAndKeepItsTopBits)
{
    HalState* hal = attach(qnmac::V80);
    ASSERT_EQ(qn3300(hal)->radioOps.setChannel, &qn3300RadioSetChannel2);
    regs.set(synthNew, 0xc0000000);
    regs.set(0x7868, 0xf0000123);
    HalChannel* a4915 = tune(hal, 4915, macchan::ofdm5GHz);
    ASSERT_TRUE(qn3300RadioSetChannel2(hal, a4915));
    EXPECT_EQ(regs.peek(synthNew), 0xc0000000u | 1u << 28 | 0xa3d555u);
    EXPECT_EQ(regs.peek(0x7868), 0x08000123u);
    HalChannel* a5170 = tune(hal, 5170, macchan::ofdm5GHz);
    const size_t writes7868 = writesTo(0x7868).size();
    ASSERT_TRUE(qn3300RadioSetChannel2(hal, a5170));
    // n = 517: its low nine bits at 17, the rest at 10; reference 2.
    EXPECT_EQ(regs.peek(synthNew), 0xc0000000u | 2u << 26 | 5u << 17 | 1u << 10);
    EXPECT_EQ(writesTo(0x7868).size(), writes7868);
    HalChannel* g2412 = tune(hal, 2412, macchan::ofdm2GHz);
    ASSERT_TRUE(qn3300RadioSetChannel2(hal, g2412));
    EXPECT_EQ(regs.peek(synthNew), 0xc0000000u | 1u << 29 | 1u << 28 | 0xa0ccccu);
}

// Small bank arrays of the test's own: every row a register of its own, the
// value columns numbered so that each write shows where it came from.
constexpr uint32_t bank0[] = {0x9000, 0x01, 0x9004, 0x02};
constexpr uint32_t bank1[] = {0x9010, 0x11};
constexpr uint32_t bank2[] = {0x9020, 0x21};
constexpr uint32_t bank3[] = {0x9030, 0x31, 0x32};
constexpr uint32_t bank6[] = {0x9060, 0x61, 0x62, 0x9060, 0x63, 0x64, 0x9060, 0x65, 0x66};
constexpr uint32_t bank6Big[32 * 3] = {};
constexpr uint32_t bank7[] = {0x9070, 0x71};

class Banks : public Radio {
protected:
    HalState* hal = nullptr;
    void SetUp() override
    {
        Radio::SetUp();
        hal = chip(qnmac::V0D);
        HalIniArray* a = qn3300(hal)->iniArrays;
        a[qnini::Bank0] = {bank0, 2, 2};
        a[qnini::Bank1] = {bank1, 1, 2};
        a[qnini::Bank2] = {bank2, 1, 2};
        a[qnini::Bank3] = {bank3, 1, 3};
        a[qnini::Bank6Registers] = {bank6, 3, 3};
        a[qnini::Bank6Values] = {bank6, 3, 3};
        a[qnini::Bank7] = {bank7, 1, 2};
        uint32_t status = 0;
        ASSERT_TRUE(qn3300RadioAttach(hal, &status));
    }
};

TEST_F(Banks, EachBankGoesOutWholeInItsOrder)
{
    HalChannel* record = tune(hal, 5180, macchan::ofdm5GHz);
    ASSERT_TRUE(qn3300RadioSetBanks(hal, record, 1));
    const auto batches = regs.batches();
    ASSERT_EQ(batches.size(), 6u);
    auto values = [](const std::vector<zelsim::Registers::Write>& batch) {
        std::vector<uint32_t> v;
        for (const auto& w : batch)
            v.push_back(w.value);
        return v;
    };
    EXPECT_EQ(values(batches[0]), (std::vector<uint32_t>{0x01, 0x02}));
    EXPECT_EQ(values(batches[3]), (std::vector<uint32_t>{0x31}));
    EXPECT_EQ(values(batches[4]), (std::vector<uint32_t>{0x61, 0x63, 0x65}));
    EXPECT_EQ(values(batches[5]), (std::vector<uint32_t>{0x71}));
}

TEST_F(Banks, NewerChipsHaveNoBanks)
{
    HalState* newer = attach(qnmac::V140);
    HalChannel* record = tune(newer, 5180, macchan::ofdm5GHz);
    EXPECT_TRUE(qn3300RadioSetBanks(newer, record, 1));
    EXPECT_TRUE(regs.writes().empty());
    EXPECT_EQ(qn3300(newer)->bankWork[0], nullptr);
}

TEST_F(Banks, TheEepromFieldsGoIntoBankSix)
{
    HalState* big = chip(qnmac::V0D);
    HalIniArray* a = qn3300(big)->iniArrays;
    a[qnini::Bank6Registers] = a[qnini::Bank6Values] = {bank6Big, 32, 3};
    uint32_t status = 0;
    ASSERT_TRUE(qn3300RadioAttach(big, &status));
    macDoubles.eepromParams = {{qnparam::MinorVersion, 2}, {qnparam::Param12, 0b001}, {qnparam::Param13, 0b100}};
    HalChannel* record = tune(big, 2412, macchan::ofdm2GHz);
    ASSERT_TRUE(qn3300RadioSetBanks(big, record, 2));
    // Parameter 12 reversed (0b100) at bits 197-199, parameter 13 (0b001) at 194-196:
    // bit 199 is bit 6 of row 24, bit 194 bit 1 of row 24.
    std::vector<uint32_t> expected(32, 0);
    expected[24] = 0x40 | 0x02;
    const auto batches = regs.batches();
    ASSERT_EQ(batches.size(), 1u);   // the other banks are empty here
    std::vector<uint32_t> written;
    for (const auto& w : batches[0])
        written.push_back(w.value);
    EXPECT_EQ(written, expected);
}

TEST_F(Banks, AFailedAllocationLeavesNothingBehind)
{
    HalState* other = chip(qnmac::V0C);
    qn3300(other)->iniArrays[qnini::Bank0] = {bank0, 2, 2};
    zelsim::failNth(zelsim::Fault::Allocation, 3);
    uint32_t status = 0;
    EXPECT_FALSE(qn3300RadioAttach(other, &status));
    EXPECT_EQ(status, uint32_t{HAL_ENOMEM});
    for (uint32_t* words : qn3300(other)->bankWork)
        EXPECT_EQ(words, nullptr);
}

TEST_F(Banks, TheAntennaBankSetsItsBitsInACopy)
{
    HalState* big = chip(qnmac::V0C);
    HalIniArray* a = qn3300(big)->iniArrays;
    a[qnini::Bank6Registers] = a[qnini::Bank6Values] = {bank6Big, 32, 3};
    uint32_t status = 0;
    ASSERT_TRUE(qn3300RadioAttach(big, &status));
    qn3300HalState* s = qn3300(big);
    s->antennaMode = 1;
    s->antennaWords[0] = 1;   // mode 1 takes the complement of its low bit
    HalChannel* record = tune(big, 5180, macchan::ofdm5GHz);
    ASSERT_TRUE(qn3300RadioSetBanks(big, record, 1));
    regs = {};
    ASSERT_TRUE(qn3300RadioSetAntennaBank(big, record));
    EXPECT_EQ(writesTo(0x98d8), (std::vector<uint32_t>{0x50, 0x53}));
    // Bits 189-193, 222 and 245-247.
    std::vector<uint32_t> expected(32, 0);
    expected[23] = 0xf0;
    expected[24] = 0x01;
    expected[27] = 0x20;
    expected[30] = 0x70;
    std::vector<uint32_t> written;
    for (const auto& w : regs.writes())
        if (w.address != 0x98d8)
            written.push_back(w.value);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(s->bankWork[5][23], 0u);   // the bank's own image is kept

    s->antennaMode = 0;
    regs = {};
    ASSERT_TRUE(qn3300RadioSetAntennaBank(big, record));
    EXPECT_TRUE(regs.writes().empty());
}

} // namespace
} // namespace zel::test
