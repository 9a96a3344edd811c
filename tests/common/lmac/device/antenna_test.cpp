// Slow antenna diversity over a run of beacons on the bench's clock, and antenna
// combining's moves of the LNA configurations from the receive statistics.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "common/lmac/device/antenna.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/rx/htc_rx.h"
#include "common/lmac/hal/ant_comb.h"
#include "common/lmac/hal/rx_desc.h"
#include "sim/kernel/bench.h"
#include "tests/common/lmac/device/core/fake_hal.h"

namespace zel {
namespace {

constexpr uint8_t ourBss[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr uint8_t otherBss[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x66};
constexpr uint8_t beaconFc = 0x80;
constexpr uint8_t probeResponseFc = 0x50;
// The RSSI of a silent chain. As a number it lies below the threshold, yet it does not make a
// beacon weak; it does take part when the better configuration is chosen.
constexpr int8_t none = -128;
constexpr uint8_t threshold = 40;
constexpr uint32_t dwellMs = 1000;
constexpr uint32_t settleMs = 20;

// The HAL methods below are lambdas without captures, since the table holds plain function
// pointers. What they share with the cases therefore lives at namespace scope, and SetUp must
// clear what an earlier case left.
std::vector<uint32_t> selected;
bool selectFails;
// Stands in for the chip's antenna setting: the get method reads it and the set method overwrites
// it, so an evaluation starts from what the previous one programmed.
HalAntComb record;
std::vector<HalAntComb> programmed;

class Antenna : public FakeHalTest {
protected:
    void SetUp() override
    {
        FakeHalTest::SetUp();
        selected.clear();
        programmed.clear();
        selectFails = false;
        HalMethodTable& m = hal().state.methods;
        // The chip's TSF runs with the bench's clock, in microseconds.
        m.getTsf64 = [](HalState*) -> uint64_t { return static_cast<uint64_t>(zelsim::now() / 10); };
        // A failed select returns before it is recorded, so selected lists only the configurations
        // that took effect.
        m.selectAntennaConfig = [](HalState*, uint32_t config) -> uint32_t {
            if (selectFails)
                return HAL_EIO;
            selected.push_back(config);
            return HAL_OK;
        };
        m.getAntDivConfig = [](HalState*, HalAntComb* out) { *out = record; };
        m.setAntDivConfig = [](HalState*, const HalAntComb* in) {
            record = *in;
            programmed.push_back(*in);
        };
        zel_slow_ant_div_init(&div(), &device(), threshold, dwellMs, settleMs);
        zel_ant_comb_init(&comb(), &device());
    }

    ZelSlowAntDiv& div() { return device().slowAntDiv; }
    ZelAntComb& comb() { return device().antComb; }

    // A beacon heard with these chain RSSIs, after `afterMs` more of the clock.
    void beacon(uint32_t afterMs, std::array<int8_t, 3> chains, const uint8_t* bssid = ourBss,
                uint8_t fc = beaconFc)
    {
        // The clock moves before the frame is handed over, so the time is counted from the
        // previous beacon.
        zelsim::advanceMs(afterMs);
        std::array<uint8_t, 36> frame{};
        frame[0] = fc;
        // Offset 16 is the third address of the 802.11 header, where a beacon carries its BSSID.
        std::copy(bssid, bssid + 6, frame.begin() + 16);
        HalRxStatus status{};
        std::copy(chains.begin(), chains.end(), status.rssiCtl);
        zel_slow_ant_div(&div(), frame, &status);
    }
};

TEST(SlowAntDivBest, LargestFirstAndTheSpreadBelowIt)
{
    struct Case {
        std::vector<int8_t> values;
        uint8_t index;
        uint16_t spread;
    };
    // Ties go to the lower index. The pair -128 and 127 gives 255, a difference that int8_t could
    // not hold.
    const Case cases[] = {
        {{30, 45}, 1, 15}, {{45, 30}, 0, 15}, {{20, 20}, 0, 0}, {{-128, 127}, 1, 255}, {{5}, 0, 0},
    };
    for (const Case& c : cases) {
        // 9 is no expected result, so an output that was never written shows up. The calls after
        // the loop rely on this: without values or with a count of 0 both outputs keep it.
        uint8_t index = 9;
        uint16_t spread = 9;
        zel_slow_ant_div_best(c.values.data(), static_cast<uint32_t>(c.values.size()), &index, &spread);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(spread, c.spread);
    }
    uint8_t index = 9;
    uint16_t spread = 9;
    zel_slow_ant_div_best(nullptr, 2, &index, &spread);
    const int8_t one[] = {1};
    zel_slow_ant_div_best(one, 0, &index, &spread);
    EXPECT_EQ(index, 9);
    EXPECT_EQ(spread, 9);
}

TEST_F(Antenna, AWeakBeaconAfterTheDwellProbesAndTheClearerConfigurationStays)
{
    zel_slow_ant_div_start(&div(), 2, ourBss);
    // The dwell must be exceeded, not just reached: 1000 ms does nothing and 1001 ms probes. The
    // settle time below is different, as exactly 20 ms is enough.
    beacon(dwellMs, {30, 35, none});
    EXPECT_TRUE(selected.empty()) << "not past the dwell time yet";
    beacon(1, {30, 35, none});
    EXPECT_EQ(selected, std::vector<uint32_t>{1});
    EXPECT_EQ(div().phase, AntDivPhase::Probe);
    EXPECT_EQ(div().origin, 0);

    beacon(settleMs - 1, {45, 50, none});
    EXPECT_EQ(div().phase, AntDivPhase::Probe) << "still settling";
    beacon(1, {45, 50, none});
    // Both chains speak for configuration 1, which is programmed already.
    EXPECT_EQ(selected, std::vector<uint32_t>{1});
    EXPECT_EQ(div().phase, AntDivPhase::Dwell);
    EXPECT_EQ(div().current, 1);

    // It stays on 1 while the beacons are strong, and probes 0 again when they fade.
    beacon(dwellMs + 1, {45, 50, none});
    // The dwell is over again, but 45 and 50 are both at least 40, so no probe starts. The next
    // beacon probes at once because one chain at 38 is enough.
    EXPECT_EQ(selected.size(), 1u);
    beacon(1, {38, 50, none});
    EXPECT_EQ(selected, (std::vector<uint32_t>{1, 0}));
}

TEST_F(Antenna, AWorseProbeGoesBackAndTheWidestSpreadDecides)
{
    struct Case {
        const char* name;
        std::array<int8_t, 3> first;   // under configuration 0
        std::array<int8_t, 3> second;  // under configuration 1
        std::vector<uint32_t> selected;
        uint8_t current;
    };
    // Each chain votes for the configuration it heard louder, and the widest spread wins. In the
    // second case chain 0 prefers 0 by 30 - 28 = 2 and chain 1 prefers 1 by 35 - 20 = 15, so 1
    // stays. In the last, chain 2 goes from -128 to 20, a spread of 148 that outweighs chain 0's
    // 5.
    const Case cases[] = {
        {"worse everywhere", {30, 35, none}, {20, 25, none}, {1, 0}, 0},
        {"chain 1 speaks louder than chain 0", {30, 20, none}, {28, 35, none}, {1}, 1},
        {"equal spreads: chain 0 decides", {30, 35, none}, {25, 40, none}, {1, 0}, 0},
        {"equal samples choose configuration 0", {30, 30, 30}, {30, 30, 30}, {1, 0}, 0},
        {"silent chains take part in the choice", {35, 30, none}, {30, 30, 20}, {1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selected.clear();
        // Starting goes back to configuration 0 without a select, so each expected list begins
        // with the probe's 1.
        zel_slow_ant_div_start(&div(), 2, ourBss);
        beacon(dwellMs + 1, c.first);
        beacon(settleMs, c.second);
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(div().current, c.current);
        EXPECT_EQ(div().phase, AntDivPhase::Dwell);
    }
}

TEST_F(Antenna, OnlyWeakBeaconsOfOurBssCount)
{
    zel_slow_ant_div_start(&div(), 2, ourBss);
    // The dwell is passed beforehand, so only the frame's sender, type or strength can hold back a
    // probe below.
    zelsim::advanceMs(dwellMs + 1);
    beacon(0, {10, 10, 10}, otherBss);
    beacon(0, {10, 10, 10}, ourBss, probeResponseFc);
    // The first index is the chain, the second the configuration.
    EXPECT_EQ(div().samples[0][0], 0) << "nothing recorded";
    beacon(0, {45, none, none});
    EXPECT_TRUE(selected.empty()) << "silent chains do not make it weak";
    EXPECT_EQ(div().samples[1][0], none);
    beacon(0, {45, 39, none});
    EXPECT_EQ(selected, std::vector<uint32_t>{1});

    // A short frame is no beacon of ours.
    const uint8_t stub[] = {beaconFc, 0};
    HalRxStatus status{};
    zel_slow_ant_div(&div(), stub, &status);
    EXPECT_EQ(div().samples[0][1], 0);
}

TEST_F(Antenna, AFailedSelectIsRetriedAndAStopEndsIt)
{
    zel_slow_ant_div_start(&div(), 2, ourBss);
    selectFails = true;
    beacon(dwellMs + 1, {30, 30, none});
    // Since the failed select left phase and configuration alone, the dwell is still over and the
    // beacon 1 ms later tries again.
    EXPECT_EQ(div().phase, AntDivPhase::Dwell);
    EXPECT_EQ(div().current, 0);
    selectFails = false;
    beacon(1, {30, 30, none});
    EXPECT_EQ(selected, std::vector<uint32_t>{1});

    zel_slow_ant_div_stop(&div());
    // With the settle time over, this beacon would have ended the probe; after the stop it changes
    // neither the phase nor the samples.
    beacon(settleMs, {10, 10, none});
    EXPECT_EQ(div().phase, AntDivPhase::Probe);
    EXPECT_EQ(div().samples[0][1], 0);

    // A restart begins on configuration 0 with the phase starting at 0, so the
    // first weak beacon probes at once.
    zel_slow_ant_div_start(&div(), 5, ourBss);
    // The requested 5 is cut to two configurations.
    EXPECT_EQ(div().count, 2);
    beacon(0, {30, 30, none});
    EXPECT_EQ(selected, (std::vector<uint32_t>{1, 1}));
}

// Antenna combining.

constexpr uint16_t framesPerEvaluation = 512;
// The main configuration sits in bits 2 and 3, the receiving one in bits 4 and 5: main 1 heard on
// 2 gives 0x24.
constexpr uint8_t lnaFields(uint8_t main, uint8_t rx) { return static_cast<uint8_t>(main << 2 | rx << 4); }

class AntComb : public Antenna {
protected:
    // Chain 0 carries the main RSSI and chain 1 the alternate's, while the third RSSI byte holds
    // the LNA fields. A receiving field of 2 against main 1 marks the frame as heard on the
    // alternate.
    void frame(int8_t main, int8_t alt, bool onAlternate, bool endsAggregate = true)
    {
        HtcRxHeader header{};
        header.rssiChain[0] = main;
        header.rssiChain[1] = alt;
        header.rssiChain[2] = static_cast<int8_t>(lnaFields(1, onAlternate ? 2 : 1));
        header.rssiInvalid = endsAggregate ? 0 : 1;
        zel_ant_comb_rx(&comb(), &header);
    }

    // One evaluation's worth of frames, `altShare` percent of them received on the
    // alternate configuration.
    void evaluate(int8_t main, int8_t alt, unsigned altShare)
    {
        // The alternate's frames come first: a share of 50 makes 256 of the 512.
        const unsigned onAlt = framesPerEvaluation * altShare / 100;
        for (unsigned i = 0; i < framesPerEvaluation; ++i)
            frame(main, alt, i < onAlt);
    }

    // Sets the pair the next evaluation will read. The counters of the combining state are not
    // reset; that takes zel_ant_comb_init.
    void start(uint8_t main, uint8_t alt, uint8_t bias = 0x15)
    {
        record = {main, alt, bias};
        programmed.clear();
    }

    // Needs at least one programmed configuration, as back() of an empty vector is undefined.
    static std::array<uint8_t, 3> last() { return {programmed.back().mainConfig, programmed.back().altConfig,
                                                   programmed.back().fastDivBias}; }
};

TEST_F(AntComb, AnEvaluationNeedsEnoughFramesAndTheEndOfAnAggregate)
{
    start(1, 2);
    for (unsigned i = 0; i < 600; ++i)
        frame(40, 0, false);
    EXPECT_TRUE(programmed.empty()) << "no alternate RSSI, nothing counted";
    for (unsigned i = 0; i + 1 < framesPerEvaluation; ++i)
        frame(40, 30, false);
    frame(40, 30, false, false);
    EXPECT_TRUE(programmed.empty()) << "the aggregate goes on";
    // Enough frames were already counted, so the first one that ends an aggregate triggers the
    // evaluation.
    frame(40, 30, false);
    ASSERT_EQ(programmed.size(), 1u);
    EXPECT_EQ(comb().frames, 0);
    EXPECT_EQ(comb().mainSum, 0);
    // The counter starts high: it reads 96 after one evaluation, and the fifth brings it back to 0
    // with the scan decision.
    EXPECT_EQ(comb().evaluations, 96);
}

TEST_F(AntComb, OutsideAScanThePairFollowsTheStatistics)
{
    struct Case {
        const char* name;
        uint8_t main, alt;
        int8_t mainRssi, altRssi;
        unsigned share;
        std::array<uint8_t, 3> programmed;   // main, alternate, bias
    };
    // The last two rows bracket how close an alternate must be: 36, four below main's 40, keeps
    // the pair, while 37, three below, moves on to alternate 3. The starting bias 0x15 belongs to
    // no other expected pair, so finding it means it was kept.
    const Case cases[] = {
        {"a busy alternate 2 becomes main", 1, 2, 40, 38, 50, {2, 1, 0x00}},
        {"a busy alternate 1 becomes main", 2, 1, 40, 38, 50, {1, 2, 0x02}},
        {"alternate 3 gives way to 2", 1, 3, 40, 38, 0, {1, 2, 0x02}},
        {"alternate 0 gives way to 1", 2, 0, 40, 38, 0, {2, 1, 0x00}},
        {"a pair without a bias keeps the chip's", 3, 3, 40, 38, 0, {3, 3, 0x15}},
        {"a weak alternate changes nothing", 1, 2, 40, 36, 0, {1, 2, 0x02}},
        {"a close alternate starts the scan", 1, 2, 40, 37, 0, {1, 3, 0x07}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counters and scan state would otherwise carry over from the previous case.
        zel_ant_comb_init(&comb(), &device());
        start(c.main, c.alt);
        evaluate(c.mainRssi, c.altRssi, c.share);
        // An evaluation programs the chip once, even when the pair stays the same.
        ASSERT_EQ(programmed.size(), 1u);
        EXPECT_EQ(last(), c.programmed);
    }
}

TEST_F(AntComb, TheFifthEvaluationStartsAFullScanThatPicksTheStrongest)
{
    start(1, 2);
    for (int i = 0; i < 4; ++i)
        evaluate(40, 30, 0);
    EXPECT_EQ(comb().scanning, 0);
    evaluate(40, 30, 0);   // the decision: the alternate was quiet, so no quick scan
    EXPECT_EQ(comb().evaluations, 0);
    EXPECT_EQ(comb().quickScan, 0);
    EXPECT_EQ(last(), (std::array<uint8_t, 3>{1, 2, 0x02}));
    evaluate(40, 30, 0);   // configuration 1 heard 40, configuration 2 30
    EXPECT_EQ(last(), (std::array<uint8_t, 3>{1, 3, 0x07}));
    evaluate(40, 45, 0);
    EXPECT_EQ(last(), (std::array<uint8_t, 3>{1, 0, 0x07}));
    evaluate(40, 20, 0);
    EXPECT_EQ(comb().scanning, 0);
    // Configuration 3 had the highest reading, 45, but ends as alternate: main is settled between
    // 1 with 40 and 2 with 30.
    EXPECT_EQ(last(), (std::array<uint8_t, 3>{1, 3, 0x07})) << "1 beat 2 as main, 3 beat 2 and 0";
}

TEST_F(AntComb, ABusyAlternateGetsTheQuickScan)
{
    start(1, 2);
    for (int i = 0; i < 4; ++i)
        evaluate(40, 30, 0);
    evaluate(40, 38, 50);   // the decision: main 2 with alternates 0 and 3 next
    EXPECT_EQ(comb().altGood, 1);
    EXPECT_EQ(last(), (std::array<uint8_t, 3>{2, 0, 0x06}));
    evaluate(35, 36, 50);   // alternate 0 proves good
    EXPECT_EQ(comb().firstProbeGood, 1);
    EXPECT_EQ(last(), (std::array<uint8_t, 3>{2, 3, 0x06}));
    evaluate(35, 30, 50);   // alternate 3 does not; 2 heard 35 against 1's 40
    EXPECT_EQ(comb().secondProbeGood, 0);
    EXPECT_EQ(comb().scanning, 0);
    EXPECT_EQ(comb().quickScan, 0);
    // Main goes back to 1, and its alternate is 0 because that probe was good and the one of 3 was
    // not.
    EXPECT_EQ(last(), (std::array<uint8_t, 3>{1, 0, 0x07}));
}

TEST_F(AntComb, DuringTheQuickScanAQuietAlternateEndsAProbeEarly)
{
    start(1, 2);
    for (int i = 0; i < 4; ++i)
        evaluate(40, 30, 0);
    evaluate(40, 38, 50);
    // One programming for each evaluation so far; the early endings below are counted from here.
    ASSERT_EQ(programmed.size(), 5u);
    // Half of a normal evaluation's frames, so the frame count alone would not end the probe yet.
    for (unsigned i = 0; i < 256; ++i)
        frame(40, 30, false);
    EXPECT_EQ(programmed.size(), 6u) << "256 frames with hardly any on the alternate";
    zelsim::advanceMs(51);
    // A single frame is enough here, since the elapsed time ends the probe whatever the count.
    frame(40, 30, true);
    EXPECT_EQ(programmed.size(), 7u) << "more than 50 ms since the last evaluation";
}

} // namespace
} // namespace zel
