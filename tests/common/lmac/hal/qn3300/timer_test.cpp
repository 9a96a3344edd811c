// Beacon timers, channel blocks, the listen time of a channel, the radar detector
// and the generic hardware timers against the register file.

#include <gtest/gtest.h>

#include "sim/kernel/bench.h"
#include "src/common/lmac/hal/beacon_state.h"
#include "src/common/lmac/hal/radar.h"
#include "src/common/lmac/hal/qn3300/timer.h"
#include "tests/common/lmac/hal/qn3300/mac_rig.h"

namespace zel::test {
namespace {

constexpr int64_t ticksPerUs = 10;

class Timers : public MacBench {
protected:
    void SetUp() override
    {
        MacBench::SetUp();
        hal = chip(qnmac::VC0);
        hal->params.presetWordA = 2;
        hal->params.presetWordB = 10;
    }
    HalState* hal = nullptr;
};

TEST_F(Timers, EachOperatingModeRunsItsOwnBeaconTimers)
{
    struct Case {
        uint32_t mode;
        std::vector<std::pair<uint32_t, uint32_t>> timers;
        uint32_t enables;
    };
    constexpr uint32_t n = 1000;
    const Case cases[] = {
        {0, {{0x821c, (n + 1) << 10}, {0x8200, n << 10}, {0x8204, (n - 2) << 10}, {0x8208, (n - 10) << 10}}, 0x87},
        {1, {{0x8200, n << 10}, {0x8204, 0xffff}, {0x8208, 0x7ffff}}, 0x01},
        {8, {{0x8200, n << 10}, {0x8204, 0xffff}, {0x8208, 0x7ffff}}, 0x01},
        {6, {{0x8200, n << 10}, {0x8204, (n - 2) << 10}, {0x8208, (n - 10) << 10}}, 0x07},
        {3, {}, 0},
    };
    for (const Case& c : cases) {
        regs = zelsim::Registers{};
        HalState* h = chip(qnmac::VC0);
        h->params.presetWordA = 2;
        h->params.presetWordB = 10;
        h->operatingMode = static_cast<HalOpMode>(c.mode);
        qn3300SetBeaconTimers(h, n, 100);
        for (const auto& [reg, value] : c.timers)
            EXPECT_EQ(writesTo(reg), std::vector<uint32_t>{value}) << c.mode << " " << std::hex << reg;
        if (c.timers.empty()) {
            EXPECT_TRUE(writesTo(0x8200).empty());
        }
        for (const uint32_t reg : {0x8220u, 0x8224u, 0x8228u, 0x823cu})
            EXPECT_EQ(regs.peek(reg), 100u << 10) << c.mode;
        EXPECT_EQ(regs.peek(0x8240), c.enables) << c.mode;
        EXPECT_EQ((regs.peek(0x0030) & 0x800) != 0, c.mode == 0);
        EXPECT_EQ(qn3300(h)->beaconIntervalWord, 100u);
    }
}

TEST_F(Timers, ThePeriodsResetFlagRestartsTheTsf)
{
    hal->operatingMode = HalOpMode::AccessPoint;
    zelsim::advanceMs(50);
    qn3300SetBeaconTimers(hal, 10, 100 | halbeacon::ResetTsf);
    EXPECT_LT(regs.tsf(), 1000u);
    EXPECT_EQ(regs.peek(0x8240), 0x07u);
}

TEST_F(Timers, TheStationWakesForTheTimOrOnlyForTheDtim)
{
    struct Case {
        uint32_t dtimInterval, sleep, bi, dp;
        bool timAtDtim;
    };
    for (const Case c : {Case{300, 0, 100, 300, false}, Case{300, 300, 300, 300, true}, Case{100, 0, 100, 100, true}}) {
        regs.set(0x8018, 0xffff00ff);
        const HalBeaconState b{.nextTbtt = 5000, .nextDtim = 5200, .interval = 100, .dtimPeriod = c.dtimInterval,
                               .beaconMissThreshold = 7, .sleepDuration = c.sleep};
        qn3300SetStaBeaconTimers(hal, &b);
        EXPECT_EQ(regs.peek(0x8200), 5000u << 10);
        EXPECT_EQ(regs.peek(0x8220), 100u << 10);
        EXPECT_EQ(regs.peek(0x8224), 100u << 10);
        EXPECT_EQ(regs.peek(0x8018), 0xffff07ffu);
        EXPECT_EQ(regs.peek(0x8214), 5197u << 10);
        EXPECT_EQ(regs.peek(0x8210), (c.timAtDtim ? 5197u : 4997u) << 10) << c.sleep;
        EXPECT_EQ(regs.peek(0x8230), c.bi << 10);
        EXPECT_EQ(regs.peek(0x8234), c.dp << 10);
        EXPECT_EQ(regs.peek(0x80d4), 0xa080000u);
        EXPECT_EQ(regs.peek(0x80d8), 80u << 21);   // the rig's chips have the long lead
        EXPECT_EQ(regs.peek(0x8240) & 0x31, 0x31u);
    }
    hal->caps.wordA &= ~0x20u;
    hal->params.clearedFlag = 1;   // the fixed beacon-miss setting
    const HalBeaconState b{.nextTbtt = 5000, .nextDtim = 5000, .interval = 100, .dtimPeriod = 100};
    qn3300SetStaBeaconTimers(hal, &b);
    EXPECT_EQ(regs.peek(0x8018), 0xffff03ffu);
    EXPECT_EQ(regs.peek(0x80d8), 1u << 21);
}

TEST_F(Timers, ResettingTheStationTimersStopsThem)
{
    regs.set(0x8004, 0x300001);
    qn3300ResetStaBeaconTimers(hal);
    EXPECT_EQ(writesTo(0x8200), std::vector<uint32_t>{0});
    EXPECT_EQ(regs.peek(0x8004), 0x40001u);
    EXPECT_EQ(regs.peek(0x8220), 0xffffu);
    EXPECT_EQ(regs.peek(0x8224), 0xffffu);
}

// A sorted channel list of a few records, none current.
class Channels : public Timers {
protected:
    void SetUp() override
    {
        Timers::SetUp();
        for (const auto& [frequency, flags] : list) {
            HalChannel& r = hal->channels.records[hal->channels.count++];
            r.frequency = frequency;
            r.channelFlags = flags;
        }
    }
    HalChannelSummary summary(unsigned index) const
    {
        return {.frequency = list[index].first, .channelFlags = list[index].second | 0x1000};
    }
    static constexpr std::pair<uint16_t, uint32_t> list[] = {
        {2412, macchan::cck2GHz}, {2412, macchan::ofdm2GHz}, {2437, macchan::ofdm2GHz}, {5180, macchan::ofdm5GHz},
        {5180, macchan::ht20At5GHz}, {5200, macchan::ofdm5GHz}, {5260, macchan::ofdm5GHz}, {5745, macchan::ofdm5GHz},
    };
};

TEST_F(Channels, EveryRecordIsFoundByFrequencyAndComparedFlags)
{
    for (unsigned i = 0; i < std::size(list); ++i) {
        const HalChannelSummary c = summary(i);
        EXPECT_EQ(qn3300FindChannel(hal, &c), &hal->channels.records[i]) << i;
    }
    for (const HalChannelSummary c : {HalChannelSummary{.frequency = 2400, .channelFlags = macchan::ofdm2GHz},
                                      HalChannelSummary{.frequency = 5200, .channelFlags = macchan::ht20At5GHz},
                                      HalChannelSummary{.frequency = 5800, .channelFlags = macchan::ofdm5GHz}})
        EXPECT_EQ(qn3300FindChannel(hal, &c), nullptr) << c.frequency;
}

TEST_F(Channels, BlockingTwiceExtendsTheBlockUntilTheTsfPassesIt)
{
    HalChannelSummary c = summary(6);
    HalChannel& record = hal->channels.records[6];
    constexpr uint32_t second = 1'000'000;
    zelsim::advanceMs(5);
    const uint64_t start = regs.tsf();
    qn3300BlockChannel(hal, &c, second, 0);
    qn3300BlockChannel(hal, &c, second, 0);
    EXPECT_NE(c.privateFlags & halpriv::Blocked, 0);
    EXPECT_GE(record.blockedUntilTsf, start + 2 * second);
    EXPECT_LT(record.blockedUntilTsf, start + 2 * second + 100);

    zelsim::advanceMs(1500);
    qn3300CheckChannelBlock(hal, &c);
    EXPECT_NE(record.privateFlags & halpriv::Blocked, 0);
    zelsim::advanceMs(600);
    qn3300CheckChannelBlock(hal, &c);
    EXPECT_EQ(record.privateFlags & halpriv::Blocked, 0);
    EXPECT_EQ(c.privateFlags & halpriv::Blocked, 0);
    EXPECT_EQ(record.blockedUntilTsf, 0u);

    qn3300BlockChannel(hal, &c, 0, 1);   // the interval's high word counts too
    EXPECT_GE(record.blockedUntilTsf, uint64_t{1} << 32);
}

TEST_F(Channels, AChannelIsClearedAfterSixtySecondsOfListening)
{
    HalChannelSummary out{};
    EXPECT_EQ(qn3300CheckDfsWait(hal, &out), 1u);   // no channel yet
    HalChannel& record = hal->channels.records[6];
    record.maxRegPower = 23;
    hal->channels.current = &record;
    record.tunedAtTsf = regs.tsf();
    for (int i = 0; i < 5; ++i) {
        zelsim::advanceMs(11'000);
        EXPECT_EQ(qn3300CheckDfsWait(hal, &out), 1u) << i;
    }
    EXPECT_EQ(out.frequency, 5260);
    EXPECT_EQ(out.maxRegPower, 23);
    EXPECT_EQ(out.privateFlags & halpriv::DfsCleared, 0);
    zelsim::advanceMs(5'100);
    EXPECT_EQ(qn3300CheckDfsWait(hal, &out), 0u);
    EXPECT_NE(out.privateFlags & halpriv::DfsCleared, 0);
    EXPECT_NE(record.privateFlags & halpriv::DfsCleared, 0);
}

TEST_F(Timers, GenericTimersAreHandedOutLowestFirstAndProgrammedByTheirRow)
{
    qn3300(hal)->hwTimerFreeMask = 0xff00;
    for (int32_t want = 8; want < 16; ++want)
        EXPECT_EQ(qn3300HwTimerAlloc(hal), want);
    EXPECT_EQ(qn3300HwTimerAlloc(hal), -1);

    regs.set(0x81c0, 0x1);
    regs.set(0x00b8, 0x10);
    qn3300HwTimerStart(hal, 10, 0x1234, 0x5678);
    EXPECT_EQ(regs.peek(0x8188), 0x1234u);
    EXPECT_EQ(regs.peek(0x81a8), 0x5678u);
    EXPECT_EQ(regs.peek(0x81c0), 0x5u);
    EXPECT_EQ(regs.peek(0x00b8), 0x10u | 1u << 10 | 1u << 26);

    qn3300HwTimerFree(hal, 10);
    EXPECT_EQ(regs.peek(0x81c0), 0x1u);
    EXPECT_EQ(regs.peek(0x00b8), 0x10u);
    EXPECT_EQ(qn3300HwTimerAlloc(hal), 10);

    const size_t before = regs.writes().size();
    qn3300HwTimerStart(hal, 3, 1, 1);   // not a generic timer
    qn3300HwTimerFree(hal, 40);
    EXPECT_EQ(regs.writes().size(), before);
    EXPECT_EQ(qn3300HwTimerAlloc(hal), -1);

    qn3300(hal)->hwTimerStatus[0] = 0x100;
    qn3300(hal)->hwTimerStatus[1] = 0x200;
    uint32_t a = 0, b = 0;
    qn3300GetHwTimerStatus(hal, &a, &b);
    EXPECT_EQ(a, 0x100u);
    EXPECT_EQ(b, 0x200u);
}

TEST_F(Timers, RadarParametersReachTheirFieldsAndKeepMeansUnchanged)
{
    regs.set(0x9954, 0);
    regs.set(0x9958, 0);
    const HalRadarParams all{{0x5f, 0x21, 0x12, 0x2a, 0x1b, 0x31, 0x1c, 0xa5}};
    qn3300EnableRadarDetection(hal, &all);
    EXPECT_EQ(regs.peek(0x9954), 0x80000001u | 0x5fu << 24 | 0x21u << 18 | 0x12u << 12 | 0x2au << 6 | 0x1bu << 1);
    EXPECT_EQ(regs.peek(0x9958), 0xc000u | 0x31u << 16 | 0x1cu << 8 | 0xa5u);

    const uint32_t k = halRadarKeep;
    const HalRadarParams some{{k, 0x01, k, k, k, k, 0x02, k}};
    qn3300EnableRadarDetection(hal, &some);
    EXPECT_EQ(regs.peek(0x9954), 0x80000001u | 0x5fu << 24 | 0x01u << 18 | 0x12u << 12 | 0x2au << 6 | 0x1bu << 1);
    EXPECT_EQ(regs.peek(0x9958), 0xc000u | 0x31u << 16 | 0x02u << 8 | 0xa5u);

    regs.set(0x9954, 0xdf000000);
    regs.set(0x9958, 1u << 23 | 0x31u << 16 | 1u << 13 | 0x02u << 8 | 0xa5u);
    HalRadarParams back{};
    qn3300GetRadarParams(hal, &back);
    EXPECT_EQ(static_cast<int32_t>(back.value[0]), -33);
    EXPECT_EQ(back.value[5], 0x8031u);
    EXPECT_EQ(back.value[6], 0x8002u);
    EXPECT_EQ(back.value[7], 0xa5u);
}

TEST_F(Timers, PulseTablesByDomainShareTheFirstDomainsRows)
{
    uint32_t rows = 0, flag = 0;
    const HalRadarPulse* second = nullptr;
    HalRadarDefaults defaults{};
    const HalRadarPulse* d1 = qn3300GetRadarPulseTables(hal, 1, &rows, &second, &flag, &defaults);
    ASSERT_NE(d1, nullptr);
    EXPECT_EQ(rows, 17u);
    EXPECT_EQ(d1[0].column[2], 700u);
    EXPECT_EQ(d1[1].column[2], 3003u);
    EXPECT_EQ(second->column[0], 4u);
    EXPECT_EQ(second->column[7], 255u);
    EXPECT_EQ(defaults.value[0], -33);
    EXPECT_EQ(defaults.value[7], 255);

    const HalRadarPulse* d3 = qn3300GetRadarPulseTables(hal, 3, &rows, &second, &flag, &defaults);
    EXPECT_EQ(rows, 20u);
    EXPECT_EQ(d3[0].column[2], 720u);
    EXPECT_EQ(d3 + 3, d1);

    const HalRadarPulse* d2 = qn3300GetRadarPulseTables(hal, 2, &rows, &second, &flag, &defaults);
    EXPECT_EQ(rows, 42u);
    EXPECT_EQ(static_cast<int32_t>(d2[0].column[11]), -10);

    rows = 99;
    EXPECT_EQ(qn3300GetRadarPulseTables(hal, 4, &rows, &second, &flag, &defaults), nullptr);
    EXPECT_EQ(rows, 99u);
}

} // namespace
} // namespace zel::test
