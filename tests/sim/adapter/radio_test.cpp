// The adapter's radio takes its channel from the synthesizer and baseband mode
// words the host writes, and from nothing else.

#include <gtest/gtest.h>

#include "sim/adapter/adapter.h"
#include "sim/kernel/bench_fixture.h"

namespace zelsim {
namespace {

using air::Channel;

struct TuneCase {
    const char* name;
    uint32_t synthesizer;
    uint32_t mode;
    std::optional<Channel> channel;
};

void PrintTo(const TuneCase& c, std::ostream* out) { *out << c.name; }

// The words worked out by hand from the synthesizer's steps: 2.4 GHz in 1/15 MHz
// scaled by 2^16; 5 GHz in 20 or 10 MHz steps, or 1/15 MHz scaled by 2^15.
constexpr uint32_t mode20 = 0x3c0;
constexpr uint32_t mode40Above = 0x3c0 | 0x4 | 0x10;
constexpr uint32_t mode40Below = 0x3c0 | 0x4;
const TuneCase tuneCases[] = {
    {"Channel1", 0x30a0cccc, mode20, Channel{2412}},
    {"Channel6", 0x30a27777, mode20, Channel{2437}},
    {"Channel14", 0x30a59999, mode20, Channel{2484}},
    {"Channel36", 0x0e060000, mode20, Channel{5180}},
    {"Channel149", 0x10bf8000, mode20, Channel{5745}},
    {"Channel100", 0x0e260000, mode20, Channel{5500}},
    {"TenMegahertzStep", 0x080a0400, mode20, Channel{5170}},
    {"FractionalFiveGigahertz", 0x10a3d555, mode20, Channel{4915}},
    {"Pair36Above", 0x080e0400, mode40Above, Channel{5180, air::width40, true}},
    {"Pair40Below", 0x080e0400, mode40Below, Channel{5200, air::width40, false}},
    // The kept top bits do not change the channel.
    {"KeptBits", 0xc0000000 | 0x30a27777, mode20, Channel{2437}},
    // Words that name no channel: nothing, an integer 2.4 GHz divider, a divider off the band.
    {"Nothing", 0, mode20, std::nullopt},
    {"IntegerTwoGigahertz", 0x20a27777, mode20, std::nullopt},
    {"OffTheBand", 0x30000010, mode20, std::nullopt},
    {"NoReference", 0x02060000, mode20, std::nullopt},
};

class RadioTuning : public BenchTest, public ::testing::WithParamInterface<TuneCase> {};

TEST_P(RadioTuning, TheChannelIsTheOneTheWordsName)
{
    const TuneCase& c = GetParam();
    Registers& registers = adapter(0).registers();
    registers.write(chip::basebandMode, c.mode);
    registers.write(chip::synthesizer, c.synthesizer);
    EXPECT_EQ(adapter(0).tunedChannel(), c.channel);
    if (c.channel) {
        ASSERT_FALSE(adapter(0).tunings().empty());
        EXPECT_EQ(adapter(0).tunings().back().channel, c.channel);
    }
}

INSTANTIATE_TEST_SUITE_P(Words, RadioTuning, ::testing::ValuesIn(tuneCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only a change of channel is a tuning; writes of other registers are not looked at.
TEST(RadioTunings, RecordEachChangeOnce)
{
    reset(1);
    Registers& registers = adapter(0).registers();
    registers.write(chip::synthesizer, 0x30a0cccc);
    registers.write(chip::synthesizer, 0x30a0cccc);
    registers.write(chip::receiveFilter, 0x17);
    registers.write(chip::synthesizer, 0x30a27777);
    ASSERT_EQ(adapter(0).tunings().size(), 2u);
    EXPECT_EQ(adapter(0).tunings()[0].channel, Channel{2412});
    EXPECT_EQ(adapter(0).tunings()[1].channel, Channel{2437});
    // The radio hears nothing while no image runs on the target.
    EXPECT_EQ(adapter(0).radioCounts().heard, 0u);
    reset(1);
}

} // namespace
} // namespace zelsim
