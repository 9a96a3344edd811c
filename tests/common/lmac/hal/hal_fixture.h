#pragma once
// A HAL state as a family attach leaves it, on the bench, over the fake WMI.

#include <cstdlib>

#include "sim/kernel/bench_fixture.h"
#include "src/common/lmac/hal/hal.h"
#include "tests/common/lmac/hal/fake_wmi.h"

namespace zel::test {

class HalBench : public zelsim::BenchTest {
protected:
    void SetUp() override
    {
        BenchTest::SetUp();
        FakeWmi::current = &wmi;
        hal = static_cast<HalState*>(std::calloc(1, sizeof(HalState)));
    }
    void TearDown() override
    {
        std::free(hal);
        FakeWmi::current = nullptr;
        BenchTest::TearDown();
    }

    FakeWmi wmi;
    HalState* hal = nullptr;
};

} // namespace zel::test
