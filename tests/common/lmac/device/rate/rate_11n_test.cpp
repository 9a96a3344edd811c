// The 11n algorithm: which rows a node may use, the series of a frame, and what the
// completions teach it.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ndis/os/os_memory.h"

#include "tests/common/lmac/device/rate/rate_rig.h"

namespace zel::test {
namespace {

constexpr uint32_t capHt = 0x8;
constexpr uint32_t capDual = 0x1;
constexpr uint32_t cap40 = 0x2;
constexpr uint32_t capSgi = 0x4;
constexpr uint32_t capNoHt20Mcs15 = 0x100;

constexpr uint8_t allMcs[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr uint8_t ofdmRates[] = {12 | 0x80, 18, 24 | 0x80, 36, 48 | 0x80, 72, 96, 108};
constexpr uint8_t bgRates[] = {2 | 0x80, 4 | 0x80, 11, 22, 12, 18, 24, 36, 48, 72, 96, 108};

class Rate11n : public RateRig {
protected:
    std::vector<uint8_t> validList() { return {state().validList, state().validList + state().validCount}; }

    // An HT20 dual-stream node on 11na with every MCS: rows 8-12 and 19-23.
    void dualStreamNode()
    {
        attach(halMagicQn3300, DevMode::NaHt20);
        const auto legacy = rates(ofdmRates);
        const auto mcs = rates(allMcs);
        associate(capHt | capDual, legacy.data(), mcs.data());
        // The error rates decay from now on, whatever the bench's clock says.
        state().perDecayMs = osGetSystemUpTime();
    }

    uint32_t find(zel_rate_series (&series)[rcSeriesMax], uint32_t flags = rcfind::ProbeAllowed)
    {
        series[0] = series[1] = series[2] = series[3] = {};
        uint32_t probe = 0;
        zel_rate_findrate(&device(), &node(), 0, 1500, 10, flags, 0, series, &probe, 0);
        return probe;
    }

    void complete(const zel_rate_series (&series)[rcSeriesMax], RateTxStatus status, uint32_t frames = 1,
                  uint32_t unacked = 0)
    {
        zel_rate_tx_complete(&device(), &node(), status, series, 0, frames, unacked);
    }
};

TEST_F(Rate11n, ValidRowsFollowTheNodesStreamsWidthAndRates)
{
    struct Case {
        const char* name;
        DevMode mode;
        uint32_t capabilities;
        std::vector<uint8_t> legacy;
        std::vector<uint8_t> mcs;
        std::vector<uint8_t> valid;   // sorted by rate
        uint8_t ceiling;
        uint8_t rateLimit;
    };
    const std::vector<uint8_t> ofdm(std::begin(ofdmRates), std::end(ofdmRates));
    const std::vector<uint8_t> bg(std::begin(bgRates), std::end(bgRates));
    const std::vector<uint8_t> mcsAll(std::begin(allMcs), std::end(allMcs));
    const std::vector<uint8_t> mcsSingle(allMcs, allMcs + 8);
    const Case cases[] = {
        {"ht20 dual", DevMode::NaHt20, capHt | capDual, ofdm, mcsAll,
         {8, 9, 10, 11, 12, 19, 20, 21, 22, 23}, 20, 24},
        {"ht20 dual without mcs 15", DevMode::NaHt20, capHt | capDual | capNoHt20Mcs15, ofdm, mcsAll,
         {8, 9, 10, 11, 12, 19, 20, 21, 22}, 19, 23},
        {"ht40 single with sgi", DevMode::NaHt40Plus, capHt | cap40 | capSgi, ofdm, mcsSingle,
         {24, 25, 26, 27, 28, 29, 30, 31, 32}, 29, 33},
        {"ht20 single", DevMode::NaHt20, capHt, ofdm, mcsSingle, {8, 9, 10, 11, 12, 13, 14, 15}, 12, 16},
        {"repeated entries count once", DevMode::NaHt20, capHt, ofdm, {0, 7, 7, 7, 0}, {8, 15}, 8, 16},
        {"legacy on 11ng", DevMode::NgHt20, 0, bg, {}, {0, 1, 2, 3, 6, 7, 8, 9, 10, 11}, 8, 12},
        {"legacy, empty set", DevMode::A, 0, {}, {}, {0, 1, 2, 3, 4, 5, 6, 7}, 4, 8},
        {"nothing in common", DevMode::B, 0, {108}, {}, {}, 0, 1},
    };
    attach(halMagicQn3300, DevMode::A);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setMode(c.mode);
        std::vector<uint8_t> legacy{static_cast<uint8_t>(c.legacy.size())};
        legacy.insert(legacy.end(), c.legacy.begin(), c.legacy.end());
        std::vector<uint8_t> mcs{static_cast<uint8_t>(c.mcs.size())};
        mcs.insert(mcs.end(), c.mcs.begin(), c.mcs.end());
        associate(c.capabilities, legacy.data(), mcs.data());
        EXPECT_EQ(validList(), c.valid);
        EXPECT_EQ(state().ceiling, c.ceiling);
        EXPECT_EQ(state().rateLimit, c.rateLimit);
    }
}

TEST_F(Rate11n, ReassociationWithoutTheNewFlagKeepsTheState)
{
    dualStreamNode();
    state().rows[20].per = 40;
    const auto mcs = rates(allMcs);
    zel_rate_newassoc(&device(), &node(), 0, capHt, nullptr, mcs.data());
    EXPECT_EQ(state().rows[20].per, 40);
    EXPECT_EQ(state().validCount, 10);
}

TEST_F(Rate11n, FirstFrameGoesAtTheCeilingAndStepsDownTheList)
{
    dualStreamNode();
    zel_rate_series s[rcSeriesMax];
    EXPECT_EQ(find(s), 0u);
    const uint8_t rows[] = {20, 19, 12, 11};
    const uint8_t tries[] = {2, 2, 2, 4};
    const uint8_t flags[] = {rcseries::DualStream, rcseries::DualStream | rcseries::RtsCts, rcseries::RtsCts,
                             rcseries::RtsCts};
    for (unsigned i = 0; i < rcSeriesMax; ++i) {
        EXPECT_EQ(s[i].rateIndex, rows[i]) << i;
        EXPECT_EQ(s[i].tries, tries[i]) << i;
        EXPECT_EQ(s[i].flags, flags[i]) << i;
    }
    EXPECT_EQ(s[0].maxAggrLength, 38600u);

    find(s, rcfind::ProbeAllowed | rcfind::LastToLowest);
    EXPECT_EQ(s[3].rateIndex, 8);
    EXPECT_EQ(s[3].tries, 4);
    EXPECT_EQ(s[2].rateIndex, 12);
}

TEST_F(Rate11n, ACleanSuccessLetsTheNextFindProbeAndItsSuccessRaisesTheCeiling)
{
    dualStreamNode();
    zel_rate_series s[rcSeriesMax];
    find(s);
    zelsim::advanceMs(60);
    EXPECT_EQ(find(s), 0u) << "no clean success yet";
    complete(s, {.ackRssi = 30});
    EXPECT_EQ(state().cleanSuccesses, 1);

    ASSERT_EQ(find(s), 1u);
    EXPECT_EQ(state().probeRow, 21);
    const uint8_t rows[] = {21, 20, 19, 12};
    const uint8_t tries[] = {1, 2, 2, 4};
    for (unsigned i = 0; i < rcSeriesMax; ++i) {
        EXPECT_EQ(s[i].rateIndex, rows[i]) << i;
        EXPECT_EQ(s[i].tries, tries[i]) << i;
    }
    EXPECT_EQ(s[1].flags & rcseries::RtsCts, 0);
    EXPECT_EQ(find(s), 0u) << "one probe per interval";

    const uint32_t probeStart = state().probeTimeMs;
    const zel_rate_series probe[rcSeriesMax] = {{21, 1, rcseries::DualStream, 0, 0}, {20, 2, 0, 0, 0}};
    complete(probe, {.ackRssi = 30});
    EXPECT_EQ(state().ceiling, 21);
    EXPECT_EQ(state().probeRow, 0);
    EXPECT_EQ(state().probeTimeMs, probeStart - 25);
}

TEST_F(Rate11n, AFailedProbeEndsWithoutRaisingTheCeiling)
{
    zelsim::advanceMs(60);   // past the first probe interval
    dualStreamNode();
    state().cleanSuccesses = 1;
    zel_rate_series s[rcSeriesMax];
    ASSERT_EQ(find(s), 1u);
    complete(s, {.status = rctx::ExcessiveRetries, .finalIndex = 0, .longRetries = 1});
    EXPECT_EQ(state().ceiling, 20);
    EXPECT_EQ(state().probeRow, 0);
    // A probe of one try that failed counts as exhausted: PER - PER/8 + 12.
    EXPECT_EQ(state().rows[21].per, 12);
}

TEST_F(Rate11n, CompletionsMoveThePacketErrorRate)
{
    struct Case {
        const char* name;
        RateTxStatus status;
        uint32_t frames;
        uint32_t unacked;
        uint8_t perBefore;
        uint8_t perAfter;   // of row 20
    };
    const Case cases[] = {
        {"clean", {}, 1, 0, 40, 35},
        {"three retries", {.longRetries = 3}, 1, 0, 0, 9},
        {"retries past nine count as nine", {.longRetries = 15}, 1, 0, 0, 11},
        {"failure", {.status = rctx::ExcessiveRetries, .longRetries = 2}, 1, 0, 80, 100},
        {"fifo underrun fails", {.status = rctx::FifoUnderrun}, 1, 0, 10, 40},
        {"aggregate, 2 of 10 lost", {}, 10, 2, 0, 2},
        {"aggregate, 4 of 8 lost with a retry", {.longRetries = 1}, 8, 4, 16, 14 + 75 / 8},
        {"unacknowledged without frames", {}, 0, 3, 24, 24},
        {"more lost than sent stays a rate", {}, 1, 200, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dualStreamNode();
        state().rows[20].per = c.perBefore;
        const zel_rate_series s[rcSeriesMax] = {{20, 2, rcseries::DualStream, 0, 0}};
        complete(s, c.status, c.frames, c.unacked);
        EXPECT_EQ(state().rows[20].per, c.perAfter);
        zel_rate_node_free(&device(), node().rate);
        zel_rate_free_vap(&device(), vap().rateCtrl);
        zel_rate_detach(device().rateCtrl);
        node().rate = nullptr;
        vap().rateCtrl = nullptr;
        device().rateCtrl = nullptr;
    }
}

TEST_F(Rate11n, EarlierSeriesCountAsExhaustedAndFailuresLowerTheCeiling)
{
    dualStreamNode();
    zel_rate_series s[rcSeriesMax];
    find(s);
    // Series 0 used its tries, series 1 got the frame through.
    complete(s, {.finalIndex = 1, .ackRssi = 20, .longRetries = 1});
    EXPECT_EQ(state().rows[20].per, 12);
    EXPECT_EQ(state().rows[19].per, 3);   // 25 / 8
    EXPECT_EQ(state().ceiling, 20);

    const zel_rate_series at20[rcSeriesMax] = {{20, 2, rcseries::DualStream, 0, 0}};
    complete(at20, {.status = rctx::ExcessiveRetries});
    complete(at20, {.status = rctx::ExcessiveRetries});
    EXPECT_GE(state().rows[20].per, 55);
    EXPECT_EQ(state().ceiling, 19);
    find(s);
    EXPECT_EQ(s[0].rateIndex, 19);
}

TEST_F(Rate11n, EveryRowAtFullErrorGivesTheLowestCandidate)
{
    dualStreamNode();
    for (RcRowState& row : state().rows)
        row.per = 100;
    zel_rate_series s[rcSeriesMax];
    find(s);
    EXPECT_EQ(s[0].rateIndex, 8);
}

TEST_F(Rate11n, UnderrunAtTheHighestTriggerLevelFailsTheFrame)
{
    dualStreamNode();
    const zel_rate_series s[rcSeriesMax] = {{20, 2, rcseries::DualStream, 0, 0}};
    trigLevel = rigHighestTrigLevel - 1;
    complete(s, {.flags = rctxflag::DataUnderrun});
    EXPECT_EQ(state().rows[20].per, 0);
    trigLevel = rigHighestTrigLevel;
    complete(s, {.flags = rctxflag::DelimiterUnderrun});
    EXPECT_EQ(state().rows[20].per, 30);
}

TEST_F(Rate11n, CompletionsThatTeachNothing)
{
    dualStreamNode();
    const zel_rate_series wide[rcSeriesMax] = {{20, 2, rcseries::DualStream | rcseries::Width40, 0, 0}};
    const zel_rate_series narrow[rcSeriesMax] = {{20, 2, rcseries::DualStream, 0, 0}};
    const RateCtrlNode before = state();
    complete(narrow, {.status = rctx::Filtered | rctx::ExcessiveRetries});
    complete(wide, {.status = rctx::ExcessiveRetries});
    complete(narrow, {.finalIndex = 4});
    EXPECT_EQ(std::memcmp(&before, &state(), sizeof(before)), 0);
}

TEST_F(Rate11n, FortyMegahertzSeriesLearnAtTheirOwnRow)
{
    attach(halMagicQn3300, DevMode::NaHt40Plus);
    const auto legacy = rates(ofdmRates);
    const auto mcs = rates(allMcs);
    associate(capHt | cap40 | capSgi, legacy.data(), mcs.data());
    zel_rate_series s[rcSeriesMax];
    find(s);
    // An HT40 row goes to the HAL as its HT20 twin with the width and GI flags.
    EXPECT_EQ(s[0].rateIndex, 13);
    EXPECT_EQ(s[0].flags, rcseries::Width40);
    complete(s, {.status = rctx::ExcessiveRetries});
    EXPECT_EQ(state().rows[29].per, 30);
    EXPECT_EQ(state().rows[13].per, 0);
}

TEST_F(Rate11n, ThresholdsFallAfterFourStrongCleanAcks)
{
    dualStreamNode();
    state().rows[20].rssiThreshold = 30;
    const zel_rate_series s[rcSeriesMax] = {{20, 2, rcseries::DualStream, 0, 0}};
    for (int i = 0; i < 3; ++i)
        complete(s, {.ackRssi = 20});
    EXPECT_EQ(state().rows[20].rssiThreshold, 30);
    complete(s, {.ackRssi = 20});
    EXPECT_EQ(state().rows[20].rssiThreshold, 29);
    EXPECT_EQ(state().ackRssi, 20);
    EXPECT_EQ(state().ackRssi2, 20);
}

TEST_F(Rate11n, ErrorRatesDecayWithAge)
{
    dualStreamNode();
    state().rows[9].per = 80;
    const zel_rate_series s[rcSeriesMax] = {{20, 2, rcseries::DualStream, 0, 0}};
    zelsim::advanceMs(49);
    complete(s, {});
    EXPECT_EQ(state().rows[9].per, 80);
    zelsim::advanceMs(1);
    complete(s, {});
    EXPECT_EQ(state().rows[9].per, 70);
}

} // namespace
} // namespace zel::test
