#pragma once
// The station rig as a test fixture: nothing it lent out may be left behind.

#include <gtest/gtest.h>

#include "tests/security/ccx/station_double.h"

namespace zel::test {

struct Station : ::testing::Test, StationRig {
    ~Station() override
    {
        releaseApList();
        EXPECT_EQ(world.liveAllocations, 0) << "memory left behind";
    }
};

} // namespace zel::test
