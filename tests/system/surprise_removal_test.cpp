// The adapter is pulled out at a random instant of its start-up, while it idles,
// or while it halts; and, on an air with an access point, at a random instant of
// a connect, of the disconnect after it, or while frames flow both ways on a
// WPA2 link with CCMP. Whatever the instant: no crash, nothing left behind,
// every request and send completed.
//
// Run i of the walk uses seed base + i, base being the seed of the suite
// (ZELSIM_SEED when set); the runs are dealt out to shards that run side by
// side (or to the slices ZELSIM_SLICE names). ZELSIM_SURPRISE_RUNS sets how
// many runs there are in all (200 by default; ZELSIM_SURPRISE_CONNECT_RUNS for
// the connect walk, 36 by default); each shard prints how many of its runs
// passed. To repeat one run, give its seed as ZELSIM_SEED with
// ZELSIM_SURPRISE_RUNS=1. The walk runs on each board; the older board, whose
// start-up reaches the chip one register at a time and so runs ten times as
// long, takes a tenth of the runs.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>

#include "sim/air/access_point.h"
#include "sim/host/wireless_config.h"
#include "secure_link.h"
#include "system_bench.h"

namespace {

using namespace systest;

constexpr unsigned shards = 16;

enum class Phase { Startup, Idle, Halt };

unsigned runsFrom(const char* variable, unsigned defaultRuns)
{
    const char* text = std::getenv(variable);
    return text ? static_cast<unsigned>(std::strtoul(text, nullptr, 0)) : defaultRuns;
}

unsigned runsWanted(zelsim::Board board)
{
    constexpr unsigned defaultRuns = 200;
    constexpr unsigned olderShare = 10;
    const unsigned runs = runsFrom("ZELSIM_SURPRISE_RUNS", defaultRuns);
    return board == zelsim::Board::Older ? std::max(1u, runs / olderShare) : runs;
}

// A run's test: a board, and its shard of the runs.
using RemovalParam = std::tuple<zelsim::Board, unsigned>;

std::string removalName(const ::testing::TestParamInfo<RemovalParam>& info)
{
    return std::string(zelsim::boardName(std::get<0>(info.param))) + "_" + std::to_string(std::get<1>(info.param));
}

// A small generator of our own, so that the instants do not depend on the
// kernel's scheduling choices.
uint64_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The removal's instant inside a stretch of switch points: a little beyond the
// measured stretch, since this seed's run may be longer.
unsigned instantWithin(uint64_t r, unsigned stretch)
{
    return 1 + static_cast<unsigned>((r >> 8) % (stretch + stretch / 8 + 1));
}

// The hand that pulls the adapter out, and whether it has.
struct Removal {
    bool done = false;
    std::function<void()> pull()
    {
        return [this] {
            zelsim::adapter(0).unplug();
            done = true;
        };
    }
};

// Driver entry and the board in its socket, as before every run; false when
// driver entry fails.
bool enterDriver(Host& run, const std::string& what)
{
    if (run.driverEntry() != STATUS_SUCCESS) {
        ADD_FAILURE() << what << ": driver entry failed";
        return false;
    }
    installBoard(0);
    return true;
}

// NDIS tells the miniport of a removal before it halts it; every send is
// completed by the end of the halt.
void haltAfter(Host& run, Host::Adapter& adapter, const Removal& removal, const std::function<void()>& beforeHalt = {})
{
    if (removal.done)
        run.pnpEvent(adapter, NdisDevicePnPEventSurpriseRemoved);
    if (beforeHalt)
        beforeHalt();
    run.halt(adapter);
    if (run.collectSendCompletions(adapter) != 0)
        zelsim::reportFinding("never-completed", "sends left after halt");
}

class SurpriseRemoval : public zelsim::BenchTest, public ::testing::WithParamInterface<RemovalParam> {
protected:
    OnBoard board_{std::get<0>(GetParam())};

    // Switch points of a start-up and of a halt without removal.
    struct Span {
        unsigned startup = 0;
        unsigned halt = 0;
    };

    static Span measure(uint64_t seed)
    {
        zelsim::reset(seed);
        Host run{DriverEntry};
        EXPECT_EQ(run.driverEntry(), STATUS_SUCCESS);
        installBoard(0);
        run.atSwitchPoint(~0u, [] {}); // counts from here on
        const unsigned before = run.switchPoints();
        Host::Adapter& adapter = run.initialize();
        Span span{run.switchPoints() - before, 0};
        EXPECT_EQ(adapter.status, NDIS_STATUS_SUCCESS) << "the walk needs a whole start-up";
        if (adapter.status == NDIS_STATUS_SUCCESS) {
            const unsigned haltStart = run.switchPoints();
            run.halt(adapter);
            span.halt = run.switchPoints() - haltStart;
        }
        runLeftNothing("the run without removal");
        return span;
    }

    // One removal; true when the run was clean.
    static bool removeOnce(uint64_t runSeed, const Span& span)
    {
        zelsim::reset(runSeed);
        const uint64_t r = mix(runSeed);
        const Phase phase = span.halt == 0 ? Phase::Startup : static_cast<Phase>(r % 3);
        const unsigned stretch = phase == Phase::Halt ? span.halt : span.startup;
        const unsigned instant = instantWithin(r, stretch);
        const std::string what = "seed " + std::to_string(runSeed) + (phase == Phase::Startup ? " start-up"
                                                                      : phase == Phase::Idle  ? " idle"
                                                                                              : " halt") +
                                 " instant " + std::to_string(instant);
        Removal removal;
        {
            Host run{DriverEntry};
            if (!enterDriver(run, what))
                return false;
            if (phase == Phase::Startup)
                run.atSwitchPoint(instant, removal.pull());
            Host::Adapter& adapter = run.initialize();
            if (adapter.status == NDIS_STATUS_SUCCESS) {
                if (phase == Phase::Idle) {
                    zelsim::advanceMs(static_cast<int64_t>((r >> 32) % 500));
                    removal.pull()();
                }
                haltAfter(run, adapter, removal, [&] {
                    if (phase == Phase::Halt)
                        run.atSwitchPoint(instant, removal.pull());
                });
            }
        }
        expectNoAdapterCounted(what);
        return runLeftNothing(what);
    }
};

TEST_P(SurpriseRemoval, AtARandomInstantLeavesNothingBehind)
{
    const Slice slice = sliceFor(std::get<1>(GetParam()), shards);
    if (slice.empty)
        return;
    const uint64_t base = zelsim::seedFor("SurpriseRemoval");
    const Span span = measure(base);
    ASSERT_GT(span.startup, 0u);
    const unsigned runs = runsWanted(boardUnderTest);
    unsigned passed = 0;
    unsigned mine = 0;
    for (unsigned i = slice.index; i < runs; i += slice.count) {
        ++mine;
        passed += removeOnce(base + i, span) ? 1 : 0;
    }
    std::printf("surprise removal: %s: %u of %u runs passed (slice %u of %u)\n", zelsim::boardName(boardUnderTest),
                passed, mine, slice.index + 1, slice.count);
    EXPECT_EQ(passed, mine);
}

INSTANTIATE_TEST_SUITE_P(Shard, SurpriseRemoval,
                         ::testing::Combine(::testing::ValuesIn(boards), ::testing::Range(0u, shards)), removalName);

constexpr unsigned connectShards = 12;
const zelsim::air::AccessPointConfig connectAir{.ssid = "pulled", .channel = {2412}};
const zelsim::NetworkProfile connectProfile{.ssid = "pulled"};
// Long enough for a whole connect; a pulled adapter never connects.
constexpr int64_t connectLimitMs = 3'000;
// The traffic stage's link, and what flows on it.
const zelsim::air::AccessPointConfig trafficAir{
    .ssid = "pulled", .channel = {2412}, .wmm = true, .security = zelsim::air::Security::Wpa2Psk};
constexpr unsigned trafficFrames = 40;

class SurpriseRemovalDuringConnect : public zelsim::BenchTest, public ::testing::WithParamInterface<unsigned> {
protected:
    enum class Stage { Connect, Disconnect, Traffic };
    struct Span {
        unsigned connect = 0;
        unsigned disconnect = 0;
        unsigned traffic = 0;
    };

    // The adapter joins the WPA2 network through the supplicant above it.
    static std::unique_ptr<SecureLink> secureLink(Host& run, Host::Adapter& adapter, zelsim::air::AccessPoint& ap)
    {
        EXPECT_EQ(run.bindProtocol(adapter), NDIS_STATUS_SUCCESS);
        const auto address = boardAddress(0);
        zelsim::air::Mac own{};
        std::copy(address.begin(), address.end(), own.begin());
        return std::make_unique<SecureLink>(run, adapter, ap, own);
    }

    static Span measure(uint64_t seed)
    {
        zelsim::reset(seed);
        zelsim::air::addAccessPoint(connectAir);
        Span span;
        Host run{DriverEntry};
        EXPECT_EQ(run.driverEntry(), STATUS_SUCCESS);
        installBoard(0);
        Host::Adapter& adapter = run.initialize();
        EXPECT_EQ(adapter.status, NDIS_STATUS_SUCCESS) << "the walk needs a whole start-up";
        if (adapter.status == NDIS_STATUS_SUCCESS) {
            run.atSwitchPoint(~0u, [] {}); // counts from here on
            const unsigned before = run.switchPoints();
            EXPECT_TRUE(zelsim::connectThroughNdis(run, adapter, connectProfile, connectLimitMs).connected)
                << "the walk needs a whole connect";
            span.connect = run.switchPoints() - before;
            const unsigned leave = run.switchPoints();
            EXPECT_EQ(zelsim::disconnectThroughNdis(run, adapter), NDIS_STATUS_SUCCESS);
            zelsim::advanceMs(100);
            span.disconnect = run.switchPoints() - leave;
            run.halt(adapter);
        }
        runLeftNothing("the connect without removal");
        return span;
    }

    // Switch points of the traffic on a WPA2 link.
    static unsigned measureTraffic(uint64_t seed)
    {
        zelsim::reset(seed);
        auto& ap = zelsim::air::addAccessPoint(trafficAir);
        unsigned points = 0;
        {
            Host run{DriverEntry};
            EXPECT_EQ(run.driverEntry(), STATUS_SUCCESS);
            installBoard(0);
            Host::Adapter& adapter = run.initialize();
            EXPECT_EQ(adapter.status, NDIS_STATUS_SUCCESS) << "the walk needs a whole start-up";
            if (adapter.status == NDIS_STATUS_SUCCESS) {
                const auto link = secureLink(run, adapter, ap);
                EXPECT_TRUE(link->joinAndWait()) << "the walk needs a WPA2 link";
                run.atSwitchPoint(~0u, [] {}); // counts from here on
                const unsigned before = run.switchPoints();
                link->traffic(trafficFrames);
                points = run.switchPoints() - before;
                EXPECT_EQ(link->takeWire().size(), trafficFrames) << "the walk needs frames that arrive";
            }
            if (adapter.status == NDIS_STATUS_SUCCESS)
                run.halt(adapter);
        }
        runLeftNothing("the traffic without removal");
        return points;
    }

    static bool removeOnce(uint64_t runSeed, const Span& span)
    {
        zelsim::reset(runSeed);
        const uint64_t r = mix(runSeed);
        const Stage stage = static_cast<Stage>(r % 3);
        auto& ap = zelsim::air::addAccessPoint(stage == Stage::Traffic ? trafficAir : connectAir);
        const unsigned stretch = stage == Stage::Connect ? span.connect
                                 : stage == Stage::Disconnect ? span.disconnect
                                                              : span.traffic;
        const unsigned instant = instantWithin(r, stretch);
        const std::string what = "seed " + std::to_string(runSeed) +
                                 (stage == Stage::Connect      ? " connect"
                                  : stage == Stage::Disconnect ? " disconnect"
                                                               : " CCMP traffic") +
                                 " instant " + std::to_string(instant);
        Removal removal;
        const auto pull = removal.pull();
        {
            Host run{DriverEntry};
            if (!enterDriver(run, what))
                return false;
            Host::Adapter& adapter = run.initialize();
            if (adapter.status != NDIS_STATUS_SUCCESS) {
                ADD_FAILURE() << what << ": the start-up failed";
                return false;
            }
            if (stage == Stage::Traffic) {
                const auto link = secureLink(run, adapter, ap);
                if (!link->joinAndWait())
                    ADD_FAILURE() << what << ": the WPA2 link did not come up";
                run.atSwitchPoint(instant, pull);
                link->traffic(trafficFrames);
            } else if (stage == Stage::Connect) {
                run.atSwitchPoint(instant, pull);
            }
            const bool connected = stage != Stage::Traffic &&
                                   zelsim::connectThroughNdis(run, adapter, connectProfile, connectLimitMs).connected;
            if (stage == Stage::Disconnect) {
                if (!connected)
                    ADD_FAILURE() << what << ": the connect before the disconnect failed";
                run.atSwitchPoint(instant, pull);
                zelsim::disconnectThroughNdis(run, adapter);
                zelsim::advanceMs(100);
            }
            haltAfter(run, adapter, removal);
        }
        expectNoAdapterCounted(what);
        return runLeftNothing(what);
    }
};

TEST_P(SurpriseRemovalDuringConnect, AtARandomInstantLeavesNothingBehind)
{
    const Slice slice = sliceFor(GetParam(), connectShards);
    if (slice.empty)
        return;
    const uint64_t base = zelsim::seedFor("SurpriseRemovalDuringConnect");
    Span span = measure(base);
    span.traffic = measureTraffic(base);
    ASSERT_GT(span.connect, 0u);
    ASSERT_GT(span.disconnect, 0u);
    ASSERT_GT(span.traffic, 0u);
    const unsigned runs = runsFrom("ZELSIM_SURPRISE_CONNECT_RUNS", 36);
    unsigned passed = 0;
    unsigned mine = 0;
    for (unsigned i = slice.index; i < runs; i += slice.count) {
        ++mine;
        passed += removeOnce(base + i, span) ? 1 : 0;
    }
    std::printf("surprise removal during connect: %u of %u runs passed (slice %u of %u)\n", passed, mine,
                slice.index + 1, slice.count);
    EXPECT_EQ(passed, mine);
}

INSTANTIATE_TEST_SUITE_P(Shard, SurpriseRemovalDuringConnect, ::testing::Range(0u, connectShards));

} // namespace
