// The legacy algorithm of the older chip family: which rows a node may use, the
// row the recent ACK RSSI and the error rates choose, the retry series built from
// it, and what the completions teach.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/lmac/device/core/device.h"
#include "common/lmac/device/rate/rate_legacy.h"
#include "ndis/os/os_memory.h"

#include "tests/common/lmac/device/rate/rate_rig.h"

namespace zel::test {
namespace {

// Drives the legacy rate control through its public calls on the rig's one vap and one node. A
// test builds the node with node() or attach() and associate(), shapes its state by writing fields
// or by feeding completions, then reads back the chosen row, the series, the error rates or the
// RSSI thresholds. Choices and completions share the node's state, so their order within a test
// counts. Calls that set the default antenna end up in a list at namespace scope, and table tests
// rebuild the node for a case wherever leftovers would matter.
constexpr uint8_t ofdmRates[] = {12 | 0x80, 18, 24 | 0x80, 36, 48 | 0x80, 72, 96, 108};
// Rates are in units of 500 kbit/s and the top bit marks a basic rate: 11 is 5.5 Mbps, 12 | 0x80
// is a basic 6 Mbps.
constexpr uint8_t bgRates[] = {2 | 0x80, 4 | 0x80, 11, 22, 12, 18, 24, 36, 48, 72, 96, 108};
constexpr uint8_t code11a54 = 0x0c;
constexpr uint8_t code11a48 = 0x08;
constexpr uint32_t shortFrame = 800;

// Lives outside the fixture because the HAL method below is a lambda without captures and can
// reach only static storage. It outlasts a test, so SetUp() clears it.
std::vector<uint32_t> antennasSet;

class RateLegacy : public RateRig {
protected:
    void SetUp() override
    {
        RateRig::SetUp();
        antennasSet.clear();
        hal().state.methods.setDefAntenna = [](HalState*, uint32_t antenna) { antennasSet.push_back(antenna); };
    }

    // A node with the given rates (null: every row) in `mode`; its error rates
    // decay from now on, whatever the bench's clock says.
    void node(DevMode mode, const uint8_t* legacy = nullptr, uint32_t channelFlags = 0)
    {
        // Table tests call this once per case. Attaching again without the restart would overwrite
        // the pointers to the earlier node, vap and device state, and nothing could free them any
        // more.
        if (device().rateCtrl != nullptr)
            restart();
        attach(halMagicQn2200, mode, channelFlags);
        associate(0, legacy, nullptr);
        state().perDecayMs = osGetSystemUpTime();
    }

    // Drops rate control and what a case set on the device, for the next case.
    void restart()
    {
        // Frees in the reverse order of attach(): node, vap, then device. The pointers are nulled
        // because TearDown() frees the node and vap state that is still set, and node() takes a
        // set rateCtrl as a sign to restart. The RateRig:: prefix is needed because node(mode,
        // ...) here hides the rig's accessor of that name.
        zel_rate_node_free(&device(), RateRig::node().rate);
        RateRig::node().rate = nullptr;
        zel_rate_free_vap(&device(), vap().rateCtrl);
        vap().rateCtrl = nullptr;
        zel_rate_detach(device().rateCtrl);
        device().rateCtrl = nullptr;
        device().flags = {};
        device().radio.opMode = HalOpMode::Station;
        // Clears privateFlags as well, which setMode() leaves alone; it rewrites only the channel
        // flags.
        device().radio.curchan = {};
        antennasSet.clear();
    }

    // Fills all three entries alike, so the choice has one RSSI to work from, and stamps them with
    // the present time. A test that wants an aged history advances the clock afterwards.
    void history(int8_t rssi)
    {
        state().ackRssi = state().ackRssi2 = state().ackRssi3 = rssi;
        state().ackRssiTimeMs = osGetSystemUpTime();
    }

    // Two pointers in braces select the range constructor, so this copies the first validCount
    // rows and is empty when the count is 0.
    std::vector<uint8_t> validList() { return {state().validList, state().validList + state().validCount}; }

    // Zeroes the series first, so one that the algorithm leaves unused reads as row 0 with 0 tries
    // and not as stack leftovers.
    void find(zel_rate_series (&series)[rcSeriesMax], uint32_t length = shortFrame, uint32_t lowest = 0)
    {
        series[0] = series[1] = series[2] = series[3] = {};
        uint32_t probe = 0;
        zel_rate_findrate(&device(), &RateRig::node(), 0, length, 10, rcfind::ProbeAllowed, 0, series, &probe,
                          lowest);
    }

    // This is a full find and not a passive read: it moves the node's state on. Some tests call it
    // just for that and drop the result, and the wish tests depend on the number of calls.
    uint8_t chosen(uint32_t length = shortFrame, uint32_t lowest = 0)
    {
        zel_rate_series s[rcSeriesMax];
        find(s, length, lowest);
        return s[0].rateIndex;
    }

    void complete(const zel_rate_series (&series)[rcSeriesMax], RateTxStatus status)
    {
        zel_rate_tx_complete(&device(), &RateRig::node(), status, series, 0, 1, 0);
    }
    // One frame whose final series went at `code`.
    void completeAt(uint8_t code, RateTxStatus status)
    {
        // The row that learns comes from status.rateCode, not from the row 0 named here. With
        // finalIndex left at 0 there is no earlier series to charge.
        const zel_rate_series s[rcSeriesMax] = {{0, 13, 0, 0, 0}};
        status.rateCode = code;
        complete(s, status);
    }
};

TEST_F(RateLegacy, ValidRowsFollowTheRateSet)
{
    struct Case {
        const char* name;
        DevMode mode;
        std::vector<uint8_t> rates;
        bool empty;
        std::vector<uint8_t> valid;
        uint8_t doubleCount;
        uint8_t rateLimit;
    };
    const std::vector<uint8_t> ofdm(std::begin(ofdmRates), std::end(ofdmRates));
    const std::vector<uint8_t> bg(std::begin(bgRates), std::end(bgRates));
    // rateLimit is one past the highest valid row, and 1 when no row is valid. For 6 and 54 Mbps
    // in 11a the normal rows 0 and 7 and their double-rate twins 8 and 15 are valid, which gives a
    // doubleCount of 2 and a limit of 16.
    const Case cases[] = {
        {"11a, empty set", DevMode::A, {}, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 8, 16},
        {"11a, basic bits ignored", DevMode::A, {12 | 0x80, 108}, false, {0, 7, 8, 15}, 2, 16},
        {"11g, 6 and 9 are not valid", DevMode::G, bg, false,
         {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, 7, 19},
        {"11b subset", DevMode::B, {2, 22}, false, {0, 3}, 0, 4},
        {"extended range, two rows of one rate", DevMode::ExtendedRange, {1, 2}, false, {0, 1, 2}, 0, 3},
        {"nothing in common", DevMode::B, ofdm, false, {}, 0, 1},
    };
    attach(halMagicQn2200, DevMode::A);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setMode(c.mode);
        // The set starts with its count, as in the rig's rates(). A null pointer is something else
        // than a count of 0: it stands for every row.
        std::vector<uint8_t> set{static_cast<uint8_t>(c.rates.size())};
        set.insert(set.end(), c.rates.begin(), c.rates.end());
        // Leaves a stale error rate on purpose. All cases share one node, and the association must
        // clear row 3 even where the new set does not include it, as with 6 and 54 Mbps.
        state().rows[3].per = 50;
        associate(0, c.empty ? nullptr : set.data(), nullptr);
        EXPECT_EQ(validList(), c.valid);
        EXPECT_EQ(state().doubleCount, c.doubleCount);
        EXPECT_EQ(state().rateLimit, c.rateLimit);
        EXPECT_EQ(state().rows[3].per, 0) << "a new association starts afresh";
    }
}

TEST_F(RateLegacy, ChoiceWeighsErrorRateAndSpeedAmongTheRowsTheRssiReaches)
{
    struct Case {
        const char* name;
        int8_t rssi;          // the ACK RSSI history
        uint32_t ageMs;
        uint32_t length;
        uint8_t per7;         // of 54 Mbps
        uint32_t lowest;
        uint8_t row;
    };
    // Worked numbers: at 100 ms, 75 / 16 takes off 4, and 25 - 4 = 21 reaches the 19 of 48 Mbps
    // but not the 23 of 54. At 185 ms the loss is 10, and the remaining 15 is just enough for row
    // 5. With half its frames lost 54 Mbps is worth about 27, less than 48 without errors.
    const Case cases[] = {
        {"strong link", 30, 0, shortFrame, 0, 0, 7},
        {"48 Mbps needs 19", 20, 0, shortFrame, 0, 0, 6},
        {"an 800-byte frame keeps the RSSI", 19, 0, shortFrame, 0, 0, 6},
        {"an 801-byte frame loses one", 19, 0, shortFrame + 1, 0, 0, 5},
        {"age 100 ms loses (100 - 25) / 16", 25, 100, shortFrame, 0, 0, 6},
        {"a stale history loses 10", 25, 185, shortFrame, 0, 0, 5},
        {"errors at 54 Mbps make 48 Mbps better", 30, 0, shortFrame, 50, 0, 6},
        {"the lowest flag", 30, 0, shortFrame, 0, 1, 0},
        {"nothing reachable gives the bottom", 1, 0, shortFrame, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        node(DevMode::A);
        history(c.rssi);
        state().rows[7].per = c.per7;
        // Has to follow history(), which stamps the entries with the current time; advancing
        // earlier would leave their age at 0.
        zelsim::advanceMs(c.ageMs);
        EXPECT_EQ(chosen(c.length, c.lowest), c.row);
    }
}

TEST_F(RateLegacy, ANewNodeClimbsAsAcknowledgementsArrive)
{
    node(DevMode::A);
    EXPECT_EQ(chosen(), 0) << "no ACK yet: a stale RSSI of 0";
    completeAt(code11a54, {.ackRssi = 30});
    EXPECT_EQ(chosen(), 0) << "two of the three history entries are still 0";
    // The entries are now 30, 30 and 0 and the choice follows the 30, whereas 30, 0 and 0 gave 0.
    // One odd ACK therefore does not decide the rate.
    completeAt(code11a54, {.ackRssi = 30});
    EXPECT_EQ(chosen(), 7);
    EXPECT_EQ(state().effectiveRssi, 30);
}

TEST_F(RateLegacy, SeriesComeFromTheRowsSchedule)
{
    struct Case {
        const char* name;
        DevMode mode;
        uint32_t channelFlags;
        uint8_t privateFlags;
        bool multiRate;
        int8_t rssi;
        uint32_t length;
        zel_rate_series series[rcSeriesMax];
    };
    // A lone series gets all 13 tries; the four-step schedule of 54 Mbps splits the same 13 into
    // 4, 3, 4 and 2. Entries left out are zero, so the check also proves that no further series is
    // filled in.
    const Case cases[] = {
        {"one series without multi-rate retry", DevMode::A, 0, 0, false, 30, shortFrame, {{7, 13}}},
        {"54 Mbps steps down its schedule", DevMode::A, 0, 0, true, 30, shortFrame, {{7, 4}, {6, 3}, {5, 4}, {4, 2}}},
        {"4 ms: a short row gives way, its series keep the row", DevMode::A, 0, halpriv::DomainBit6, true, 3, 5000,
         {{2, 4}, {2, 3}, {2, 4}}},
        {"4 ms on 11g: the rates keep their choice, the series its row", DevMode::G, 0, halpriv::DomainBit6, true, 10,
         shortFrame, {{8, 4}, {8, 3}, {8, 4}, {8, 2}}},
        {"5 GHz double rate: the row in the HAL's double-rate table", DevMode::DoubleRate5GHz, halchan::DoubleRate, 0,
         true, 30, shortFrame, {{7, 4}, {6, 3}, {5, 4}, {4, 2}}},
        {"2.4 GHz double rate, 6 Mbps", DevMode::DoubleRate2GHz, halchan::DoubleRate | halchan::Band2GHz, 0, true, 0,
         shortFrame, {{0, 3}, {0, 3}}},
        {"2.4 GHz double rate, 24 Mbps", DevMode::DoubleRate2GHz, halchan::DoubleRate | halchan::Band2GHz, 0, true,
         10, shortFrame, {{3, 4}, {2, 3}, {1, 4}, {0, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        node(c.mode, nullptr, c.channelFlags);
        // These settings must come after node(), whose restart wipes the device flags and the
        // channel.
        device().radio.curchan.privateFlags = c.privateFlags;
        device().flags.assign(DevFlag::MultiRateRetry, c.multiRate);
        history(c.rssi);
        zel_rate_series s[rcSeriesMax];
        find(s, c.length);
        for (unsigned i = 0; i < rcSeriesMax; ++i) {
            EXPECT_EQ(s[i].rateIndex, c.series[i].rateIndex) << i;
            EXPECT_EQ(s[i].tries, c.series[i].tries) << i;
        }
    }
}

TEST_F(RateLegacy, AFixedRowIsOneSeriesWhateverTheNodesState)
{
    node(DevMode::A);
    device().flags.set(DevFlag::MultiRateRetry);
    // Multi-rate retry and an RSSI of 30 would otherwise give four series from row 7. The fixed
    // row overrides both and gets the single series of 13 tries.
    device().rateCtrl->fixedRow = 3;
    history(30);
    zel_rate_series s[rcSeriesMax];
    find(s);
    EXPECT_EQ(s[0].rateIndex, 3);
    EXPECT_EQ(s[0].tries, 13);
    EXPECT_EQ(s[1].tries, 0);
}

TEST_F(RateLegacy, CompletionsMoveTheErrorRates)
{
    struct Case {
        const char* name;
        RateTxStatus status;
        zel_rate_series series[rcSeriesMax];
        uint8_t perBefore;               // of rows 6 and 7
        std::vector<uint8_t> perAfter;   // rows 5, 6, 7
    };
    // A clean frame takes an eighth off the error rate: 40 becomes 35. A failure adds 35 and stops
    // at 100, so 10 becomes 45 and 80 becomes 100. Neighbours then follow so that a slower row
    // shows no higher rate than a faster one. An earlier series that ran out leaves its row at 20,
    // whether it had 4 tries or 9.
    const Case cases[] = {
        {"clean: a slower row is never worse", {.rateCode = code11a54}, {}, 40, {0, 35, 35}},
        {"three retries", {.rateCode = code11a54, .longRetries = 3}, {}, 0, {0, 0, 9}},
        {"retries past nine count as nine", {.rateCode = code11a54, .longRetries = 15}, {}, 0, {0, 0, 11}},
        {"failure", {.status = rctx::ExcessiveRetries, .rateCode = code11a54, .longRetries = 4}, {}, 80, {0, 80, 100}},
        {"a failure at 48 Mbps raises 54", {.status = rctx::ExcessiveRetries, .rateCode = code11a48}, {}, 10,
         {0, 45, 45}},
        {"an earlier series used its tries",
         {.rateCode = code11a48, .finalIndex = 1, .longRetries = 5},
         {{7, 4}, {6, 3}},
         0,
         {0, 1, 20}},
        {"an exhausted row passes its rate up its phy",
         {.rateCode = code11a48, .finalIndex = 1, .longRetries = 9},
         {{5, 9}, {6, 3}},
         0,
         {20, 20, 22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        node(DevMode::A);
        state().rows[6].per = state().rows[7].per = c.perBefore;
        complete(c.series, c.status);
        const std::vector<uint8_t> per{state().rows[5].per, state().rows[6].per, state().rows[7].per};
        EXPECT_EQ(per, c.perAfter);
    }
}

TEST_F(RateLegacy, CompletionsThatTeachNothing)
{
    node(DevMode::A);
    history(20);
    const RateCtrlNode before = state();
    completeAt(0x1f, {.status = rctx::ExcessiveRetries});   // a code the table lacks
    // The first series names a known row, 7, that used up its tries. Since the final code is
    // unknown, even that row must stay as it was.
    const zel_rate_series s[rcSeriesMax] = {{7, 4}, {6, 3}};
    complete(s, {.rateCode = 0x1f, .finalIndex = 1, .longRetries = 5});
    EXPECT_EQ(std::memcmp(&before, &state(), sizeof(before)), 0);
}

TEST_F(RateLegacy, FailuresAt54RaiseItsThresholdAndTheNextFindStepsDown)
{
    node(DevMode::A);
    history(30);
    // The find is part of the setup: it derives the effective RSSI of 30 that the failure is
    // judged against.
    ASSERT_EQ(chosen(), 7);
    completeAt(code11a54, {.status = rctx::ExcessiveRetries, .longRetries = 10});
    // Threshold 23 is well below the link's 30: it rises by 4, and the history
    // restarts at 27 x 10 / 16.
    EXPECT_EQ(state().rows[7].rssiThreshold, 27);
    EXPECT_EQ(state().lastRaisedRow, 7);
    EXPECT_EQ(state().ackRssi, 16);
    EXPECT_EQ(state().ackRssi3, 16);
    EXPECT_EQ(state().rows[6].rssiThreshold, 19) << "the row below keeps its step";
    // The restarted history of 16 reaches the 15 of 36 Mbps but not the 19 of 48, so the choice
    // drops two rows at once.
    EXPECT_EQ(chosen(), 5);
}

TEST_F(RateLegacy, ThresholdsOfAPhyStayApartByTheirSteps)
{
    node(DevMode::A);
    history(10);
    // Called for its effect: history() fills only the ACK entries, and the find turns them into
    // the effective RSSI.
    chosen();
    // 9 Mbps failed well below the effective RSSI of 10: its threshold rises by 4
    // and the rows above keep their steps from it, as far as they must.
    completeAt(0x0f, {.status = rctx::ExcessiveRetries});
    // Row 1 went from 3 to 7. The push fades on the way up: 48 and 54 Mbps still have the 19 and
    // 23 they started with.
    const int8_t expected[] = {2, 7, 8, 10, 12, 15, 19, 23};
    for (unsigned r = 0; r < 8; ++r)
        EXPECT_EQ(state().rows[r].rssiThreshold, expected[r]) << r;
    EXPECT_EQ(state().rows[8].rssiThreshold, 2) << "double-rate rows are another phy";
}

TEST_F(RateLegacy, DefaultAntennaFollowsTheAcknowledgements)
{
    struct Ack {
        uint8_t antenna;
        uint8_t retries;
        int8_t rssi;
    };
    struct Case {
        const char* name;
        HalOpMode opMode;
        bool noSwitch;
        std::vector<Ack> acks;
        std::vector<uint32_t> set;
    };
    const std::vector<Ack> threeOnOne{{1, 0, 20}, {1, 0, 20}, {1, 0, 20}, {1, 0, 20}};
    // The HAL counts antennas from 1, so antenna 1 shows up as 2 and antenna 0 as 1. After two
    // retries an ACK of 22 against 20 is enough to switch and 21 is not; after one retry even 30
    // is not.
    const Case cases[] = {
        {"three in a row switch once", HalOpMode::Station, false, threeOnOne, {2}},
        {"back on antenna 0", HalOpMode::Station, false, {{1, 0, 20}, {0, 0, 20}, {0, 0, 20}, {0, 0, 20}}, {1}},
        {"a stronger ACK after two retries switches at once", HalOpMode::Station, false,
         {{0, 0, 20}, {1, 2, 22}}, {2}},
        {"not when it is weaker", HalOpMode::Station, false, {{0, 0, 20}, {1, 2, 21}}, {}},
        {"not after one retry", HalOpMode::Station, false, {{0, 0, 20}, {1, 1, 30}}, {}},
        {"never as an access point", HalOpMode::AccessPoint, false, threeOnOne, {}},
        {"never while the receive path keeps the antenna", HalOpMode::Station, true, threeOnOne, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        node(DevMode::A);
        device().radio.opMode = c.opMode;
        device().flags.assign(DevFlag::Cap5B, c.noSwitch);
        // Calls made while the node was being set up do not count.
        antennasSet.clear();
        for (const Ack& a : c.acks)
            completeAt(code11a54, {.ackRssi = a.rssi, .longRetries = a.retries, .antenna = a.antenna});
        EXPECT_EQ(antennasSet, c.set);
    }
}

TEST_F(RateLegacy, OnADoubleRateChannelNormalRowsTeachTheirDoubleRateTwin)
{
    node(DevMode::DoubleRate5GHz, nullptr, halchan::DoubleRate);
    completeAt(code11a54, {.status = rctx::ExcessiveRetries});
    // The code of 54 Mbps names row 7 in the normal rows; the failure's 35 lands eight rows up, on
    // its double-rate twin.
    EXPECT_EQ(state().rows[15].per, 35);
    EXPECT_EQ(state().rows[7].per, 0);
}

TEST_F(RateLegacy, ErrorRateLookupByRate)
{
    node(DevMode::A);
    state().rows[0].per = 5;
    state().rows[5].per = 40;
    state().rows[13].per = 60;
    EXPECT_EQ(zel_rate_get_per(&device(), &RateRig::node(), 36000), 40);
    EXPECT_EQ(zel_rate_get_per(&device(), &RateRig::node(), 1000), 5) << "no such rate: row 0";
    // Only the channel flag changes, with no new setup, so the lookup must read the channel at
    // each call: 36 Mbps now means row 13, not row 5.
    device().radio.curchan.channelFlags = halchan::DoubleRate;
    EXPECT_EQ(zel_rate_get_per(&device(), &RateRig::node(), 36000), 60);
    EXPECT_EQ(rcPerLookup(device(), nullptr, 36000), 100);
    // This also clears the double-rate flag, so the 100 comes from the mode alone; in 11a the
    // answer would be row 5's 40 again.
    setMode(DevMode::NaHt20);
    EXPECT_EQ(zel_rate_get_per(&device(), &RateRig::node(), 36000), 100);
}

TEST_F(RateLegacy, AnAccessPointWishesForADoubleRateChannelAfterAHoldOfHighChoices)
{
    node(DevMode::A);
    device().radio.opMode = HalOpMode::AccessPoint;
    device().flags.set(DevFlag::VapUpBit6);
    history(30);
    // The hold is 50 finds: 49 must leave the flag clear and the next one sets it.
    for (int i = 0; i < 49; ++i)
        chosen();
    EXPECT_FALSE(device().flags.any(DevFlag::DoubleRateWish));
    chosen();
    EXPECT_TRUE(device().flags.any(DevFlag::DoubleRateWish));

    // On the double-rate channel low choices for a hold count end the wish.
    state().doubleRun = 0;
    device().radio.curchan.channelFlags = halchan::DoubleRate;
    history(3);
    for (int i = 0; i < 49; ++i)
        chosen();
    EXPECT_TRUE(device().flags.any(DevFlag::DoubleRateWish));
    chosen();
    EXPECT_FALSE(device().flags.any(DevFlag::DoubleRateWish));
}

TEST_F(RateLegacy, NoWishWhileTheUpRowFails)
{
    node(DevMode::A);
    device().radio.opMode = HalOpMode::AccessPoint;
    device().flags.set(DevFlag::VapUpBit6);
    history(30);
    state().rows[5].per = 21;
    // Ten finds more than the hold needs, so a missing wish is due to row 5's error rate and not
    // to too few calls.
    for (int i = 0; i < 60; ++i)
        chosen();
    EXPECT_FALSE(device().flags.any(DevFlag::DoubleRateWish));
}

} // namespace
} // namespace zel::test
