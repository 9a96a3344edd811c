// main() of every bench test: GoogleTest, plus a listener that prints the seed
// of each failing test so that it can be run again alike (ZELSIM_SEED=<seed>).

#include <gtest/gtest.h>

#include <cstdio>

#include "sim/kernel/bench.h"

namespace {

class SeedPrinter : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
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
    return RUN_ALL_TESTS();
}
