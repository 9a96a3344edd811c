#pragma once
// The radio-measurement tests' fixture around the rig, and the report as the
// requester reads it.

#include <gtest/gtest.h>

#include "tests/security/ccx/meas_rig.h"

namespace zel::test {

// One report element as the requester reads it.
struct ReportElement {
    uint16_t id;
    uint16_t length;
    uint16_t token;
    uint8_t mode;
    uint8_t type;
    uint8_t channel;
    uint8_t param;
    uint16_t actualTu;
    std::vector<uint8_t> body;
};
// The dialog token and the elements of a report payload; fails the test on a
// malformed payload.
std::vector<ReportElement> reportElements(const std::vector<uint8_t>& payload, uint16_t* dialogToken = nullptr);

class MeasFixture : public testing::Test, protected MeasRig {
protected:
    void SetUp() override { ASSERT_TRUE(setUp()); }
    void TearDown() override
    {
        tearDown();
        EXPECT_EQ(world.liveAllocations, 0);
    }
    uint32_t counter(MeasCounter c) { return ccx().measCounters[static_cast<uint32_t>(c)]; }
    void fireTimer() { ASSERT_TRUE(MeasRig::fireTimer()) << "no timer armed"; }
};

} // namespace zel::test
