// Adaptive noise immunity against the register file: the command masks, the counter
// bases, the poll's budgets and the channel reset outside station modes.

#include <gtest/gtest.h>

#include "src/common/lmac/hal/node_stats.h"
#include "src/common/lmac/hal/qn3300/ani.h"
#include "src/common/lmac/hal/receive.h"
#include "tests/common/lmac/hal/qn3300/mac_rig.h"

namespace zel::test {
namespace {

constexpr uint32_t ofdmCounter = 0x812c;
constexpr uint32_t cckCounter = 0x8134;
// The counters overflow at 0xc00000, so a base is that value less the error budget: 500 for OFDM
// here, 200 for CCK below.
constexpr uint32_t ofdmBase = 0xbffe0c;
constexpr uint32_t cckBase = 0xbfff38;
constexpr uint32_t cycles = 0x80f8;
// Cycle counter ticks in one unit of listen time; a listen of 400 units moves the counter by
// 17,600,000.
constexpr uint32_t cyclesPerUnit = 44'000;

// Drives the poll by hand: ready() tunes a chip and selects its record, listen() sets the counters
// for a span of time, and poll() lets the code evaluate them. The first poll after ready() gives
// the later ones their starting point.
class Ani : public MacBench {
protected:
    // An attached chip tuned to a channel whose record the receive start chose.
    HalState* ready(uint32_t mac, uint32_t flags = halchan::Band2GHz | halchan::Ofdm, HalOpMode opMode = HalOpMode::Station)
    {
        HalState* hal = chip(mac);
        // Has to be set before qn3300AniAttach(), which takes the enable flag from the parameter
        // block.
        hal->params.block.enableAni = 1;
        // The mask decides which commands a chip accepts: 0x30 leaves first step and spur immunity
        // on V40, and 0xfd takes noise immunity away from V80 on.
        qn3300(hal)->aniCommandMask = mac == qnmac::V40 ? 0x30 : (mac < qnmac::V80 ? 0xff : 0xfd);
        for (auto& table : qn3300(hal)->aniLevels)
            for (int32_t& v : table)
                v = -60;
        qn3300AniAttach(hal);
        tune(hal, 2437, flags);
        // The mode and the channel must be in place before the channel reset, which chooses the
        // record and its starting levels from them.
        hal->operatingMode = opMode;
        regs.set(cycles, 1000);
        qn3300AniChannelReset(hal);
        return hal;
    }
    // Lets `units` of listen time pass with the counters showing these errors.
    void listen(uint32_t units, uint32_t ofdm, uint32_t cck)
    {
        // Time adds up over calls, but the error counts do not: they are set from the base, as
        // errors since the last load. The bases assume the default budgets, so a test with its own
        // budgets cannot use this.
        regs.set(cycles, regs.peek(cycles) + units * cyclesPerUnit);
        regs.set(ofdmCounter, ofdmBase + ofdm);
        regs.set(cckCounter, cckBase + cck);
    }
    // The signal strength is passed in 128ths, so the default stands for 20.
    void poll(HalState* hal, uint32_t rssiScaled = 20 * 128)
    {
        HalNodeStats stats{{rssiScaled, 0, 0, 0, 0}};
        HalChannelSummary channel{};
        qn3300AniPoll(hal, &stats, &channel);
    }
};

// A command is refused for one of three reasons: the mask leaves it out, the level is past its top
// (noise immunity takes 4 but not 5), or the command is unknown, as 64 is.
TEST_F(Ani, CommandsTheChipRefuses)
{
    struct Case {
        uint32_t mac;
        uint32_t command;
        uint32_t value;
        bool applied;
    };
    constexpr Case cases[] = {
        {qnmac::V40, qnani::NoiseImmunity, 1, false}, {qnmac::V40, qnani::OfdmWeakSignal, 1, false},
        {qnmac::V40, qnani::FirstStep, 1, true},      {qnmac::V40, qnani::SpurImmunity, 3, true},
        {qnmac::V80, qnani::NoiseImmunity, 1, false}, {qnmac::V80, qnani::CckWeakSignal, 1, true},
        {qnmac::V0D, qnani::NoiseImmunity, 4, true},  {qnmac::V0D, qnani::NoiseImmunity, 5, false},
        {qnmac::V0D, qnani::SpurImmunity, 8, false},  {qnmac::V0D, qnani::FirstStep, 3, false},
        {qnmac::VC0, qnani::NoiseImmunity, 1, false}, {qnmac::V0D, 64, 0, false},
    };
    for (const Case& c : cases) {
        HalState* hal = chip(c.mac);
        qn3300(hal)->aniCommandMask = c.mac == qnmac::V40 ? 0x30 : (c.mac < qnmac::V80 ? 0xff : 0xfd);
        // A refused command must not have written part of its registers, so the length of the
        // write log is compared and not just the result.
        const size_t before = regs.writes().size();
        EXPECT_EQ(qn3300AniControl(hal, c.command, c.value), c.applied) << std::hex << c.mac << " " << c.command;
        EXPECT_EQ(regs.writes().size() > before, c.applied);
    }
}

TEST_F(Ani, AttachLoadsTheCountersToOverflowAfterTheBudget)
{
    HalState* hal = chip(qnmac::VC0);
    qn3300AniAttach(hal);
    EXPECT_EQ(regs.writesTo(ofdmCounter), (std::vector<uint32_t>{ofdmBase}));
    EXPECT_EQ(regs.writesTo(cckCounter), (std::vector<uint32_t>{cckBase}));
    EXPECT_EQ(regs.peek(0x0040), 0u);
    EXPECT_EQ(regs.peek(0x816c), 0x2020000u);
    EXPECT_EQ(qn3300(hal)->aniFlags & 1, 0u);   // the parameter block left it off
    // Nothing is chosen yet, so a poll does nothing.
    regs = {};
    poll(hal);
    EXPECT_TRUE(regs.accesses().empty());
}

TEST_F(Ani, AQuietShortListenChangesNothing)
{
    HalState* hal = ready(qnmac::VC0);
    poll(hal);                  // the first reading only sets the counts' origin
    // Counted after the first poll, so that a further load can come only from the poll under test.
    const size_t loads = regs.writesTo(ofdmCounter).size();
    // The 100 OFDM errors stay under the raising limit of 400 x 500 / 1000 = 200, so the counters
    // are not reloaded and the 400 units remain in the record.
    listen(400, 100, 50);       // between the low and the high budget of 400 units
    poll(hal);
    EXPECT_EQ(regs.writesTo(ofdmCounter).size(), loads);
    const Qn3300AniRecord& r = *qn3300(hal)->aniCurrent;
    EXPECT_EQ(r.listenTime, 400u);
    EXPECT_EQ(r.noiseImmunityLevel, 0);
    EXPECT_EQ(r.ofdmErrors, 100u);
}

TEST_F(Ani, TooManyErrorsRaiseTheImmunityAndQuietLowersIt)
{
    HalState* hal = ready(qnmac::V0D);
    poll(hal);
    // The limit for 200 units is 200 x 500 / 1000 = 100 errors, and 150 exceed it.
    listen(200, 150, 0);        // above 200 x 500 / 1000
    poll(hal);
    Qn3300AniRecord& r = *qn3300(hal)->aniCurrent;
    EXPECT_EQ(r.noiseImmunityLevel, 1);
    EXPECT_EQ(qn3300(hal)->aniStats.noiseRaised, 1u);
    EXPECT_EQ(r.listenTime, 0u);            // restarted
    EXPECT_EQ(regs.writesTo(ofdmCounter).back(), ofdmBase);

    // A long quiet spell at a strong signal takes back the spur immunity first.
    listen(600, 0, 0);
    poll(hal, 50 * 128);
    // Down one step from 7, the highest level the command accepts. The noise immunity gained above
    // is kept, because a single poll takes back one thing at a time.
    EXPECT_EQ(r.spurImmunityLevel, 6);
    EXPECT_EQ(r.noiseImmunityLevel, 1);
}

TEST_F(Ani, ADisabledPollLeavesTheCountersAlone)
{
    HalState* hal = ready(qnmac::VC0);
    poll(hal);
    qn3300(hal)->aniFlags = 0;
    regs.set(ofdmCounter, 5);                 // cleared behind our back
    listen(600, 0, 0);
    // listen() has just put the counter back on its base, so the low value must be set again for
    // the poll to find it.
    regs.set(ofdmCounter, 5);
    const size_t before = regs.writes().size();
    poll(hal);
    EXPECT_EQ(regs.writes().size(), before);
    EXPECT_EQ(qn3300(hal)->aniCurrent->listenTime, 0u);
}

TEST_F(Ani, NegativeListenTimeRestarts)
{
    HalState* hal = ready(qnmac::VC0);
    poll(hal);
    listen(0, 0, 0);
    // No cycles have passed but 2 units of receive time have, so the listen time comes out as 0 -
    // 2 units. The poll counts that and reloads the counters once instead of using a negative
    // budget.
    regs.set(0x80f0, 2 * cyclesPerUnit);     // more receive than cycles
    const size_t loads = regs.writesTo(ofdmCounter).size();
    poll(hal);
    EXPECT_EQ(qn3300(hal)->aniStats.listenTimeNegative, 1u);
    EXPECT_EQ(regs.writesTo(ofdmCounter).size(), loads + 1);
}

// Sets up by hand instead of through ready(), since the error budgets must be in the parameter
// block before the attach copies them into the records.
TEST_F(Ani, OutsideStationModesTheReceiverIsMostSensitive)
{
    HalState* hal = chip(qnmac::VC0);
    hal->params.block.enableAni = 1;
    hal->params.block.ofdmTrigHigh = 1000;
    hal->params.block.cckTrigHigh = 300;
    qn3300(hal)->aniCommandMask = 0xff;
    qn3300AniAttach(hal);
    tune(hal, 2437, halchan::Band2GHz | halchan::Ofdm);
    hal->operatingMode = HalOpMode::AccessPoint;
    qn3300AniChannelReset(hal);
    const Qn3300AniRecord& r = *qn3300(hal)->aniCurrent;
    EXPECT_EQ(r.spurImmunityLevel, 0);
    EXPECT_EQ(r.ofdmWeakSignalOff, 1);
    EXPECT_EQ(r.ofdmTrigHigh, 1000u);
    EXPECT_EQ(regs.peek(0x810c), 0x2020000u);   // PHY errors reported
    // The budget of 1000 from the parameter block replaces the default 500, which moves the base
    // down to 0xbffc18.
    EXPECT_EQ(regs.writesTo(ofdmCounter).back(), 0xc00000u - 1000);
    EXPECT_EQ(qn3300(hal)->aniStats.resetsOtherMode, 1u);
}

// The channel reset selects no record here, so code using aniCurrent has to expect null on this
// chip and band.
TEST_F(Ani, MacFortyHasNoNoiseImmunityOnFiveGigahertz)
{
    HalState* hal = ready(qnmac::V40, halchan::Band5GHz | halchan::Ofdm);
    EXPECT_EQ(qn3300(hal)->aniCurrent, nullptr);
}

} // namespace
} // namespace zel::test
