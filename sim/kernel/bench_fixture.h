#pragma once
// The base of every test that runs on the bench. Each test gets a fresh
// kernel seeded for it (ZELSIM_SEED overrides), its body runs on the "test"
// fiber at PASSIVE_LEVEL, and at the end every fiber that can still run runs,
// the leak checks run, and any verifier finding fails the test with its seed.
//
// A test that makes a check fire on purpose takes that finding with
// expectFinding() before it ends.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sim/kernel/bench.h"

namespace zelsim {

class BenchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = std::string(info->test_suite_name()) + "." + info->name();
        reset(seedFor(name));
        seedTrace_.emplace(__FILE__, __LINE__, "zelsim seed " + std::to_string(seed()));
    }

    void TearDown() override
    {
        runUntilIdle();
        checkLeaks();
        for (const Finding& finding : findings())
            ADD_FAILURE() << "verifier: " << finding.check << ": " << finding.detail;
        clearFindings();
        seedTrace_.reset();
    }

    // Takes the findings of one check; fails the test when there is none.
    std::vector<Finding> expectFinding(std::string_view check)
    {
        auto taken = takeFindings(check);
        EXPECT_FALSE(taken.empty()) << "expected a finding of check " << check;
        return taken;
    }

private:
    std::optional<::testing::ScopedTrace> seedTrace_;
};

} // namespace zelsim
