// The qn3300 initialisation arrays and per-channel baseband registers.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "sim/kernel/bench_fixture.h"
#include "src/common/lmac/hal/qn3300/baseband.h"
#include "src/common/lmac/hal/qn3300/reset.h"
#include "tests/common/lmac/hal/qn3300/reset_rig.h"

namespace zel::test {
namespace {

using namespace rigchan;

// Drives the chip's initialisation code against a rig that logs register traffic, then compares
// the log with expected values. A test picks a chip by MAC version and revision, adjusts the HAL
// state if the case needs it, runs one entry point and reads back what was written. Array tests go
// through a helper that first looks up the channel's record, because the array code takes both the
// caller's summary and that record. Table-driven tests build a new rig for each row, so one chip's
// writes don't count towards the next.
class QnBaseband : public zelsim::BenchTest {
protected:
    ResetRig& chip(uint32_t macVersion, uint16_t revision = 1)
    {
        // The new rig is constructed before the assignment destroys the old one, and references
        // from an earlier call dangle afterwards.
        rig_ = std::make_unique<ResetRig>(macVersion, revision);
        return *rig_;
    }
    void TearDown() override
    {
        // The rig goes first, while the bench it was built on still stands.
        rig_.reset();
        BenchTest::TearDown();
    }
    // Takes the channel by value so that constants such as g2437 can be passed while the HAL gets
    // a writable copy.
    uint32_t processIni(ResetRig& r, HalChannelSummary channel)
    {
        HalChannel* record = qn3300CheckChannel(r.hal, &channel);
        // EXPECT, since gtest's ASSERT macros need a function returning void; a null record is
        // therefore reported but still passed on.
        EXPECT_NE(record, nullptr);
        return qn3300ProcessIni(r.hal, &channel, record, 0);
    }
    std::unique_ptr<ResetRig> rig_;
};

TEST_F(QnBaseband, ModeWithoutColumnIsRefusedBeforeAnyWrite)
{
    ResetRig& r = chip(0x80);
    // Taken after the rig is built, so set-up traffic is excluded. The channel lookup falls inside
    // the counted span and must not touch a register either.
    const size_t before = r.regs.accesses().size();
    EXPECT_EQ(processIni(r, a5220Dr), HAL_EINVAL);
    EXPECT_EQ(r.regs.accesses().size(), before);
}

TEST_F(QnBaseband, ConverterArrayOnlyAfterAChipReset)
{
    struct Case {
        uint32_t mac;
        uint16_t revision;
        uint32_t chipResetFlag;
        uint8_t rxMask;
        bool window;                    // 0x9830 opened and closed around the converter array
        uint32_t rxChains;              // what 0x99a4 gets
    };
    // The receive mask normally comes through unchanged, as 3 does on 0x80; 0x0c after a chip
    // reset, and 0x40 with mask 5, expect 7 instead.
    const Case cases[] = {
        {0x0c, 1, 0, 3, false, 3},
        {0x0c, 1, 1, 3, true, 7},
        {0x40, 1, 1, 5, true, 7},
        {0x80, 1, 1, 3, true, 3},
        {0x80, 1, 0, 3, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mac << " flag " << c.chipResetFlag);
        ResetRig& r = chip(c.mac, c.revision);
        r.state->chipResetFlag = c.chipResetFlag;
        r.state->resetRxChainMask = c.rxMask;
        ASSERT_EQ(processIni(r, g2437), HAL_OK);
        // The arrays may write the register later on; the window comes first.
        std::vector<uint32_t> window = r.writesTo(0x9830);
        // Trims to two entries but never grows: a plain resize(2) would pad a lone 1 with a zero
        // and make an unclosed window look closed.
        window.resize(std::min<size_t>(window.size(), 2));
        EXPECT_EQ(window == (std::vector<uint32_t>{1, 0}), c.window);
        // Comparing the whole vector also demands exactly one write.
        EXPECT_EQ(r.writesTo(0x99a4), (std::vector<uint32_t>{c.rxChains}));
        EXPECT_EQ(r.writesTo(0xa39c), (std::vector<uint32_t>{c.rxChains}));
    }
}

TEST_F(QnBaseband, EarlyConverterRowGoesOutAsZero)
{
    ResetRig& r = chip(0x0c, 1);
    r.state->chipResetFlag = 1;
    const HalIniArray& converter = r.state->iniArrays[qnini::Converter];
    // Rows lie flat as address and value pairs, so row 31 sits at indexes 62 and 63.
    const uint32_t reg = converter.rows[31 * 2];
    const uint32_t value = converter.rows[31 * 2 + 1];
    // A row already holding zero would prove nothing.
    ASSERT_NE(value, 0u);
    ASSERT_EQ(processIni(r, g2437), HAL_OK);
    // Row 31 is the only zero the converter run carries, and the array keeps its value.
    std::vector<uint32_t> window;
    bool inWindow = false;
    // Writes of 0x9830 itself only switch collection on (1) or off (any other value); what lies
    // between them is the converter run.
    for (const auto& w : r.regs.writes()) {
        if (w.address == 0x9830) {
            inWindow = w.value == 1;
            continue;
        }
        if (inWindow)
            window.push_back(w.value);
    }
    // One write per row, and a guard for the indexing below.
    ASSERT_EQ(window.size(), converter.rowCount);
    EXPECT_EQ(window[31], 0u);
    EXPECT_EQ(window[30], converter.rows[30 * 2 + 1]);
    EXPECT_EQ(converter.rows[31 * 2], reg);
    EXPECT_EQ(converter.rows[31 * 2 + 1], value);
}

TEST_F(QnBaseband, Channel14On140TakesItsOwnBandArray)
{
    for (const HalChannelSummary& channel : {g2484, g2462}) {
        ResetRig& r = chip(0x140);
        const HalIniArray& wanted = r.state->iniArrays[channel.frequency == 2484 ? qnini::Channel14 : qnini::OtherChannels];
        ASSERT_EQ(processIni(r, channel), HAL_OK);
        // The last write to a register counts, so another array may set the same one earlier.
        for (uint32_t row = 0; row < wanted.rowCount; ++row)
            EXPECT_EQ(r.writesTo(wanted.rows[row * 2]).back(), wanted.rows[row * 2 + 1]) << channel.frequency;
    }
}

TEST_F(QnBaseband, PowerTablesTakeTheChannelsLimitsInHalfDb)
{
    ResetRig& r = chip(0x80);
    r.hal->caps.txPowerLimit = 80;
    ASSERT_EQ(processIni(r, g2437), HAL_OK);
    // The configured 80 arrives capped at 63.
    EXPECT_EQ(rig.lastPowerLimit, 63);
    // The rig's records allow 20 dBm with a 6 dBi antenna.
    EXPECT_EQ(rig.lastRegulatoryMax, 40);
    EXPECT_EQ(rig.lastAntennaReduction, 12);
}

TEST_F(QnBaseband, PllByChipAndChannel)
{
    struct Case {
        uint32_t mac;
        uint16_t revision;
        const HalChannelSummary* channel;
        uint32_t halfRate;
        uint32_t pll;
    };
    // The flag bits show up in the result: 0x4000 turns 0xeb into 0x1eb on 0x0d, while on 0x40 the
    // flags 0x4000 and 0x8000 give 0x5458 and 0x9458, both over 0x1458. On 0x80, revision 1
    // expects 0x2850, twice revision 0's 0x1428.
    const Case cases[] = {
        {0x0c, 0, nullptr, 0, 0xeb},     {0x0d, 0, &g2437, 0, 0xeb},       {0x0d, 0, &g2437, 0x4000, 0x1eb},
        {0x14, 0, &a5180Ht40, 0, 0x1450}, {0x40, 0, &g2437, 0x4000, 0x5458}, {0x40, 0, &g2437, 0x8000, 0x9458},
        {0x80, 1, &a5180Ht40, 0, 0x2850}, {0x80, 0, &a5180Ht40, 0, 0x1428}, {0x140, 0, &g2437, 0, 0x142c},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mac << " " << c.pll);
        ResetRig& r = chip(c.mac, c.revision);
        HalChannelSummary channel = c.channel != nullptr ? *c.channel : HalChannelSummary{};
        channel.channelFlags |= c.halfRate;
        // The first row passes null, so the PLL must also be set up without a channel.
        qn3300InitPll(r.hal, c.channel != nullptr ? &channel : nullptr);
        EXPECT_EQ(r.writesTo(0x7014), (std::vector<uint32_t>{c.pll}));
        EXPECT_EQ(r.writesTo(0x7048), (std::vector<uint32_t>{2}));
        EXPECT_EQ(r.writesTo(0x50040).size(), c.mac == 0x140 ? 1u : 0u);
    }
}

TEST_F(QnBaseband, ChannelCentersAndDeltaSlope)
{
    ResetRig& r = chip(0x80);
    struct Case {
        uint32_t flags;
        uint32_t spacing;
        HalChannelCenters centers;
    };
    // With 0x40080 the synthesiser sits 10 MHz below the control channel. The extension centre is
    // another 10 MHz down, or 15 with spacing 1: 2427 - 15 = 2412. 0x20080 mirrors the first case
    // upwards.
    const Case cases[] = {
        {0xc0, 0, {2437, 2437, 2437}},
        {0x40080, 0, {2427, 2437, 2417}},
        {0x40080, 1, {2427, 2437, 2412}},
        {0x20080, 0, {2447, 2437, 2457}},
    };
    for (const Case& c : cases) {
        HalChannel channel{};
        channel.frequency = 2437;
        channel.channelFlags = c.flags;
        r.state->extSpacing = c.spacing;
        HalChannelCenters out{};
        qn3300GetChannelCenters(r.hal, &channel, &out);
        EXPECT_EQ(out.synthCenter, c.centers.synthCenter) << c.flags;
        EXPECT_EQ(out.controlCenter, c.centers.controlCenter) << c.flags;
        EXPECT_EQ(out.extensionCenter, c.centers.extensionCenter) << c.flags;
    }
    // 0x64000000 / 2412 = 695,573: top bit 19, so 695,589 >> 5 and exponent 3.
    uint32_t mantissa = 0;
    uint32_t exponent = 0;
    // The added 16 is half of 32, so the shift rounds to nearest: 695,573 / 32 is about 21,736.7,
    // which plain truncation would make 21,736.
    qn3300CoefMantExp(695'573, &mantissa, &exponent);
    EXPECT_EQ(mantissa, 21'737u);
    EXPECT_EQ(exponent, 3u);
    // Presetting the low 17 bits shows which ones survive: bits 13 to 16 are replaced by the
    // exponent, bits 0 to 12 must stay set, and the mantissa goes in from bit 17.
    r.regs.set(0x9814, 0x1ffff);
    HalChannel channel{};
    channel.frequency = 2412;
    channel.channelFlags = 0xc0;
    qn3300SetDeltaSlope(r.hal, &channel);
    EXPECT_EQ(r.regs.peek(0x9814), (21'737u << 17) | (0x1ffffu & ~0x1e000u) | 3u << 13);
}

} // namespace
} // namespace zel::test
