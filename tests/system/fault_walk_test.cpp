// Faults on demand, walked over the start-up's and the halt's USB transfers
// and the halt's requests for memory and other resources (the start-up's are
// walked with the start-up's own tests): a start-up that fails says where with its error-log
// entry (or none where it writes none) and leaves nothing behind; one that
// gets through halts cleanly; a halt always completes and leaves nothing
// behind. A second walk fails each request and transfer of a scan in turn:
// the scan ends all the same and the next one runs. A third fails each of a
// connect and of the disconnect after it: the connect ends, and the next one
// connects. A fourth fails each of the frames flowing both ways on a WPA2 link
// with CCMP: no crash, the link carries frames again or the station has left,
// and nothing is left behind. The first walk runs on each board. The walks run
// in shards, side by side.

#include <cstdio>
#include <map>
#include <string>
#include <tuple>

#include "fault_plan.h"

namespace {

using namespace systest;

constexpr unsigned shards = 8;
// Each fault of a scan costs a start-up and a scan of every channel.
constexpr unsigned scanShards = 16;
// Each fault of a connect costs a start-up, a scan and the exchanges.
constexpr unsigned connectShards = 16;
// Each fault of the traffic costs a start-up, a connect and its handshake.
constexpr unsigned trafficShards = 8;

// A walk's test: a board, and the shard of its plan.
using WalkParam = std::tuple<zelsim::Board, unsigned>;

std::string walkName(const ::testing::TestParamInfo<WalkParam>& info)
{
    return std::string(zelsim::boardName(std::get<0>(info.param))) + "_" + std::to_string(std::get<1>(info.param));
}

// Each board walks the plan of its own run.
class FaultWalk : public zelsim::BenchTest, public ::testing::WithParamInterface<WalkParam> {
protected:
    OnBoard board_{std::get<0>(GetParam())};

    // The transfers worth failing, of the start-up and of the halt, and the
    // requests for memory and other resources of the halt, on the test's board.
    static const std::vector<PlannedFault>& plan()
    {
        static std::map<zelsim::Board, std::vector<PlannedFault>> plans;
        const auto known = plans.find(boardUnderTest);
        if (known != plans.end())
            return known->second;
        const CleanRun run = recordCleanRun(walkSeed());
        EXPECT_TRUE(run.started) << "the walk needs a whole start-up";
        std::vector<PlannedFault> planned = planTransfers(run, walkEveryInstance());
        for (PlannedFault& fault : planRequests(run, walkEveryInstance()))
            if (fault.phase == Phase::Halt)
                planned.push_back(std::move(fault));
        return plans[boardUnderTest] = std::move(planned);
    }
};

TEST_P(FaultWalk, EachFailedTransferUnwindsOrHaltsCleanly)
{
    const unsigned shard = std::get<1>(GetParam());
    const auto share = shareOf(plan(), shard, shards);
    ASSERT_FALSE(plan().empty());
    std::printf("fault walk: %s shard %u of %u runs %zu of %zu faults\n", zelsim::boardName(boardUnderTest),
                shard + 1, shards, share.size(), plan().size());
    for (const PlannedFault& fault : share)
        runWithFault(fault, walkSeed());
}

INSTANTIATE_TEST_SUITE_P(Shard, FaultWalk, ::testing::Combine(::testing::ValuesIn(boards), ::testing::Range(0u, shards)),
                         walkName);

class ScanFaultWalk : public zelsim::BenchTest, public ::testing::WithParamInterface<unsigned> {
protected:
    // The requests and transfers of a scan through NDIS worth failing.
    static const std::vector<PlannedFault>& plan()
    {
        static const std::vector<PlannedFault> faults = [] {
            const CleanRun run = recordCleanRun(walkSeed(), true);
            EXPECT_TRUE(run.started && run.scanned) << "the walk needs a whole start-up and a scan that hears";
            std::vector<PlannedFault> planned = planRequests(run, walkEveryInstance());
            for (PlannedFault& fault : planTransfers(run, walkEveryInstance()))
                planned.push_back(std::move(fault));
            std::erase_if(planned, [](const PlannedFault& f) { return f.phase != Phase::Scan; });
            return planned;
        }();
        return faults;
    }
};

TEST_P(ScanFaultWalk, EachFailureEndsTheScanAndTheNextOneRuns)
{
    const auto share = shareOf(plan(), GetParam(), scanShards);
    ASSERT_FALSE(plan().empty());
    std::printf("scan fault walk: shard %u of %u runs %zu of %zu faults\n", GetParam() + 1, scanShards, share.size(),
                plan().size());
    for (const PlannedFault& fault : share)
        runWithFault(fault, walkSeed());
}

INSTANTIATE_TEST_SUITE_P(Shard, ScanFaultWalk, ::testing::Range(0u, scanShards));

class ConnectFaultWalk : public zelsim::BenchTest, public ::testing::WithParamInterface<unsigned> {
protected:
    // The requests and transfers of a connect and of the disconnect after it.
    static const std::vector<PlannedFault>& plan()
    {
        static const std::vector<PlannedFault> faults = [] {
            const CleanRun run = recordCleanRun(walkSeed(), false, true);
            EXPECT_TRUE(run.started && run.connected) << "the walk needs a whole start-up and a connect";
            std::vector<PlannedFault> planned = planRequests(run, walkEveryInstance());
            for (PlannedFault& fault : planTransfers(run, walkEveryInstance()))
                planned.push_back(std::move(fault));
            std::erase_if(planned, [](const PlannedFault& f) {
                return f.phase != Phase::Connect && f.phase != Phase::Disconnect;
            });
            return planned;
        }();
        return faults;
    }
};

TEST_P(ConnectFaultWalk, EachFailureEndsTheConnectAndTheNextOneConnects)
{
    const auto share = shareOf(plan(), GetParam(), connectShards);
    ASSERT_FALSE(plan().empty());
    std::printf("connect fault walk: shard %u of %u runs %zu of %zu faults\n", GetParam() + 1, connectShards, share.size(),
                plan().size());
    for (const PlannedFault& fault : share)
        runWithFault(fault, walkSeed());
}

INSTANTIATE_TEST_SUITE_P(Shard, ConnectFaultWalk, ::testing::Range(0u, connectShards));

class TrafficFaultWalk : public zelsim::BenchTest, public ::testing::WithParamInterface<unsigned> {
protected:
    // The requests and transfers of the frames a WPA2 link carries.
    static const std::vector<PlannedFault>& plan()
    {
        static const std::vector<PlannedFault> faults = [] {
            const CleanRun run = recordCleanRun(walkSeed(), false, false, true);
            EXPECT_TRUE(run.started && run.connected && run.carried)
                << "the walk needs a whole start-up, a WPA2 link and frames that arrive";
            std::vector<PlannedFault> planned = planRequests(run, walkEveryInstance());
            for (PlannedFault& fault : planTransfers(run, walkEveryInstance()))
                planned.push_back(std::move(fault));
            std::erase_if(planned, [](const PlannedFault& f) { return f.phase != Phase::Traffic; });
            return planned;
        }();
        return faults;
    }
};

TEST_P(TrafficFaultWalk, EachFailureCostsFramesAndNothingElse)
{
    const auto share = shareOf(plan(), GetParam(), trafficShards);
    ASSERT_FALSE(plan().empty());
    std::printf("traffic fault walk: shard %u of %u runs %zu of %zu faults\n", GetParam() + 1, trafficShards,
                share.size(), plan().size());
    for (const PlannedFault& fault : share)
        runWithFault(fault, walkSeed());
}

INSTANTIATE_TEST_SUITE_P(Shard, TrafficFaultWalk, ::testing::Range(0u, trafficShards));

} // namespace
