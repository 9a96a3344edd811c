// The older family's reset, fast channel change and calibration, judged by the
// register traffic on the bench's older-family chip.

#include <gtest/gtest.h>

#include "src/common/lmac/hal/qn2200/reset.h"
#include "tests/common/lmac/hal/qn2200/older_board.h"

namespace zel::test {
namespace {

class Reset : public OlderBoard {
protected:
    void up(uint32_t mac, uint8_t radio = 0x51)
    {
        ASSERT_NE(attach(mac, 2, radio), nullptr) << status;
        giveChannels();
        giveCalibration();
        mark();
    }
    bool wrote(uint32_t address) const { return !writesTo(address).empty(); }
};

TEST_F(Reset, AFullResetProgramsTheChannel)
{
    up(7);
    ASSERT_EQ(reset(olderchan::g2412), 1u) << status;
    // The DMA stopped, so the reset leaves the bus alone.
    EXPECT_EQ(writesTo(0x4000).front(), 0x3u) << "the chip is reset first";
    EXPECT_EQ(writesTo(0x987c), std::vector<uint32_t>{0xeb});
    EXPECT_EQ(writesTo(0xa200), std::vector<uint32_t>{0xe}) << "2.4 GHz OFDM on the newer clock group";
    EXPECT_TRUE(wrote(0x989c)) << "the synthesizer";
    EXPECT_TRUE(wrote(0x9934) && wrote(0xa238)) << "the rate powers";
    EXPECT_NE(writesTo(0x9920).back() & 0x10000, 0u) << "the IQ calibration started";
    EXPECT_EQ(s->iqState, Qn2200Iq::Running);
    EXPECT_EQ(regs.peek(0x00a0), 0x80965u);
    ASSERT_NE(hal->channels.current, nullptr);
    EXPECT_EQ(hal->channels.current->frequency, 2412);
    EXPECT_EQ(lastChannel.channelFlags, 0xc0u);
}

TEST_F(Reset, AFullResetWithFastChangeAllowedKeepsTheTsfRunning)
{
    const auto tsfRowsWritten = [this] {
        unsigned n = 0;
        for (uint32_t reg = 0x8024; reg <= 0x8038; reg += 4)
            n += static_cast<unsigned>(writesTo(reg).size());
        for (uint32_t reg = 0x80d4; reg <= 0x80dc; reg += 4)
            n += static_cast<unsigned>(writesTo(reg).size());
        return n;
    };
    up(7);
    ASSERT_EQ(reset(olderchan::g2412, 8), 1u) << status;
    EXPECT_EQ(tsfRowsWritten(), 0u);
    mark();
    ASSERT_EQ(reset(olderchan::g2412), 1u) << status;
    EXPECT_EQ(tsfRowsWritten(), 9u);
}

TEST_F(Reset, AFastChangeRetunesWithoutAChipReset)
{
    up(7);
    ASSERT_EQ(reset(olderchan::g2412), 1u);
    mark();
    ASSERT_EQ(reset(olderchan::g2437, 8), 1u) << status;
    EXPECT_TRUE(writesTo(0x4000).empty());
    EXPECT_EQ(writesTo(0x997c), (std::vector<uint32_t>{1, 0}));
    EXPECT_TRUE(wrote(0x989c));
    EXPECT_EQ(hal->channels.current->frequency, 2437);
    EXPECT_EQ(s->aniCurrent->frequency, 2437) << "the noise immunity of the new channel";

    // A chip outside the fast-change group resets in full.
    regs = {};
    zel_hal_detach(hal);
    up(14, 0xa2);
    ASSERT_EQ(reset(olderchan::g2412), 1u);
    mark();
    ASSERT_EQ(reset(olderchan::g2437, 8), 1u) << status;
    EXPECT_FALSE(writesTo(0x4000).empty());
}

// A fast change waits for nothing: with a frame still queued, or to a channel of
// another mode, the chip is reset in full.
TEST_F(Reset, AFastChangeNeedsAnIdleChipAndTheSameMode)
{
    constexpr uint32_t queueStatus0 = 0x0a00;
    up(7);
    ASSERT_EQ(reset(olderchan::g2412), 1u);
    regs.set(queueStatus0, 1);
    mark();
    ASSERT_EQ(reset(olderchan::g2437, 8), 1u) << status;
    EXPECT_FALSE(writesTo(0x4000).empty()) << "a queued frame";
    regs.set(queueStatus0, 0);

    mark();
    ASSERT_EQ(reset(olderchan::b2484, 8), 1u) << status;
    EXPECT_FALSE(writesTo(0x4000).empty()) << "OFDM to CCK";
    EXPECT_EQ(writesTo(0xa200), std::vector<uint32_t>{0xb}) << "2.4 GHz CCK";
    EXPECT_EQ(hal->channels.current->frequency, 2484);
}

// What the chip held before a full reset is written back after it: the default
// antenna, the GPIO configuration and outputs, the station-id bits and the bus
// configuration bits the reset keeps.
TEST_F(Reset, KeepsWhatTheChipHeldAcrossTheReset)
{
    up(7);
    regs.set(0x8058, 2);
    regs.set(0x4014, 0x1234);
    regs.set(0x4018, 0x5);
    regs.set(0x8004, (1u << 21) | (1u << 25) | (1u << 22));
    regs.set(0x4010, regs.peek(0x4010) | 0x20);
    ASSERT_EQ(reset(olderchan::g2412), 1u) << status;
    EXPECT_EQ(regs.peek(0x8058), 2u);
    EXPECT_EQ(regs.peek(0x4014), 0x1234u);
    EXPECT_EQ(regs.peek(0x4018), 0x5u);
    EXPECT_EQ(regs.peek(0x8004) & ((1u << 21) | (1u << 25) | (1u << 22)), (1u << 21) | (1u << 25))
        << "only the kept bits";
    EXPECT_NE(regs.peek(0x4010) & 0x20, 0u);
    // A chip that held no antenna gets the first.
    regs.set(0x8058, 0);
    ASSERT_EQ(reset(olderchan::g2412), 1u) << status;
    EXPECT_EQ(regs.peek(0x8058), 1u);
}

// The periodic calibration takes the noise floor the chip measured for the
// channel and starts the next measurement; a reading above the EEPROM's
// threshold marks the channel as loud for the caller and starts none.
TEST_F(Reset, ThePeriodicCalibrationTakesTheNoiseFloorOrMarksALoudChannel)
{
    constexpr uint32_t agcControl = 0x9860;
    constexpr uint32_t agcNoise = 0x9864;
    const auto reading = [](int32_t dbm) { return (static_cast<uint32_t>(dbm) & 0x1ff) << 19; };
    up(7);
    s->eeprom.noiseFloorThresh[qn2200ModeG] = -60;
    ASSERT_EQ(reset(olderchan::g2412), 1u) << status;
    HalChannelSummary c = olderchan::g2412;
    uint32_t done = 0;

    regs.set(agcControl, 0);
    regs.set(agcNoise, reading(-95));
    mark();
    ASSERT_EQ(halPerCalibration(hal, &c, 1, 0, &done), 1u);
    EXPECT_EQ(hal->channels.current->calibratedNoiseFloor, -95);
    ASSERT_FALSE(writesTo(agcControl).empty());
    EXPECT_NE(writesTo(agcControl).back() & 0x2, 0u) << "the next measurement";
    EXPECT_EQ(c.channelFlags & halchan::Interference, 0u);

    // A measurement still running is left alone.
    regs.set(agcControl, 0x2);
    regs.set(agcNoise, reading(-70));
    ASSERT_EQ(halPerCalibration(hal, &c, 1, 0, &done), 1u);
    EXPECT_EQ(hal->channels.current->calibratedNoiseFloor, -95);

    regs.set(agcControl, 0);
    regs.set(agcNoise, reading(-40));
    mark();
    ASSERT_EQ(halPerCalibration(hal, &c, 1, 0, &done), 1u);
    EXPECT_NE(c.channelFlags & halchan::Interference, 0u);
    EXPECT_EQ(hal->channels.current->channelFlags & halchan::Interference, 0u) << "handed to the caller";
    EXPECT_EQ(hal->channels.current->calibratedNoiseFloor, 0);
    EXPECT_TRUE(writesTo(agcControl).empty());
}

TEST_F(Reset, TheNoiseFloorReadBeforeAChangeGoesToTheChannelItWasReadOn)
{
    up(7);
    ASSERT_EQ(reset(olderchan::g2412), 1u);
    HalChannel* before = hal->channels.current;
    regs.set(0x9860, 0);
    regs.set(0x9864, (0x200u - 90u) << 19);   // -90
    ASSERT_EQ(reset(olderchan::g2437, 8), 1u) << status;
    EXPECT_EQ(before->calibratedNoiseFloor, -90);
    EXPECT_EQ(hal->channels.current->calibratedNoiseFloor, 0);
}

TEST_F(Reset, Mac14RunsACckChannelAsOfdmAndHandsItBackAsCck)
{
    up(14, 0xa2);
    ASSERT_EQ(reset(olderchan::b2484), 1u) << status;
    EXPECT_EQ(writesTo(0xa200), std::vector<uint32_t>{0xe}) << "programmed as 2.4 GHz OFDM";
    EXPECT_EQ(lastChannel.channelFlags & 0xe0, 0xa0u);
    EXPECT_EQ(hal->channels.current->channelFlags & 0xe0, 0xa0u);
}

TEST_F(Reset, RefusesChannelsAndModesItCannotRun)
{
    up(7);
    EXPECT_EQ(reset({.frequency = 2412, .channelFlags = 0x1c0}), 0u);
    EXPECT_EQ(status, HAL_EINVAL);
    EXPECT_EQ(reset({.frequency = 2412, .channelFlags = 0xe0}), 0u);
    EXPECT_EQ(status, HAL_EINVAL);
    EXPECT_EQ(reset({.frequency = 2422, .channelFlags = 0xc0}), 0u) << "not in the channel list";
    EXPECT_EQ(status, HAL_EINVAL);
    HalChannelSummary c = olderchan::g2412;
    EXPECT_EQ(halReset(hal, static_cast<HalOpMode>(3), &c, 0, 1, 1, 0, 0, &status), 0u);
    EXPECT_EQ(status, HAL_EINVAL);
    EXPECT_TRUE(writesTo(0x4000).empty());
}

TEST_F(Reset, TheIqCalibrationTakesOnlyTheLowByteOfTheNegatedCorrelation)
{
    up(7);
    ASSERT_EQ(reset(olderchan::g2412), 1u);
    regs.set(0x9920, regs.peek(0x9920) & ~0x10000u);   // measured
    regs.set(0x9c10, 0x8000);
    regs.set(0x9c14, 0x4000);
    regs.set(0x9c18, 0x100);
    HalChannelSummary c = olderchan::g2412;
    uint32_t done = 0;
    ASSERT_EQ(halPerCalibration(hal, &c, 1, 0, &done), 1u);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(s->iqState, Qn2200Iq::Done);
    EXPECT_EQ(s->iqI, 0) << "-0x100 has a zero low byte";
    // qDenom = 0x4000 >> 7 = 128; 0x8000 / 128 - 128 = 128, clamped to 15.
    EXPECT_EQ(s->iqQ, 15);
    EXPECT_EQ(regs.peek(0x9920) & 0xfff, 15u | 0x800u);
}

TEST_F(Reset, ASpurBelowTheFirstBinMarksOnlyTheBinsThatExist)
{
    up(7);
    HalChannel* record = &hal->channels.records[3];
    ASSERT_EQ(record->frequency, 5180);
    // 87 hundred-kHz steps below the channel: the masks start three bins before bin 0.
    s->eeprom.spurChannels[0][0] = (5180 - 4900) * 10 - 87;
    s->eeprom.spurChannels[1][0] = 0x8000;
    qn2200SpurMitigate(hal, record);
    EXPECT_EQ(regs.peek(0x9980), 1u);
    EXPECT_EQ(regs.peek(0x9900), 1u << 2);
    EXPECT_NE(regs.peek(0x9920) & 0x70000000, 0u);
    // f = (-87 << 17) / 25 = -456130; its coarse part f >> 10 is -446, not the truncated -445.
    constexpr int32_t f = -456130;
    constexpr int32_t d = -446;
    EXPECT_EQ(regs.peek(0x99a0),
              ((static_cast<uint32_t>(d) & 0x3ff) | 0x400) << 20 | (static_cast<uint32_t>(f) & 0xfffff));
}

TEST_F(Reset, DisableAndPhyDisableResetTheChip)
{
    up(7);
    EXPECT_EQ(halPhyDisable(hal), 1u);
    EXPECT_EQ(writesTo(0x4000), std::vector<uint32_t>{2});
    mark();
    EXPECT_EQ(halDisable(hal), 1u);
    EXPECT_EQ(writesTo(0x4000), std::vector<uint32_t>{0x3});
    // A chip whose DMA does not stop is reset with its bus.
    regs.set(0x0840, 1);
    mark();
    EXPECT_EQ(halDisable(hal), 1u);
    EXPECT_EQ(writesTo(0x4000), std::vector<uint32_t>{0x13});
}

} // namespace
} // namespace zel::test
