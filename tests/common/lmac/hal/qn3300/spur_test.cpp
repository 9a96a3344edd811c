// Spur mitigation against the register file: which spur is chosen, and the
// descriptor and mask values it programs.

#include <gtest/gtest.h>

#include <vector>

#include "src/common/lmac/hal/qn3300/spur.h"
#include "tests/common/lmac/hal/qn3300/mac_rig.h"

namespace zel::test {
namespace {

// The EEPROM's spur entries of the second variant: 100 kHz steps above the band base.
std::vector<uint16_t> eepromSpurs;

uint16_t spurSource(HalState* hal, uint32_t index, uint32_t is2GHz)
{
    const HalParamCopy& p = hal->params;
    if (p.spurMode == 1)
        return is2GHz != 0 ? p.spur2GHz[index] : p.spur5GHz[index];
    if (p.spurMode == 2)
        return index < eepromSpurs.size() ? eepromSpurs[index] : halSpurNone;
    return halSpurNone;
}

class Spur : public MacBench {
protected:
    HalState* make(uint32_t mac)
    {
        HalState* hal = chip(mac);
        hal->priv.getSpurChannel = spurSource;
        hal->params.spurMode = 0;
        for (unsigned i = 0; i < halSpurEntriesPerBand; ++i)
            hal->params.spur2GHz[i] = hal->params.spur5GHz[i] = halSpurNone;
        return hal;
    }
    void SetUp() override
    {
        MacBench::SetUp();
        eepromSpurs.clear();
    }
};

constexpr uint32_t descriptorFor2GHz(int32_t bin)
{
    return 0x40000000u | (static_cast<uint32_t>(bin * 2048 / 440) & 0x3ff) << 20 |
           (static_cast<uint32_t>(bin * 524288 / 100) & 0xfffff);
}

TEST_F(Spur, NoSpurModeWritesNothing)
{
    HalState* hal = make(qnmac::V40);
    const HalChannelSummary channel{.frequency = 2412, .channelFlags = halchan::Band2GHz | halchan::Ofdm};
    qn3300SpurMitigate(hal, &channel);
    EXPECT_TRUE(regs.writes().empty());
}

TEST_F(Spur, TheFirstSpurWithinReachIsNotched)
{
    HalState* hal = make(qnmac::V40);
    const uint16_t list[] = {24200, 24450};
    qn3300SetSpurFrequencies(hal, 1, 2, list);
    for (const uint16_t frequency : {2412, 2437}) {
        regs = {};
        const HalChannelSummary channel{.frequency = frequency, .channelFlags = halchan::Band2GHz | halchan::Ofdm};
        qn3300SpurMitigate(hal, &channel);
        // Both channels find a spur 8 MHz above: 24200 for 2412, 24450 for 2437.
        EXPECT_EQ(regs.writesTo(0x99a0), (std::vector<uint32_t>{descriptorFor2GHz(80)})) << frequency;
        EXPECT_EQ(regs.peek(0x9920) & 0xf0000000, 0xf0000000u);
        EXPECT_EQ(regs.peek(0x994c), 0x3ffff28u);
    }
    regs = {};
    const HalChannelSummary far{.frequency = 2462, .channelFlags = halchan::Band2GHz | halchan::Ofdm};
    qn3300SpurMitigate(hal, &far);
    EXPECT_TRUE(regs.writes().empty());
}

TEST_F(Spur, TheFirstVariantPlacesTheEepromsEntriesAboveTheBandBase)
{
    HalState* hal = make(qnmac::V40);
    hal->params.spurMode = 2;
    eepromSpurs = {1200};   // 2420 MHz
    const HalChannelSummary channel{.frequency = 2412, .channelFlags = halchan::Band2GHz | halchan::Ofdm};
    qn3300SpurMitigate(hal, &channel);
    EXPECT_EQ(regs.writesTo(0x99a0), (std::vector<uint32_t>{descriptorFor2GHz(80)}));
}

TEST_F(Spur, MaskBoundsAreStrict)
{
    // A spur 2.5 MHz above 2412: the centre of mask bit 7 of 0xa3b0, with its
    // neighbours exactly one bin width away.
    HalState* hal = make(qnmac::V40);
    const uint16_t list[] = {24145};
    qn3300SetSpurFrequencies(hal, 1, 1, list);
    const HalChannelSummary channel{.frequency = 2412, .channelFlags = halchan::Band2GHz | halchan::Ofdm};
    qn3300SpurMitigate(hal, &channel);
    EXPECT_EQ(regs.writesTo(0xa3b0), (std::vector<uint32_t>{0x80}));
    EXPECT_EQ(regs.writesTo(0x99d4), (std::vector<uint32_t>{0x80}));
    for (const uint32_t reg : {0x9980u, 0x9984u, 0xa3b4u, 0x9998u})
        EXPECT_EQ(regs.writesTo(reg), (std::vector<uint32_t>{0})) << std::hex << reg;
    // The Viterbi mask keeps only the element at the spur: positive element 8.
    EXPECT_EQ(regs.writesTo(0x9988), (std::vector<uint32_t>{0x4000}));
    EXPECT_EQ(regs.writesTo(0xa3b8), (std::vector<uint32_t>{0x4000}));
    for (const uint32_t reg : {0x9900u, 0x9904u, 0x9908u, 0x990cu, 0x998cu, 0x9990u, 0x9994u})
        EXPECT_EQ(regs.writesTo(reg), (std::vector<uint32_t>{0})) << std::hex << reg;
}

TEST_F(Spur, TheDriverListKeepsFiveInRangeValuesABand)
{
    HalState* hal = make(qnmac::V40);
    const uint16_t list[] = {30000, 20000, 24100, 24200, 24300, 24400, 24500, 24600, 51000, 59999};
    qn3300SetSpurFrequencies(hal, 1, 10, list);
    uint32_t mode = 0;
    uint16_t back[10];
    qn3300GetSpurFrequencies(hal, &mode, 10, back);
    EXPECT_EQ(mode, 1u);
    // Memory order: the 5 GHz and the 2.4 GHz entry of each pair in turn.
    EXPECT_EQ(std::vector<uint16_t>(back, back + 10),
              (std::vector<uint16_t>{51000, 24100, 24200, 24300, 24400, 24500, 0, 0, 0, 0}));
}

TEST_F(Spur, TheSecondVariantReachesFurtherOnFortyMegahertzChannels)
{
    struct Case {
        uint32_t flags;
        uint16_t spurMhz;
        bool notched;
        uint32_t subchannel;
    };
    constexpr Case cases[] = {
        {halchan::Band5GHz | halchan::Ht40Above, 5195, true, 0},
        {halchan::Band5GHz | halchan::Ht40Above, 5165, true, 1},
        {halchan::Band5GHz | halchan::Ht20, 5195, false, 0},
        {halchan::Band5GHz | halchan::Ht20, 5189, true, 0},
    };
    for (const Case& c : cases) {
        regs = {};
        HalState* hal = make(qnmac::V80);
        hal->params.spurMode = 1;   // the driver's list, which these chips pass over
        eepromSpurs = {halSpurNone, static_cast<uint16_t>((c.spurMhz - 4900) * 10)};
        regs.set(0xa22c, 0xff);
        // The bench's centres are the channel's own frequency.
        HalChannel record{.frequency = 5180, .channelFlags = c.flags};
        const HalChannelSummary channel{.frequency = 5180, .channelFlags = c.flags};
        qn3300SpurMitigate2(hal, &channel, &record);
        EXPECT_EQ(hal->params.spurMode, 1u);
        EXPECT_EQ(regs.peek(0xa22c), 0xbfu);
        EXPECT_EQ(!regs.writesTo(0x99a0).empty(), c.notched) << c.spurMhz << " " << std::hex << c.flags;
        if (c.notched) {
            EXPECT_EQ(regs.writesTo(0x99c0), (std::vector<uint32_t>{c.subchannel << 28}));
        }
    }
}

} // namespace
} // namespace zel::test
