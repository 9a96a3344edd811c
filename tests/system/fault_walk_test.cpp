// Faults on demand, walked over the start-up's and the halt's USB transfers
// and the halt's requests for memory and other resources (the start-up's are
// walked with the start-up's own tests): a start-up that fails says where with its error-log
// entry (or none where it writes none) and leaves nothing behind; one that
// gets through halts cleanly; a halt always completes and leaves nothing
// behind. A second walk fails each request and transfer of a scan in turn:
// the scan ends all the same and the next one runs. The walks run in shards,
// side by side.

#include <cstdio>

#include "fault_plan.h"

namespace {

using namespace systest;

constexpr unsigned shards = 8;
// Each fault of a scan costs a start-up and a scan of every channel.
constexpr unsigned scanShards = 16;

class FaultWalk : public zelsim::BenchTest, public ::testing::WithParamInterface<unsigned> {
protected:
    // The transfers worth failing, of the start-up and of the halt, and the
    // requests for memory and other resources of the halt.
    static const std::vector<PlannedFault>& plan()
    {
        static const std::vector<PlannedFault> faults = [] {
            const CleanRun run = recordCleanRun(walkSeed());
            EXPECT_TRUE(run.started) << "the walk needs a whole start-up";
            std::vector<PlannedFault> planned = planTransfers(run, walkEveryInstance());
            for (PlannedFault& fault : planRequests(run, walkEveryInstance()))
                if (fault.phase == Phase::Halt)
                    planned.push_back(std::move(fault));
            return planned;
        }();
        return faults;
    }
};

TEST_P(FaultWalk, EachFailedTransferUnwindsOrHaltsCleanly)
{
    const auto share = shareOf(plan(), GetParam(), shards);
    ASSERT_FALSE(plan().empty());
    std::printf("fault walk: shard %u of %u runs %zu of %zu faults\n", GetParam() + 1, shards, share.size(),
                plan().size());
    for (const PlannedFault& fault : share)
        runWithFault(fault, walkSeed());
}

INSTANTIATE_TEST_SUITE_P(Shard, FaultWalk, ::testing::Range(0u, shards));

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

} // namespace
