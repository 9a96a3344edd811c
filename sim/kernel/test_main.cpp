// main() of every bench test: GoogleTest, plus a listener that prints the seed
// of each failing test so that it can be run again alike (ZELSIM_SEED=<seed>),
// and fails the run when a driver rule was broken in a test that did not check
// the bench's findings itself.

#include <gtest/gtest.h>

#include <cstdio>

#include "sim/kernel/bench.h"

namespace {

bool ruleBroken = false;

class SeedPrinter : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        for (const zelsim::Finding& finding : zelsim::takeFindings("assertion")) {
            std::printf("zelsim: %s.%s broke a rule: %s\n", info.test_suite_name(), info.name(),
                        finding.detail.c_str());
            ruleBroken = true;
        }
        if (info.result()->Failed())
            std::printf("zelsim: %s.%s failed with seed %llu (run again with ZELSIM_SEED=%llu)\n",
                        info.test_suite_name(), info.name(), static_cast<unsigned long long>(zelsim::seed()),
                        static_cast<unsigned long long>(zelsim::seed()));
    }
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new SeedPrinter);
    const int result = RUN_ALL_TESTS();
    return result != 0 || ruleBroken ? 1 : 0;
}
