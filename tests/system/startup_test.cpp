// Driver entry and the adapter's start-up, seen from NDIS: registration, the
// medium check, the error-log entry of the step that fails, and nothing left
// behind whichever step fails.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "sim/adapter/adapter.h"
#include "sim/host/host.h"
#include "sim/kernel/bench_fixture.h"
#include "tests/system/fault_plan.h"

namespace {

using zelsim::Host;

constexpr NDIS_ERROR_CODE unsupportedConfiguration = 0xC0001391;
constexpr NDIS_ERROR_CODE outOfResources = 0xC0001389;
constexpr NDIS_ERROR_CODE hardwareFailure = 0xC000138A;

// Location numbers of the start-up's error-log entries.
enum Location : ULONG {
    NoEthernetMedium = 0,
    AdapterTableFull = 1,
    AdapterContext = 5,
    OsContext = 10,
    ReadRegistry = 20,
    HalView = 45,
};

// The number of allocations the driver had asked for when it announced `step`
// in a run's trace.
unsigned allocationsBeforeStep(const std::string& trace, const std::string& step)
{
    std::istringstream lines{trace};
    unsigned allocations = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.ends_with(" zel: start-up " + step))
            return allocations;
        // "<time> alloc #<serial> <length> <tag>", or "<time> alloc <length> <tag> failed"
        if (const size_t space = line.find(' '); line.compare(space + 1, 6, "alloc ") == 0)
            ++allocations;
    }
    ADD_FAILURE() << "the start-up never announced " << step;
    return 0;
}

class Startup : public zelsim::BenchTest {
protected:
    Host host{DriverEntry};

    Host::Adapter& bringUp(std::vector<NDIS_MEDIUM> media = {NdisMedium802_3})
    {
        EXPECT_EQ(host.driverEntry(), STATUS_SUCCESS);
        return host.initialize(std::move(media));
    }

    static ULONG handleValue(const Host::Adapter& adapter)
    {
        return static_cast<ULONG>(reinterpret_cast<uintptr_t>(adapter.miniport->block));
    }
};

// The start-up on each board the bench can present.
class BoardStartup : public Startup, public ::testing::WithParamInterface<zelsim::Board> {
protected:
    void SetUp() override
    {
        Startup::SetUp();
        zelsim::adapter(0).presentBoard(GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(Boards, BoardStartup, ::testing::ValuesIn(systest::boards), systest::boardTestName);

TEST_F(Startup, RegistersAsNdis51AndFallsBackTo50WhenRefused)
{
    ASSERT_EQ(host.driverEntry(), STATUS_SUCCESS);
    ASSERT_EQ(zelsim::registrations().size(), 1u);
    EXPECT_EQ(zelsim::registrations()[0].minor, 1);

    const auto* chars = zelsim::registeredMiniport();
    ASSERT_NE(chars, nullptr);
    EXPECT_NE(chars->InitializeHandler, nullptr);
    EXPECT_NE(chars->SendPacketsHandler, nullptr);
    EXPECT_EQ(chars->SendHandler, nullptr);
    EXPECT_EQ(chars->ISRHandler, nullptr);
    EXPECT_EQ(chars->TransferDataHandler, nullptr);

    zelsim::reset(zelsim::seed());
    zelsim::refuseNdis51(true);
    Host older{DriverEntry};
    ASSERT_EQ(older.driverEntry(), STATUS_SUCCESS);
    const auto& tries = zelsim::registrations();
    ASSERT_EQ(tries.size(), 2u);
    EXPECT_EQ(tries[0].status, NDIS_STATUS_BAD_VERSION);
    EXPECT_EQ(tries[1].minor, 0);
    EXPECT_LT(tries[1].length, tries[0].length);
    EXPECT_EQ(tries[1].status, NDIS_STATUS_SUCCESS);
}

TEST_F(Startup, FailsTheLoadAndTerminatesTheWrapperWhenNdisRefusesTheMiniport)
{
    zelsim::refuseRegistration(true);
    EXPECT_EQ(host.driverEntry(), STATUS_FAILED_DRIVER_ENTRY);
    EXPECT_EQ(zelsim::registrations().size(), 2u);
    EXPECT_EQ(zelsim::openWrappers(), 0);
}

TEST_F(Startup, RefusesAMediumArrayWithoutEthernetBeforeAllocatingAnything)
{
    Host::Adapter& adapter = bringUp({NdisMedium802_5, NdisMediumWan});
    EXPECT_EQ(adapter.status, NDIS_STATUS_UNSUPPORTED_MEDIA);
    ASSERT_EQ(zelsim::errorLog().size(), 1u);
    const auto& entry = zelsim::errorLog()[0];
    EXPECT_EQ(entry.code, unsupportedConfiguration);
    EXPECT_EQ(entry.values, (std::vector<ULONG>{handleValue(adapter), NoEthernetMedium, 0, 0}));
    EXPECT_EQ(zelsim::liveAllocations(), 0u);
}

TEST_F(Startup, PicksTheFirstEthernetEntryOfTheMediumArray)
{
    Host::Adapter& adapter = bringUp({NdisMediumWan, NdisMedium802_3, NdisMedium802_3});
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(adapter.selectedMedium, 1u);
    host.halt(adapter);
}

// The start-up brings the USB device up on the bench's adapter: the firmware
// image goes down in chunks and is started, the configuration is selected and the
// four pipes and the driver threads run. The board names a MAC the HAL does not
// know, so the device attach fails: the adapter is refused with that step's
// entry, and every context, pipe, lock, thread and timer made before is gone again.
TEST_P(BoardStartup, UnwindsCompletelyWhenTheDeviceCannotBeAttached)
{
    constexpr uint32_t unknownMac = 0x3f << 12 | 1 << 8 | 0x2000 | 0xff;
    constexpr uint32_t unknownOlderMac = 3;
    if (GetParam() == zelsim::Board::Older)
        zelsim::adapter(0).registers().presentOlderChip(unknownOlderMac, 1, 0x43, 0x51);
    else
        zelsim::adapter(0).registers().set(zelsim::chip::macRevisionRegister, unknownMac);
    Host::Adapter& adapter = bringUp();

    const zelsim::Adapter& target = zelsim::adapter(0);
    EXPECT_EQ(target.firmware().prepares, 1u);
    EXPECT_EQ(target.firmware().image.size(), zelsim::imageLengthSmall);
    ASSERT_FALSE(target.firmware().chunkAddresses.empty());
    EXPECT_EQ(target.firmware().chunkAddresses.front(), zelsim::loadAddress);
    EXPECT_EQ(target.firmware().entry, zelsim::entryStandard);
    EXPECT_EQ(target.firmware().boots, 1u);
    EXPECT_NE(target.configuration(), 0);
    EXPECT_TRUE(target.problems().empty()) << target.problems()[0];
    std::vector<std::string> threads;
    for (const auto& thread : zelsim::systemThreads()) {
        threads.push_back(thread.name);
        EXPECT_TRUE(thread.ended) << thread.name;
    }
    EXPECT_GE(threads.size(), 3u);
    // The terminator word tells the target that the host let go.
    EXPECT_EQ(target.terminators(), 1u);

    EXPECT_EQ(adapter.status, NDIS_STATUS_RESOURCES);
    ASSERT_EQ(zelsim::errorLog().size(), 1u);
    const auto& entry = zelsim::errorLog()[0];
    EXPECT_EQ(entry.code, outOfResources);
    EXPECT_EQ(entry.values.size(), 4u);
    EXPECT_EQ(entry.values[0], handleValue(adapter));
    EXPECT_EQ(entry.values[1], OsContext);
    EXPECT_TRUE(adapter.miniport->attributesSet);
    EXPECT_EQ(adapter.miniport->checkForHangSeconds, 2u);
    EXPECT_EQ(zelsim::liveAllocations(), 0u);
#if !ZEL_LOADED_IMAGE
    EXPECT_EQ(zel::adapterCount, 0u);
    for (auto* slot : zel::adapterTable)
        EXPECT_EQ(slot, nullptr);
#endif
}

// The channel list's own result is not an NDIS status: a list that cannot be
// allocated fails the initialise with NDIS_STATUS_FAILURE and the HAL view's
// entry, and the start-up unwinds.
TEST_P(BoardStartup, FailsWithAnNdisStatusWhenTheChannelListCannotBeBuilt)
{
    Host::Adapter& clean = bringUp();
    ASSERT_EQ(clean.status, NDIS_STATUS_SUCCESS);
    const std::string trace = zelsim::trace().substr(clean.startupTraceBegin);
    host.halt(clean);
    const unsigned before = allocationsBeforeStep(trace, "channel list");

    zelsim::reset(zelsim::seed());
    Host run{DriverEntry};
    ASSERT_EQ(run.driverEntry(), STATUS_SUCCESS);
    zelsim::adapter(0).presentBoard(GetParam());
    zelsim::failNth(zelsim::Fault::Allocation, before + 1);
    Host::Adapter& adapter = run.initialize();
    ASSERT_FALSE(adapter.startup.empty());
    EXPECT_EQ(adapter.startup.back().name, "channel list");
    EXPECT_EQ(adapter.status, NDIS_STATUS_FAILURE);
    ASSERT_EQ(zelsim::errorLog().size(), 1u);
    EXPECT_EQ(zelsim::errorLog()[0].code, hardwareFailure);
    EXPECT_EQ(zelsim::errorLog()[0].values.at(1), HalView);
    EXPECT_EQ(zelsim::liveAllocations(), 0u);
}

// A registry that cannot be parsed (here a LEAP password that is not hex) fails
// the initialise: NDIS must hear a failure, not a status of success severity.
TEST_F(Startup, AnUnparsableRegistryFailsTheInitialise)
{
    zelsim::config().setString("leapUserPasswd", "not hex");
    Host::Adapter& adapter = bringUp();
    EXPECT_EQ(adapter.status, NDIS_STATUS_FAILURE);
    ASSERT_EQ(zelsim::errorLog().size(), 1u);
    EXPECT_EQ(zelsim::errorLog()[0].values.at(1), ReadRegistry);
    EXPECT_EQ(zelsim::liveAllocations(), 0u);
}

TEST_F(Startup, AttributesFollowTheWakeAndSurpriseRemovalSettings)
{
    struct Case {
        uint32_t wowEnable;
        uint32_t surpriseRemovalOk;
        ULONG flags;
    };
    for (const Case c : {Case{0, 0, NDIS_ATTRIBUTE_DESERIALIZE | NDIS_ATTRIBUTE_NO_HALT_ON_SUSPEND},
                         Case{1, 0, NDIS_ATTRIBUTE_DESERIALIZE},
                         Case{1, 1, NDIS_ATTRIBUTE_DESERIALIZE | NDIS_ATTRIBUTE_SURPRISE_REMOVE_OK}}) {
        zelsim::reset(zelsim::seed());
        zelsim::config().setDword("wowEnable", c.wowEnable);
        zelsim::config().setDword("surpriseRemovalOk", c.surpriseRemovalOk);
        Host run{DriverEntry};
        ASSERT_EQ(run.driverEntry(), STATUS_SUCCESS);
        Host::Adapter& adapter = run.initialize();
        EXPECT_EQ(adapter.miniport->attributeFlags, c.flags) << c.wowEnable << c.surpriseRemovalOk;
        if (adapter.status == NDIS_STATUS_SUCCESS)
            run.halt(adapter);
    }
}

#if !ZEL_LOADED_IMAGE
// No adapter may start without an entry of its own in the table: its teardown
// would otherwise release another adapter's entry.
TEST_F(Startup, RefusesAnAdapterWhenTheTableIsFull)
{
    ASSERT_EQ(host.driverEntry(), STATUS_SUCCESS);
    zel::adapterCount = zel::adapterTableSize;
    Host::Adapter& adapter = host.initialize();
    EXPECT_EQ(adapter.status, NDIS_STATUS_FAILURE);
    ASSERT_EQ(zelsim::errorLog().size(), 1u);
    EXPECT_EQ(zelsim::errorLog()[0].code, unsupportedConfiguration);
    EXPECT_EQ(zelsim::errorLog()[0].values, (std::vector<ULONG>{handleValue(adapter), AdapterTableFull, 0, 0}));
    EXPECT_EQ(zel::adapterCount, zel::adapterTableSize);
    zel::adapterCount = 0;
}
#endif

// The start-up's requests for memory, packets, buffers, threads, IRPs, keys and
// files fail in turn, the first and the last of each site (every one with
// ZELSIM_FAULT_WALK=every): each failure fails the initialise with the entry
// of the step that failed, or is one the start-up gets over and the adapter
// halts as any other; nothing is left behind. The contexts come first, each
// with its own entry. The walk runs in shards, side by side.
constexpr unsigned allocationShards = 12;

class StartupAllocations : public zelsim::BenchTest, public ::testing::WithParamInterface<unsigned> {
protected:
    static const std::vector<systest::PlannedFault>& plan()
    {
        static const std::vector<systest::PlannedFault> faults = [] {
            std::vector<systest::PlannedFault> planned =
                systest::planRequests(systest::recordCleanRun(systest::walkSeed()), systest::walkEveryInstance());
            std::erase_if(planned, [](const systest::PlannedFault& f) { return f.phase != systest::Phase::Startup; });
            return planned;
        }();
        return faults;
    }
};

TEST_P(StartupAllocations, EachFailedAllocationUnwindsCleanly)
{
    const auto share = systest::shareOf(plan(), GetParam(), allocationShards);
    ASSERT_FALSE(plan().empty());
    std::printf("fault walk: shard %u of %u runs %zu of %zu faults\n", GetParam() + 1, allocationShards, share.size(),
                plan().size());
    for (const systest::PlannedFault& fault : share) {
        systest::runWithFault(fault, systest::walkSeed());
        if (fault.request != zelsim::Fault::Allocation || fault.number > 2)
            continue;
        SCOPED_TRACE(fault.what);
        ASSERT_EQ(zelsim::errorLog().size(), 1u);
        EXPECT_EQ(zelsim::errorLog()[0].code, outOfResources);
        EXPECT_EQ(zelsim::errorLog()[0].values.at(1), fault.number == 1 ? AdapterContext : OsContext);
    }
}

INSTANTIATE_TEST_SUITE_P(Shard, StartupAllocations, ::testing::Range(0u, allocationShards));

TEST_P(BoardStartup, TheSameSeedGivesTheSameRun)
{
    auto runOnce = [this] {
        zelsim::reset(1234);
        Host run{DriverEntry};
        run.driverEntry();
        zelsim::adapter(0).presentBoard(GetParam());
        Host::Adapter& adapter = run.initialize();
        if (adapter.status == NDIS_STATUS_SUCCESS)
            run.halt(adapter);
        zelsim::runUntilIdle();
        return zelsim::trace();
    };
    const std::string first = runOnce();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, runOnce());
}

} // namespace
