// The transmit power ceiling and the signal-dependent power sets against the
// register file.

#include <gtest/gtest.h>

#include "src/common/lmac/hal/qn3300/tx_power.h"
#include "tests/common/lmac/hal/qn3300/mac_rig.h"

namespace zel::test {
namespace {

constexpr uint32_t ratePower[9] = {0x9934, 0x9938, 0xa234, 0xa238, 0xa38c, 0xa390, 0xa3cc, 0xa3d0, 0xa3d4};

class TxPower : public MacBench {
protected:
    HalState* hal = nullptr;
    void SetUp() override
    {
        MacBench::SetUp();
        hal = chip(qnmac::V140);
        hal->operatingMode = HalOpMode::Station;
        for (bool& enabled : hal->params.lowPowerTxFlags)
            enabled = true;
        // A saved block as the board values leave it: set k's words are 0x0k0k0k0k
        // plus the word's place, then 0x7838 and the 0x7828 and 0x782c triples.
        uint32_t* block = qn3300(hal)->savedPowerBlock;
        const uint32_t setBytes[3] = {0x0a0a0a0a, 0x14141414, 0x28282828};
        for (unsigned set = 0; set < 3; ++set)
            for (unsigned w = 0; w < 9; ++w)
                block[9 * set + w] = setBytes[set] + w;
        block[27] = 0x7838'0000;
        block[28] = 0x7828'000f;   // far: as read
        block[29] = 0x7828'000a;   // near
        block[30] = 0x7828'000b;   // middle
        block[31] = 0x782c'000f;
        block[32] = 0x782c'000a;
        block[33] = 0x782c'000b;
    }
    std::vector<uint32_t> rateWords()
    {
        std::vector<uint32_t> words;
        for (const uint32_t r : ratePower)
            words.push_back(regs.peek(r));
        return words;
    }
};

TEST_F(TxPower, TheLimitIsStoredAndAppliedToTheCurrentChannel)
{
    EXPECT_EQ(qn3300SetTxPowerLimit(hal, 0xffffffff, 0), 1u);
    EXPECT_EQ(hal->caps.txPowerLimit, 63);
    // Before the first reset there is no channel: only the ceiling is kept.
    EXPECT_TRUE(macDoubles.txPowerLimits.empty());

    tune(hal, 2412, macchan::ofdm2GHz);
    EXPECT_EQ(qn3300SetTxPowerLimit(hal, 30, 0), 1u);
    EXPECT_EQ(macDoubles.txPowerLimits, (std::vector<int16_t>{30}));
    macDoubles.txPowerOk = false;
    EXPECT_EQ(qn3300SetTxPowerLimit(hal, 40, 0), 0u);
    EXPECT_EQ(hal->caps.txPowerLimit, 40);
}

TEST_F(TxPower, TheBeaconSignalChoosesTheSet)
{
    struct Case {
        int32_t signal;
        bool nearEnabled;
        uint32_t firstWord;
        uint32_t analog7838;
        uint32_t analog7828;
    };
    for (const Case c : {Case{57, true, 0x0a0a0a0a, 0x7838'0002, 0x7828'000a},
                         Case{57, false, 0x14141414, 0x7838'0000, 0x7828'000b},
                         Case{37, true, 0x14141414, 0x7838'0000, 0x7828'000b},
                         Case{36, true, 0x28282828, 0x7838'0000, 0x7828'000f}}) {
        SCOPED_TRACE(c.signal);
        qn3300(hal)->txPowerSet = 0;
        hal->params.lowPowerTxFlags[1] = c.nearEnabled;
        qn3300SetTxPowerRegs(hal, c.signal);
        EXPECT_EQ(regs.peek(0x9934), c.firstWord);
        EXPECT_EQ(regs.peek(0xa3d4), c.firstWord + 8);
        EXPECT_EQ(regs.peek(0x7838), c.analog7838);
        EXPECT_EQ(regs.peek(0x7828), c.analog7828);
    }
}

TEST_F(TxPower, ASetIsWrittenOnceUntilAResetForgetsIt)
{
    qn3300SetTxPowerRegs(hal, 40);
    qn3300SetTxPowerRegs(hal, 45);
    EXPECT_EQ(writesTo(0x9934).size(), 1u);
    qn3300(hal)->txPowerSet = 0;   // as every full reset leaves it
    qn3300SetTxPowerRegs(hal, 45);
    EXPECT_EQ(writesTo(0x9934).size(), 2u);
}

TEST_F(TxPower, OnlyTheNewerChipsWriteAndOnlyInStationMode)
{
    HalState* older = chip(qnmac::V40);
    older->operatingMode = HalOpMode::Station;
    older->params.lowPowerTxFlags[0] = older->params.lowPowerTxFlags[3] = true;
    qn3300SetTxPowerRegs(older, 10);
    EXPECT_EQ(qn3300(older)->txPowerSet, 3);

    HalState* chip80 = chip(qnmac::V80);
    chip80->operatingMode = HalOpMode::Station;
    chip80->params.lowPowerTxFlags[0] = chip80->params.lowPowerTxFlags[3] = true;
    qn3300SetTxPowerRegs(chip80, 10);
    EXPECT_EQ(writesTo(0x9934).size(), 1u);
    EXPECT_TRUE(writesTo(0x7828).empty());   // analog values are MAC 0x140's

    hal->operatingMode = HalOpMode::Adhoc;
    qn3300SetTxPowerRegs(hal, 60);
    EXPECT_EQ(qn3300(hal)->txPowerSet, 0);
    EXPECT_EQ(writesTo(0x9934).size(), 1u);
}

TEST_F(TxPower, ALoweredLimitHoldsAcrossASetSwitch)
{
    tune(hal, 2412, macchan::ofdm2GHz);
    qn3300SetTxPowerRegs(hal, 60);
    ASSERT_EQ(qn3300SetTxPowerLimit(hal, 0x16, 0), 1u);
    qn3300SetTxPowerRegs(hal, 10);   // far: 0x28 a byte
    for (const uint32_t word : rateWords())
        for (unsigned b = 0; b < 4; ++b)
            EXPECT_LE((word >> (8 * b)) & 0x3f, 0x16u) << std::hex << word;
    // Bytes already below the ceiling keep their value.
    qn3300SetTxPowerRegs(hal, 60);
    EXPECT_EQ(regs.peek(0x9934), 0x0a0a0a0au);
}

} // namespace
} // namespace zel::test
